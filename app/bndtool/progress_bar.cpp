#include "progress_bar.h"

#include <string>

#include "common/report.h"

#ifdef _WIN32
#include <io.h>
#else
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

constexpr int bar_cells = 24;
constexpr std::size_t name_width = 8;  // entry names have at most 8 bytes
// "[" cells "] " "100%" "  " "507/507" "  " name
constexpr std::size_t line_width = 1 + bar_cells + 2 + 4 + 2 + 7 + 2 + name_width;

}  // namespace

void ProgressBar::draw(int done, int total, std::string_view name) {
  const int percent = total > 0 ? done * 100 / total : 100;
  const int filled = total > 0 ? done * bar_cells / total : bar_cells;
  std::string line = "\r[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(bar_cells - filled), '-');
  char numbers[32];
  std::snprintf(numbers, sizeof numbers, "] %3d%%  %3d/%d  ", percent, done, total);
  line += numbers;
  // Every line has the same width, so each one covers the one before.
  std::string shown = printable_name(name.substr(0, name_width));
  shown.resize(name_width, ' ');
  line += shown;
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
  visible_ = true;
}

void ProgressBar::show(int done, int total, std::string_view name) {
  if (enabled_) draw(done, total, name);
}

void ProgressBar::clear() {
  if (!enabled_ || !visible_) return;
  std::string blank = "\r";
  blank.append(line_width, ' ');
  blank += '\r';
  std::fwrite(blank.data(), 1, blank.size(), out_);
  std::fflush(out_);
  visible_ = false;
}

void ProgressBar::finish(int total) {
  if (!enabled_) return;
  draw(total, total, {});
  std::fputc('\n', out_);
  std::fflush(out_);
  visible_ = false;
}
