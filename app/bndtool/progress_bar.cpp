#include "progress_bar.h"
#include "platform/unicode.h"

#include <cstdlib>
#include <string>

#include "common/report.h"
#include "common/text.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

bool is_terminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

namespace {

int columns_from_environment() {
  // COLUMNS, when it holds a positive number, is the width the user asked
  // for (a terminal that does not tell, a script that wants the bar
  // narrower); anything else in it is ignored.
  const char* text = std::getenv("COLUMNS");
  if (text == nullptr || *text == '\0') return 0;
  long value = 0;
  for (const char* c = text; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return 0;
    value = value * 10 + (*c - '0');
    if (value > 100000) return 0;  // no terminal is that wide
  }
  return static_cast<int>(value);
}

}  // namespace

int terminal_columns(std::FILE* stream) {
  if (const int asked = columns_from_environment(); asked > 0) return asked;
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (GetConsoleScreenBufferInfo(h, &info)) return info.srWindow.Right - info.srWindow.Left + 1;
#else
  struct winsize size {};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  return 80;
}

namespace {

constexpr int full_bar_cells = 24;
constexpr std::size_t name_width = 8;  // entry names have at most 8 bytes
constexpr std::size_t percent_width = 4;                     // "100%"
constexpr std::size_t count_width = 2 + 7;                   // "  507/507"
constexpr std::size_t name_part_width = 2 + name_width;      // "  " name

}  // namespace

ProgressBar::ProgressBar(std::FILE* out, bool enabled, int columns) : out_(out), enabled_(enabled) {
  if (!enabled_) return;
  if (columns <= 0) columns = terminal_columns(out);
  // One column is left free, so that no terminal wraps the line.
  const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
  std::size_t used = percent_width;
  // Room is handed out in order: percent, count, name, then bar. With 80 columns, room is 79, the
  // texts use 23, 53 are left and the bar gets its full 24 cells, for a width of 50. With 30
  // columns only 3 are left, so the bar is dropped.
  show_count_ = used + count_width <= room;
  if (show_count_) used += count_width;
  show_name_ = used + name_part_width <= room;
  if (show_name_) used += name_part_width;
  // "[" cells "] ": at least 4 cells, or no bar.
  const std::size_t left = room > used + 3 ? room - used - 3 : 0;
  bar_cells_ = show_name_ && left >= 4 ? static_cast<int>(left < full_bar_cells ? left : full_bar_cells) : 0;
  width_ = used + (bar_cells_ ? static_cast<std::size_t>(bar_cells_) + 3 : 0);
}

void ProgressBar::draw(int done, int total, std::string_view name) {
  const int percent = total > 0 ? done * 100 / total : 100;
  std::string line = "\r";
  if (bar_cells_ > 0) {
    const int filled = total > 0 ? done * bar_cells_ / total : bar_cells_;
    line += '[';
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(bar_cells_ - filled), '-');
    line += "] ";
  }
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "%3d%%", percent);
  line += numbers;
  if (show_count_) {
    std::snprintf(numbers, sizeof numbers, "  %3d/%d", done, total);
    line += numbers;
  }
  if (show_name_) {
    // Every line has the same width, so each one covers the one before.
    std::string shown = printable(name.substr(0, name_width));
    shown.resize(name_width, ' ');
    line += "  " + shown;
  }
  write_text(out_, line);
  std::fflush(out_);
  visible_ = true;
}

void ProgressBar::show(int done, int total, std::string_view name) {
  if (enabled_) draw(done, total, name);
}

void ProgressBar::clear() {
  if (!enabled_ || !visible_) return;
  std::string blank = "\r";
  blank.append(width_, ' ');
  blank += '\r';
  write_text(out_, blank);
  std::fflush(out_);
  visible_ = false;
}

void ProgressBar::finish(int total) {
  if (!enabled_) return;
  // The empty name is padded to blanks, which removes the last entry's name from the line. After
  // the line break the bar no longer counts as visible, so a later clear leaves it alone.
  draw(total, total, {});
  std::fputc('\n', out_);
  std::fflush(out_);
  visible_ = false;
}
