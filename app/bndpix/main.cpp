// bndpix: every picture of the archive MJ.BND as BMP or PIC files, written
// beside this executable.
//
//   bndpix            pick the archive in the open-file dialog; BMP files
//   bndpix D          the archive D:\MJ.BND; BMP files
//   bndpix D p        the same, as PIC files
#include <cstdio>
#include <string>

#include "common/workspace.h"
#include "driver/classic_reporter.h"
#include "driver/command_line.h"
#include "driver/run.h"
#include "pipeline/file_sink.h"
#include "platform/platform.h"
#include "source/archive_input.h"

int main(int argc, char** argv) {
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
    input = open_archive_input(options.archive_path, "");
    if (!input.error.empty()) {
      std::fprintf(stderr, "bndpix: %s\n", input.error.c_str());
      return 1;
    }
    options.source = input.source.get();
  }
#endif
  options.output_prefix = output_prefix_of(module_path(argc > 0 ? argv[0] : nullptr), native_separators);

  ClassicReporter reporter(stdout);
  Workspace ws;
  RunContext run;
  run.reporter = &reporter;
  return run_extraction(options, ws, run) == Status::ok ? 0 : 1;
}
