// bndtool unpack ARCHIVE -o DIR [--format png|bmp] [--gallery]: every entry
// of the archive as files that `bndtool pack DIR/manifest.txt` rebuilds it
// from (see unpack/unpack.h). Warnings (damaged entries kept raw, pieces
// drawn twice) go to standard error; one summary line to standard output.
// With --gallery, DIR/index.html shows those files (gallery/gallery_page.h):
// the archive's listing gives the page its facts, unpack's account of what
// it wrote the files and manifest lines; the other files stay as they are
// without it.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/paths.h"
#include "platform/unicode.h"
#include "commands.h"
#include "common/workspace.h"
#include "diagnostics.h"
#include "common/text.h"
#include "output_folder.h"
#include "extract/extraction.h"
#include "unpack/unpack.h"
#include "gallery/gallery_page.h"
#include "input.h"
#include "platform/platform.h"
#include "platform/system.h"
#include "progress_bar.h"
#include "tool_reporter.h"

namespace {


}  // namespace

int run_unpack(const ToolArguments& args) {
  ArchiveInput input;
  if (!open_tool_input(args, input)) return 1;
  if (!input.source) {
    print_open_failure(input.path, errno);
    return 1;
  }
  const std::string manifest = path_text(fs_path(args.output) / "manifest.txt");
  std::error_code ec;
  if (!args.force && std::filesystem::exists(fs_path(manifest), ec)) {
    print_error(concat({quote_path(manifest), " exists; use --force to replace it and the files beside it"}));
    return 1;
  }
  const std::string page = path_text(fs_path(args.output) / "index.html");
  if (args.gallery && !args.force && std::filesystem::exists(fs_path(page), ec)) {
    print_error(concat({quote_path(page), " exists; use --force to replace it and the files beside it"}));
    return 1;
  }
  std::vector<RecordListing> records;
  if (args.gallery && !listing_for_page(input.path, *input.source, records)) return 1;
  if (!make_output_directory(args.output)) return 1;
  FolderLock lock;
  if (!lock_output_folder(args.output, lock)) return 1;

  ProgressBar bar(stderr, !args.quiet && is_terminal(stderr));
  ToolReporter reporter(bar, DamageLines::not_shown);
  reporter.quiet = args.quiet;
  Workspace ws;
  RunContext run;
  run.reporter = &reporter;
  UnpackOptions options;
  options.folder = args.output;
  options.bmp = args.format == OutputFormat::bmp;
  options.jobs = args.jobs > 0 ? args.jobs : default_job_count();
  options.warn = [&](const std::string& line) {
    if (args.quiet) return;
    bar.clear();
    print_error(concat({"warning: ", shown_path(line)}));
  };
  std::vector<UnpackedEntry> written;
  if (args.gallery) options.entries = &written;
  UnpackCounts counts;
  const Outcome unpacked = unpack_archive(*input.source, input.path, options, ws, run, counts);
  bar.clear();
  if (unpacked.status == Status::failed) {
    if (!unpacked.message.empty()) print_error(unpacked.message);
    return 1;
  }
  if (args.gallery) {
    GalleryOptions gallery;
    gallery.title = args.input;
    gallery.alpha = !options.bmp;  // unpack's PNG files carry the transparency as alpha
    gallery.unpacked = &written;
    if (!write_page(page, gallery_page(records, gallery))) return 1;
  }
  if (!args.quiet) {
    const std::string line = concat({std::to_string(counts.entries), " entries (", std::to_string(counts.pictures),
                                     " pictures, ", std::to_string(counts.raw), " raw, ",
                                     std::to_string(counts.damaged), " damaged kept raw) unpacked to ",
                                     quote_path(args.output),
                                     args.gallery ? concat({", shown in ", quote_path(page)}) : std::string(),
                                     "; pack it with: bndtool pack ", quote_path(manifest),
                                     " -o OUT.BND\n"});
    write_text(stdout, line);
  }
  return finish_standard_output() ? 0 : 1;
}
