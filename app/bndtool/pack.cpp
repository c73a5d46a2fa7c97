// bndtool pack MANIFEST -o OUT.BND [--compact] [-j N] [--force] [-q]: the archive packer of the encode
// library, with its progress on standard error when that is a terminal.
#include <algorithm>
#include <cstdio>
#include <string>

#include "commands.h"
#include "platform/unicode.h"
#include "diagnostics.h"
#include "common/text.h"
#include "pack/pack.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "progress_bar.h"

namespace {

// Compression keeps every processor it is given busy: on the 15-processor
// machine measured, 12 and 15 jobs still packed a quarter faster than 8
// (docs/performance.md). The cap bounds the memory, about 3 MiB a job.
constexpr int max_default_pack_jobs = 16;

}  // namespace

int run_pack(const ToolArguments& args) {
  if (!args.force && path_exists(args.output)) {
    print_error(concat({quote_path(args.output), " exists; use --force to replace it"}));
    return 1;
  }
  ProgressBar bar(stderr, !args.quiet && is_terminal(stderr));
  int total = -1;  // the manifest's entries, once the first one comes due
  PackOptions options;
  options.nearest = args.nearest;
  options.compact = args.compact;
  options.jobs = args.jobs > 0 ? args.jobs : std::min(available_processors(), max_default_pack_jobs);
  options.progress = [&](int done, int entries, const std::string& name) {
    total = entries;
    bar.show(done, entries, name);
  };
  options.warn = [&](const std::string& line) {
    if (args.quiet) return;
    bar.clear();
    print_error(concat({"warning: ", shown_path(line)}));
  };

  PackReport report;
  if (const Outcome packed = pack_archive(args.input, args.output, options, &report); !packed.ok()) {
    bar.clear();
    print_error(packed.message.empty() ? concat({"cannot pack ", quote_path(args.input)}) : packed.message);
    return 1;
  }
  if (total >= 0) bar.finish(total);
  if (!args.quiet) {
    // A manifest of pictures alone has nothing unchanged to tell of.
    std::string line = concat({"archive written to ", quote_path(args.output)});
    if (report.kept_layout || report.unchanged > 0)
      line += concat({": ", std::to_string(report.unchanged), report.unchanged == 1 ? " entry" : " entries",
                      " unchanged, ", std::to_string(report.rebuilt), " rebuilt",
                      report.recompressed > 0
                          ? concat({" (", std::to_string(report.recompressed),
                                    report.recompressed == 1 ? " piece" : " pieces", " recompressed)"})
                          : std::string(),
                      report.compacted    ? ", laid out tight"
                      : report.kept_layout ? ", in the archive's own layout"
                                           : ""});
    for (const std::string& move : report.moves) line += "; " + shown_path(move);
    line += "\n";
    if (report.compacted) {
      const std::uint64_t before = report.sectors_before, after = report.sectors_after;
      line += concat({"--compact: ", grouped(before), " sectors \xE2\x86\x92 ", grouped(after), " (",
                      before >= after ? grouped(before - after) + " saved)" : grouped(after - before) + " more)",
                      "\n"});
    }
    write_text(stdout, line);
  }
  return finish_standard_output() ? 0 : 1;
}
