#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "common/report.h"
#include "platform/console_dialog.h"
#include "platform/platform.h"
#include "common/text.h"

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

// An answer as a user gives it, made a path: white space after it goes (a
// pasted path often ends in a space or a line end), then one pair of quotes
// around it, as a file manager's drag and drop writes a path into a terminal:
// '...' (where '\'' stands for a quote inside) or "...".
std::string unquoted(const std::string& answer) {
  const std::size_t end = answer.find_last_not_of(" \t\r\n");
  const std::string trimmed = answer.substr(0, end == std::string::npos ? 0 : end + 1);
  const std::size_t n = trimmed.size();
  if (n < 2 || (trimmed[0] != '\'' && trimmed[0] != '"') || trimmed[n - 1] != trimmed[0]) return trimmed;
  std::string path;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    path += trimmed[i];
    if (trimmed[0] == '\'' && trimmed.compare(i, 4, "'\\''") == 0) i += 3;
  }
  return path;
}

void say_no_such_file(const std::string& tried) { std::fprintf(stderr, "no such file: %s\n", printable(tried).c_str()); }

bool ask_on_terminal(std::string& path) {
  for (;;) {
    std::fputs(console_dialog_question, stderr);
    std::fflush(stderr);
    std::string answer;
    if (!read_line(answer)) {
      std::fputc('\n', stderr);  // the end of input left the cursor after the question
      return false;
    }
    answer = unquoted(answer);
    if (answer.empty()) return false;
    std::string tried;
    std::string file = chosen_file(answer, tried);
    if (!file.empty()) {
      path = std::move(file);
      return true;
    }
    say_no_such_file(tried);
  }
}

bool read_from_pipe(std::string& path) {
  std::string answer;
  if (!read_line(answer) || answer.empty()) return false;
  std::string tried;
  std::string file = chosen_file(answer, tried);
  if (file.empty()) {
    say_no_such_file(tried);  // a script would otherwise see exit code 1 and nothing else
    return false;
  }
  path = std::move(file);
  return true;
}

}  // namespace

bool open_file_dialog(std::string& path) {
  return isatty(STDIN_FILENO) ? ask_on_terminal(path) : read_from_pipe(path);
}
