// bndpix: every picture of the archive MJ.BND as BMP or PIC files, written
// beside this executable.
//
//   bndpix            pick the archive in the open-file dialog; BMP files
//   bndpix D          the archive D:\MJ.BND; BMP files
//   bndpix D p        the same, as PIC files
//
// Standard output is the classic console. Outside Windows, where a program
// started through PATH lies somewhere its user may not think of, one line on
// standard error then says where the pictures went.
#include <cstdio>
#include <string>

#ifndef _WIN32
#include <filesystem>
#include <set>
#include <system_error>
#endif

#include "common/workspace.h"
#include "files/folder_lock.h"
#include "files/temporary.h"
#include "platform/system.h"
#include "bndpix/classic_reporter.h"
#include "bndpix/command_line.h"
#include "extract/extraction.h"
#include "pipeline/file_sink.h"
#include "platform/platform.h"
#include "input/archive_input.h"
#include "common/text.h"

namespace {

#ifndef _WIN32
// The classic console, keeping the files written (a name written twice is
// one file on the disk).
class CountingReporter : public ClassicReporter {
 public:
  using ClassicReporter::ClassicReporter;
  void written(const std::string& path, std::string_view) override { files.insert(path); }
  std::set<std::string> files;
};

// The folder that the output prefix names. An empty prefix (the tool's own
// path was unknown) put the pictures into the current folder.
std::string folder_of(const std::string& prefix) {
  if (prefix.size() > 1 && prefix.back() == '/') return prefix.substr(0, prefix.size() - 1);
  if (!prefix.empty()) return prefix;
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  return ec ? std::string(".") : here.string();
}

// "3 pictures (BMP) written to '/opt/bndpix/bin'", after a run that wrote
// pictures or walked the whole archive; nothing after one that stopped
// before its first picture.
void say_where_the_pictures_went(const RunOptions& options, Status status, int pictures) {
  if (status == Status::failed && pictures == 0) return;
  const std::string folder = folder_of(options.output_prefix);
  std::fprintf(stderr, "%d picture%s (%s) written to '%s'\n", pictures, pictures == 1 ? "" : "s",
               options.format == OutputFormat::pic ? "PIC" : "BMP", printable(folder).c_str());
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts: an interrupt removes what the run has not
  // finished and ends it by the same signal.
  install_interrupt_handler(remove_unfinished_files, "bndpix: interrupted; the files not finished are removed\n");
  const CommandLine line = parse_command_line(argc, argv);
  RunOptions options;
  options.archive_path = line.archive_path;
  options.format = line.format;
  // One job per processor the process may use: `taskset -c 0 bndpix` (on
  // Windows, an affinity of one processor) writes one picture at a time.
  options.jobs = default_job_count();
  if (line.use_dialog && !open_file_dialog(options.archive_path)) return 1;
#ifndef _WIN32
  // The console dialog may pick a disc image: the archive is then read from it.
  ArchiveInput input;
  if (line.use_dialog) {
    if (const Outcome opened = open_archive_input(options.archive_path, "", input); !opened.ok()) {
      std::fprintf(stderr, "bndpix: %s\n", opened.message.c_str());
      return 1;
    }
    options.source = input.source.get();
  }
#endif
  options.output_prefix = output_prefix_of(module_path(argc > 0 ? argv[0] : nullptr), native_separators);

#ifdef _WIN32
  ClassicReporter reporter(stdout);
#else
  CountingReporter reporter(stdout);
#endif
  // One run at a time beside the executable, a second one waiting its turn;
  // the lock file goes with the run.
  FolderLock lock;
  std::string note;
  if (const Outcome taken = lock.take_in_turn(options.output_prefix, note); !taken.ok()) {
    std::fprintf(stderr, "bndpix: %s\n", taken.message.c_str());
    return 1;
  }
  if (!note.empty()) std::fprintf(stderr, "bndpix: %s\n", note.c_str());
  Workspace ws;
  RunContext run;
  run.reporter = &reporter;
  const Status status = run_extraction(options, ws, run);
#ifndef _WIN32
  std::fflush(stdout);  // the classic console first, where both go to one place
  say_where_the_pictures_went(options, status, static_cast<int>(reporter.files.size()));
#endif
  return status == Status::ok ? 0 : 1;
}
