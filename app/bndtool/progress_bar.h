// The progress bar of extract and pack: one line on standard error, redrawn
// in place with a carriage return, drawn only when standard error is a
// terminal.
//
//   [##########--------------]  42%  213/507  GJ01A
#pragma once

#include <cstdio>
#include <string_view>

// Whether the stream is a terminal (a console on Windows).
bool is_terminal(std::FILE* stream);

class ProgressBar {
 public:
  ProgressBar(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}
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
};
