// Extraction: the walk of one archive (archive/walk.h) with every admitted
// entry handed to the decoder, whose pictures go to the output format's
// file sink; and the table of the output formats.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "archive/walk.h"
#include "common/psx_colour.h"
#include "common/run_context.h"
#include "common/workspace.h"
#include "picture/file_format.h"
#include "files/byte_source.h"

struct RunOptions {
  std::string archive_path;   // names the archive in messages; opened as a plain file unless `source` is given
  std::string output_prefix;  // directory of the pictures with its separator, or empty
  OutputFormat format = OutputFormat::bmp;
  ColourStyle colours = {};   // PNG: alpha and the colour expansion
  ByteSource* source = nullptr;  // the archive's bytes when they are already open (a disc image's file)
  int jobs = 1;               // pictures encoded and written at once
  // A picture may replace a file at its name that the run did not write
  // (see RunContext::replace_existing).
  bool replace_existing = true;
  // A record the walk does not admit and whose size reaches past the end of
  // the archive: passed over in silence (the classic run) or damaged
  // (archive/walk.h).
  CutRecords cut_records = CutRecords::passed_over;
  // When given, only the pictures of the entries it chooses are written.
  std::function<bool(std::string_view name)> chosen = {};
  // When given, `source` is checked only as it is read (a CHD image read in
  // one pass), so nothing may be kept before the walk is over: every
  // picture is held in its temporary file, and every report but the
  // progress is kept back, until this says that the source was sound. When
  // it says not, nothing is kept or reported and the run fails; the caller
  // tells why.
  std::function<bool()> source_sound = {};
};

// The pictures of the archive as files. Reports go to run.reporter; the
// counts of pictures written and entries damaged are added to run's.
// run.output_prefix and run.jobs are taken from `options`.
// Status::ok after a complete walk; Status::damaged after a complete walk in
// which some entry was damaged; Status::failed when the run stopped early
// (already reported through the Reporter) or options.source_sound said no
// (not reported).
Status run_extraction(const RunOptions& options, Workspace& ws, RunContext& run);

// The file format of each output format (for PNG, in the given colour style).
const FileFormat& file_format(OutputFormat format, ColourStyle colours = {});

// "BMP", "PIC", "PNG", "TIM".
const char* format_name(OutputFormat format);
