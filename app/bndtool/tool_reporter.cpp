/*
 * Turns the events of a run into bar updates and messages on standard error. Messages about
 * entries pass the `chosen` filter first, and each message wipes the bar before it prints, so that
 * the two never share a line. The texts for a failed run come from one function that needs no
 * reporter.
 */
#include "tool_reporter.h"

#include "common/text.h"
#include "diagnostics.h"
#include "archive/archive.h"

void ToolReporter::progress(int record, int percent, std::string_view name) {
  (void)percent;  // the bar counts records walked of all 507
  bar_.show(record, directory_records, name);
}

void ToolReporter::damaged(std::string_view name, std::string_view why) {
  // The filter comes before the count, so damaged_entries() leaves out entries not chosen; those
  // chosen count even when no line is printed.
  if (chosen && !chosen(name)) return;
  ++damaged_;
  if (!tell_damage_) return;
  bar_.clear();
  print_error(concat({"damaged entry ", in_quotes(name), ": ", why}));
}

void ToolReporter::warning(std::string_view name, std::string_view what) {
  if ((chosen && !chosen(name)) || quiet) return;
  bar_.clear();
  print_error(concat({"warning: ", in_quotes(name), " ", what}));
}

void ToolReporter::written(const std::string& path, std::string_view name) {
  // try_emplace leaves an existing record alone, so it->second still names the previous writer for
  // the warning below.
  auto [it, first] = writers_.try_emplace(path, name);
  if (first) return;
  if (!quiet) {
    bar_.clear();
    print_error(concat({"warning: entries ", in_quotes(it->second), " and ", in_quotes(name), " both write ",
                        quote_path(path), "; the file holds the picture of ", in_quotes(name)}));
  }
  // Updated even when quiet, so a third writer is reported against the second, not the first.
  it->second = std::string(name);
}

void ToolReporter::failed(Failure what, const std::string& path, int error_number) {
  bar_.clear();
  print_error(failure_message(what, path, error_number));
}

void ToolReporter::completed() { bar_.finish(directory_records); }

std::string failure_message(Failure what, const std::string& path, int error_number) {
  switch (what) {
    case Failure::open_archive: return concat({"cannot open ", quote_path(path), ": ", reason_text(error_number)});
    case Failure::out_of_memory: return "out of memory";
    // A read that finds the end of the file early sets no errno.
    case Failure::read_archive:
      return concat({"cannot read ", quote_path(path), ": ", reason_text(error_number, "unexpected end of file")});
    case Failure::create_bmp8:
    case Failure::create_file: return concat({"cannot create ", quote_path(path), ": ", reason_text(error_number)});
    case Failure::write_file: return concat({"cannot write ", quote_path(path), ": ", reason_text(error_number)});
  }
  return "failed";
}
