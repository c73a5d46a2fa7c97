// The walk of one archive: open it, allocate the work buffers, read the
// header and directory, and hand every admitted entry to the decoder, whose
// pictures go to the output format's file sink.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "common/psx_colour.h"
#include "common/run_context.h"
#include "common/workspace.h"
#include "archive/archive.h"
#include "picture/file_format.h"
#include "files/byte_source.h"

struct RunOptions {
  std::string archive_path;   // names the archive in messages; opened as a plain file unless `source` is given
  std::string output_prefix;  // directory of the pictures with its separator, or empty
  OutputFormat format = OutputFormat::bmp;
  ColourStyle colours = {};   // PNG: alpha and the colour expansion
  ByteSource* source = nullptr;  // the archive's bytes when they are already open (a disc image's file)
  int jobs = 1;               // pictures encoded and written at once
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

// One record of the walk, as the driver found it.
struct EntryVisitor {
  virtual ~EntryVisitor() = default;
  // Record k was passed over: its head passes no admission test, or it is
  // damaged (already counted and reported).
  virtual void passed_over(int k, const DirectoryRecord& record, const std::string& name, bool damaged) {
    (void)k, (void)record, (void)name, (void)damaged;
  }
  // Record k's entry is admitted and loaded whole into entry_buffer
  // (ws.entry_size bytes). Status::failed stops the walk.
  virtual Status admitted(int k, const DirectoryRecord& record, const std::string& name, EntryForm form) = 0;
};

// Opens the archive, allocates the work buffers, reads the header and the
// directory and walks the 507 records, reporting progress and damage
// through run.reporter and handing every admitted entry to `visitor`.
Status walk_archive(const std::string& archive_path, Workspace& ws, RunContext& run, EntryVisitor& visitor);
// The same walk over bytes that are already open; `archive_path` names them in messages.
Status walk_archive(ByteSource& archive, const std::string& archive_path, Workspace& ws, RunContext& run,
                    EntryVisitor& visitor);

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
