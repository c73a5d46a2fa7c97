// bndtool gallery ARCHIVE -o DIR [--alpha]: the PNG files of an extraction
// and DIR/index.html, one page that shows them entry by entry (see
// gallery/gallery_page.h). The listing of the archive gives the page its
// facts (pieces, layouts, palettes, damage); the extraction writes the files
// the page shows, under the names `extract --format png` gives them.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "commands.h"
#include "platform/unicode.h"
#include "common/workspace.h"
#include "diagnostics.h"
#include "common/text.h"
#include "list/listing.h"
#include "extract/extraction.h"
#include "files/out_file.h"
#include "gallery/gallery_page.h"
#include "input.h"
#include "pipeline/file_sink.h"
#include "platform/system.h"
#include "output_folder.h"
#include "progress_bar.h"
#include "tool_reporter.h"

bool write_page(const std::string& path, const std::string& text) {
  OutFile out;
  if (!out_create(out, path)) {
    print_error(failure_message(Failure::create_file, path, out.error_number));
    return false;
  }
  out_write(out, text.data(), text.size());
  if (!out_close(out)) {  // a page not written whole is removed
    print_error(failure_message(Failure::write_file, path, out.error_number));
    return false;
  }
  return true;
}

bool listing_for_page(const std::string& archive_path, ByteSource& source, std::vector<RecordListing>& records) {
  ProgressBar no_bar(stderr, false);
  ToolReporter quiet_reporter(no_bar, DamageLines::not_shown);
  Workspace ws;
  RunContext run;
  run.reporter = &quiet_reporter;
  return list_archive(archive_path, OutputFormat::png, ws, run, records, &source) != Status::failed;
}

int run_gallery(const ToolArguments& args) {
  const std::string& dir = args.output;
  ArchiveInput input;
  if (!open_tool_input(args, input)) return 1;
  if (!input.source) {
    print_open_failure(input.path, errno);
    return 1;
  }
  ByteSource& source = *input.source;

  // The listing first, with file names relative to the page.
  std::vector<RecordListing> records;
  if (!listing_for_page(input.path, source, records)) return 1;

  const std::string prefix = directory_prefix(dir);
  const std::string page = prefix + "index.html";
  if (!args.force) {
    std::vector<std::string> all = {page};
    for (const RecordListing& row : records)
      for (const std::string& file : row.files) all.push_back(prefix + file);
    for (const std::string& file : all)
      if (path_exists(file)) {
        print_error(concat({quote_path(file), " exists; use --force to replace it"}));
        return 1;
      }
  }
  if (!make_output_directory(dir)) return 1;
  FolderLock lock;
  if (!lock_output_folder(dir, lock)) return 1;

  ProgressBar bar(stderr, !args.quiet && is_terminal(stderr));
  ToolReporter reporter(bar, DamageLines::shown);
  reporter.quiet = args.quiet;
  Workspace ws;
  RunContext run;
  DeviceNameWarnings warnings(reporter, bar);
  run.reporter = &warnings;
  if (run_extraction(tool_run_options(args, input.path, source, prefix, OutputFormat::png), ws, run) == Status::failed)
    return 1;

  GalleryOptions gallery;
  gallery.title = args.input;
  gallery.alpha = args.alpha;
  if (!write_page(page, gallery_page(records, gallery))) return 1;

  if (!args.quiet) {
    const std::string line = concat({counted(reporter.files_written(), "picture", "pictures"), " (PNG) and ",
                                     quote_path(page), " written, ",
                                     counted(reporter.damaged_entries(), "entry", "entries"), " damaged\n"});
    write_text(stdout, line);
  }
  if (!finish_standard_output()) return 1;
  return reporter.damaged_entries() == 0 ? 0 : 1;
}
