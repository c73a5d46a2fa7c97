// bndtool extract ARCHIVE [NAME...] [-o DIR] [--format F]: the walk of the
// core, with the pictures going into DIR and the progress and damage shown
// on standard error; one summary line on standard output at the end.
#include <cerrno>
#include <cstdio>
#include <functional>
#include <memory>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/unicode.h"
#include "common/paths.h"
#include "commands.h"
#include "common/workspace.h"
#include "diagnostics.h"
#include "common/name_pattern.h"
#include "common/text.h"
#include "list/listing.h"
#include "extract/extraction.h"
#include "input.h"
#include "platform/system.h"
#include "files/byte_source.h"
#include "pipeline/file_sink.h"
#include "platform/platform.h"
#include "output_folder.h"
#include "progress_bar.h"
#include "tool_reporter.h"

namespace {

// What a pre-scan of the archive found: the files the run would write.
struct Plan {
  std::vector<std::string> files;  // in the order the run writes them
};

// Whether NAME (an entry name or a shell pattern) chooses entry `name`.
// Letters match without regard to ASCII case, as names do on the game's
// own system: gj09bm chooses GJ09BM. A range such as [A-Z] is folded too.
bool chooses(std::string_view pattern, std::string_view name) {
  return matches_pattern(ascii_lower(pattern), ascii_lower(name));
}

// Walks the archive without writing (the listing) to learn which files the
// run writes. False, reported, when the archive cannot be read or a NAME
// matches no entry.
bool plan_run(ByteSource& source, const std::string& path, const ToolArguments& args, OutputFormat format,
              const std::string& prefix,
              const std::function<bool(std::string_view)>& chosen, Plan& plan) {
  ProgressBar no_bar(stderr, false);
  ToolReporter reporter(no_bar, DamageLines::not_shown);
  Workspace ws;
  RunContext run;
  run.reporter = &reporter;
  run.output_prefix = prefix;
  std::vector<RecordListing> records;
  if (list_archive(path, format, ws, run, records, &source) == Status::failed) return false;
  for (const std::string& pattern : args.names) {
    bool matched = false;
    for (const RecordListing& row : records)
      if ((row.form == RecordForm::pack || row.form == RecordForm::stream) && chooses(pattern, row.name))
        matched = true;
    if (!matched) {
      print_error(concat({"no entry of ", quote_path(args.input), " matches ", in_quotes(pattern)}));
      return false;
    }
  }
  for (const RecordListing& row : records)
    if (!chosen || chosen(row.name)) plan.files.insert(plan.files.end(), row.files.begin(), row.files.end());
  return true;
}

// True when `dir` holds nothing (or is not there yet) but this run's lock:
// no file of a run can be in the way.
bool empty_folder(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string here = dir.empty() ? "." : dir;
  const fs::path path = fs_path(here);
  if (!fs::exists(path, ec)) return true;
  if (!fs::is_directory(path, ec)) return false;
  std::vector<std::string> names;
  if (!list_folder(here, names)) return false;
  for (const std::string& name : names)
    if (name != folder_lock_name) return false;
  return true;
}

}  // namespace

RunOptions tool_run_options(const ToolArguments& args, const std::string& archive_path, ByteSource& source,
                            const std::string& prefix, OutputFormat format) {
  RunOptions options;
  options.archive_path = archive_path;
  options.source = &source;
  options.output_prefix = prefix;
  options.format = format;
  options.colours = {args.alpha, args.full_range};
  options.jobs = args.jobs > 0 ? args.jobs : default_job_count();
  options.cut_records = CutRecords::damaged;  // as list and unpack count them
  return options;
}

int run_extract(const ToolArguments& args) {
  const std::string dir = args.output_given ? args.output : std::string();
  const OutputFormat format = args.format;

  // The input first: a folder is created only for an archive that opened.
  // A CHD image is read in one pass, its hunks checked as they are
  // decompressed; its pictures are kept only once all its hunks under the
  // archive have been found sound (input.check_rest).
  ArchiveInput input;
  if (!open_tool_input(args, input, ChdCheck::as_read)) return 1;
  if (!input.source) {
    print_open_failure(input.path, errno);
    return 1;
  }
  ByteSource& source = *input.source;

  std::function<bool(std::string_view)> chosen;
  if (!args.names.empty())
    chosen = [&args](std::string_view name) {
      for (const std::string& pattern : args.names)
        if (chooses(pattern, name)) return true;
      return false;
    };

  // Before anything is written: the names must match, and no file may be in
  // the way unless --force says to replace it. A folder that is empty has
  // nothing in the way, and needs no look at the archive for it.
  // A folder that is there is locked before anything is looked at in it;
  // one the run creates, once it is made.
  const std::string prefix = directory_prefix(dir);
  std::error_code there_ec;
  const bool there = dir.empty() || std::filesystem::is_directory(fs_path(dir), there_ec);
  FolderLock lock;
  if (there && !lock_output_folder(dir, lock)) return 1;
  if (chosen || (!args.force && !empty_folder(dir))) {
    // The plan walks the archive without writing: a broken image must say so
    // rather than show up as damaged entries, so it is checked first.
    if (input.check_rest)
      if (const Outcome sound = input.check_rest(); !sound.ok()) {
        print_error(sound.message);
        return 1;
      }
    Plan plan;
    if (!plan_run(source, input.path, args, format, prefix, chosen, plan)) return 1;
    if (!args.force)
      for (const std::string& file : plan.files)
        if (path_exists(file)) {
          print_error(concat({quote_path(file), " exists; use --force to replace it"}));
          return 1;
        }
  }
  const std::string created = dir.empty() ? std::string() : first_missing_folder(dir);
  if (!dir.empty() && !make_output_directory(dir)) return 1;
  if (!there && !lock_output_folder(dir, lock)) {
    lock.release();
    if (!created.empty()) remove_created_folders(dir, created);
    return 1;
  }

  ProgressBar bar(stderr, !args.quiet && is_terminal(stderr));
  ToolReporter reporter(bar, DamageLines::shown);
  reporter.chosen = chosen;
  reporter.quiet = args.quiet;
  Workspace ws;
  RunContext run;
  DeviceNameWarnings warnings(reporter, bar);
  run.reporter = &warnings;
  RunOptions options = tool_run_options(args, input.path, source, prefix, format);
  // Checked before the run: no file is in the way unless --force. One that
  // appears while it runs is not replaced either.
  options.replace_existing = args.force;
  options.chosen = chosen;
  Outcome sound;
  if (input.check_rest)
    options.source_sound = [&] {
      sound = input.check_rest();
      return sound.ok();
    };
  const Status status = run_extraction(options, ws, run);
  if (!sound.ok()) {
    // Nothing was written: the folder too goes if the run made it.
    lock.release();
    if (!created.empty()) remove_created_folders(dir, created);
    bar.clear();
    print_error(sound.message);
    return 1;
  }
  if (status == Status::failed) return 1;

  if (!args.quiet) {
    const std::string line =
        concat({counted(reporter.files_written(), "picture", "pictures"), " (", format_name(format),
                ") written to ", quote_path(dir.empty() ? "." : dir), ", ",
                counted(reporter.damaged_entries(), "entry", "entries"), " damaged\n"});
    write_text(stdout, line);
  }
  if (!finish_standard_output()) return 1;
  return reporter.damaged_entries() == 0 ? 0 : 1;
}
