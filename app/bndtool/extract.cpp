// bndtool extract ARCHIVE [-o DIR] [--format F]: the walk of the core, with the
// pictures going into DIR and the progress and damage shown on standard
// error; one summary line on standard output at the end.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "commands.h"
#include "common/workspace.h"
#include "diagnostics.h"
#include "driver/run.h"
#include "pipeline/file_sink.h"
#include "progress_bar.h"
#include "tool_reporter.h"

namespace {

#ifdef _WIN32
constexpr char separator = '\\';
bool ends_with_separator(const std::string& dir) {
  const char last = dir.back();
  return last == '\\' || last == '/' || last == ':';
}
#else
constexpr char separator = '/';
bool ends_with_separator(const std::string& dir) { return dir.back() == '/'; }
#endif

// DIR with its separator, the form the output file names start with.
std::string directory_prefix(const std::string& dir) {
  if (dir.empty()) return {};
  return ends_with_separator(dir) ? dir : dir + separator;
}

// Creates DIR and its missing parents; true when DIR is a directory afterwards.
bool make_output_directory(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path(dir);
  if (fs::is_directory(path, ec)) return true;
  fs::create_directories(path, ec);
  std::error_code check;
  if (!ec && fs::is_directory(path, check)) return true;
  const std::string reason =
      ec ? trimmed_message(ec.message()) : std::string("a file of that name is in the way");
  print_error(concat({"cannot create ", in_quotes(dir), ": ", reason}));
  return false;
}

std::string counted(int n, const char* one, const char* many) {
  return concat({std::to_string(n), " ", n == 1 ? one : many});
}

}  // namespace

int run_extract(const ToolArguments& args) {
  std::string dir = args.output_given ? args.output : std::string();
  if (!dir.empty() && !make_output_directory(dir)) return 1;

  ProgressBar bar(stderr, is_terminal(stderr));
  ToolReporter reporter(bar, true);
  Workspace ws;
  RunContext run;
  run.reporter = &reporter;
  RunOptions options;
  options.archive_path = args.input;
  options.output_prefix = directory_prefix(dir);
  options.format = args.format;
  options.colours = {args.alpha, args.full_range};
  options.jobs = args.jobs > 0 ? args.jobs : default_jobs();
  const Status status = run_extraction(options, ws, run);
  if (status == Status::failed) return 1;

  const std::string line =
      concat({counted(run.pictures_written, "picture", "pictures"), " (", format_name(args.format), ") written to ",
              in_quotes(dir.empty() ? "." : dir), ", ", counted(run.damaged_entries, "entry", "entries"), " damaged\n"});
  std::fwrite(line.data(), 1, line.size(), stdout);
  if (!finish_standard_output()) return 1;
  return status == Status::ok ? 0 : 1;
}
