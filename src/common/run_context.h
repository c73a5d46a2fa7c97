// What one run is asked to do and what it has done so far, apart from the
// state the format carries from picture to picture (that is the Workspace).
#pragma once

#include <string>

#include "common/report.h"

// The file format of an extraction's pictures.
enum class OutputFormat { bmp, pic, png, tim };

struct RunContext {
  // Prepended to every output file name: a directory with its trailing separator, or empty.
  std::string output_prefix;
  Reporter* reporter = &silent_reporter;
  // How many pictures are encoded and written at once; 1 writes each picture
  // on the decoding thread as soon as it is ready.
  int jobs = 1;
  // Whether a picture may replace a file that stands at its name and that
  // this run did not write (one that appeared while it ran): classic bndpix
  // replaces its files; bndtool only with --force.
  bool replace_existing = true;

  // Counts for the front ends' summaries.
  int pictures_written = 0;
  int damaged_entries = 0;

  static Reporter silent_reporter;
};

// Counts a damaged entry and tells the reporter, once per entry; `why` is static text.
void report_damaged(RunContext& run, std::string_view name, const char* why);
