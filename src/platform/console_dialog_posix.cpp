#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "common/report.h"
#include "platform/console_dialog.h"
#include "platform/platform.h"

namespace {

namespace fs = std::filesystem;

// One line from standard input, without its newline. It is read a byte at a
// time, so that nothing past the line's end is taken from a pipe. False at
// the end of input (or on a read error) with nothing read; a last line
// without a newline still counts as a line.
bool read_line(std::string& line) {
  line.clear();
  for (;;) {
    char c;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return !line.empty();
    if (c == '\n') return true;
    line += c;
  }
}

// The file that an answer names: the answer itself, or the MJ.BND in it when
// it is a folder. Its folder is resolved to an absolute path, its own name is
// kept as given (so a link named MJ.BND stays that name). Empty when no such
// file exists.
std::string chosen_file(const std::string& answer, std::string& tried) {
  std::error_code ec;
  fs::path file(answer);
  if (fs::is_directory(file, ec)) file /= "MJ.BND";
  tried = file.string();
  const fs::file_status status = fs::status(file, ec);
  if (ec || !fs::exists(status) || fs::is_directory(status)) return {};
  fs::path folder = file.parent_path();
  if (folder.empty()) folder = ".";
  const fs::path full_folder = fs::canonical(folder, ec);
  if (ec) return {};
  return (full_folder / file.filename()).string();
}

bool ask_on_terminal(std::string& path) {
  for (;;) {
    std::fputs(console_dialog_question, stderr);
    std::fflush(stderr);
    std::string answer;
    if (!read_line(answer)) {
      std::fputc('\n', stderr);  // the end of input left the cursor after the question
      return false;
    }
    if (answer.empty()) return false;
    std::string tried;
    std::string file = chosen_file(answer, tried);
    if (!file.empty()) {
      path = std::move(file);
      return true;
    }
    std::fprintf(stderr, "no such file: %s\n", printable_name(tried).c_str());
  }
}

bool read_from_pipe(std::string& path) {
  std::string answer;
  if (!read_line(answer) || answer.empty()) return false;
  std::string tried;
  std::string file = chosen_file(answer, tried);
  if (file.empty()) return false;
  path = std::move(file);
  return true;
}

}  // namespace

bool open_file_dialog(std::string& path) {
  return isatty(STDIN_FILENO) ? ask_on_terminal(path) : read_from_pipe(path);
}
