// The progress bar of extract and pack: one line on standard error, redrawn in place
// with a carriage return, drawn only when standard error is a terminal, and
// never wider than the terminal (the bar, then the name, then the count give
// way on a narrow one):
//
//   [##########--------------]  42%  213/507  GJ01A
#pragma once

#include <cstdio>
#include <cstddef>
#include <string_view>

// Whether the stream is a terminal (a console on Windows).
bool is_terminal(std::FILE* stream);

// The width of the terminal behind `stream` in columns: COLUMNS's when it
// gives one, else the terminal's; 80 when it cannot tell.
int terminal_columns(std::FILE* stream);

class ProgressBar {
 public:
  // A bar for a terminal `columns` wide (0: ask the terminal).
  ProgressBar(std::FILE* out, bool enabled, int columns = 0);
  // `done` of `total` records walked; `name` is the entry being worked on.
  void show(int done, int total, std::string_view name);
  // Wipes the line, so that a message can take it; the next show draws again.
  void clear();
  // Draws the full bar and ends its line.
  void finish(int total);

 private:
  void draw(int done, int total, std::string_view name);
  std::FILE* out_;
  bool enabled_;
  bool visible_ = false;
  int bar_cells_ = 24;     // 0: no bar
  bool show_count_ = true;
  bool show_name_ = true;
  std::size_t width_ = 0;  // of every line drawn
};
