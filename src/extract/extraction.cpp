#include "extract/extraction.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "decode/entry.h"
#include "archive/archive.h"
#include "pipeline/file_sink.h"
#include "pipeline/read_ahead.h"
#include "pipeline/selection.h"
#include "files/byte_source.h"
#include "bmp/bmp_write.h"
#include "pic/pic.h"
#include "png/png.h"
#include "tim/tim_file.h"


Status walk_archive(const std::string& archive_path, Workspace& ws, RunContext& run, EntryVisitor& visitor) {
  std::unique_ptr<ByteSource> file = open_file_source(archive_path);
  if (!file) {
    run.reporter->failed(Failure::open_archive, archive_path, errno);
    return Status::failed;
  }
  return walk_archive(*file, archive_path, ws, run, visitor);
}

Status walk_archive(ByteSource& archive, const std::string& archive_path, Workspace& ws, RunContext& run,
                    EntryVisitor& visitor) {
  if (!allocate_buffers(ws)) {
    run.reporter->failed(Failure::out_of_memory, {}, ENOMEM);
    return Status::failed;
  }
  const long long length = archive.length();

  // The header's one field, then the whole directory.
  errno = 0;
  if (!archive.read(0, ws.entry_buffer, header_bytes) ||
      !archive.read(sector_offset(directory_sector(ws.entry_buffer)), ws.directory_buffer, directory_buffer_bytes)) {
    const int error_number = errno;
    release_buffers(ws);
    run.reporter->failed(Failure::read_archive, archive_path, error_number);
    return Status::failed;
  }

  for (int k = 0; k < directory_records; ++k) {
    const DirectoryRecord record = read_directory_record(ws.directory_buffer, k);
    const std::string name = entry_name(record);
    const std::uint64_t start = sector_offset(record.sector);

    const bool head_read = archive.read(start, ws.entry_buffer, entry_head_bytes);
    run.reporter->progress(k, k * 100 / 506, name);
    if (!head_read) {
      report_damaged(run, name, "its head lies past the end of the file");
      visitor.passed_over(k, record, name, true);
      continue;
    }
    const EntryForm form = admit_entry(ws.entry_buffer);
    if (form == EntryForm::not_admitted) {
      visitor.passed_over(k, record, name, false);
      continue;
    }

    const char* why = record.size < entry_head_bytes      ? "its size is below 32 bytes"
                      : record.size > entry_buffer_bytes  ? "its size is above 745,472 bytes"
                      : length >= 0 && start + record.size > static_cast<std::uint64_t>(length)
                          ? "runs past the end of the file"
                          : nullptr;
    if (!why && !archive.read(start + entry_head_bytes, ws.entry_buffer + entry_head_bytes, record.size - entry_head_bytes))
      why = "cannot be read whole";
    if (why) {
      report_damaged(run, name, why);
      visitor.passed_over(k, record, name, true);
      continue;
    }
    ws.entry_size = record.size;
    if (visitor.admitted(k, record, name, form) == Status::failed) return Status::failed;
  }

  run.reporter->completed();
  release_buffers(ws);
  return run.damaged_entries > 0 ? Status::damaged : Status::ok;
}

const FileFormat& file_format(OutputFormat format, ColourStyle colours) {
  static const BmpFormat bmp;
  static const PicFormat pic;
  static const TimFormat tim;
  static const PngFormat png[2][2] = {{PngFormat({false, false}), PngFormat({false, true})},
                                      {PngFormat({true, false}), PngFormat({true, true})}};
  switch (format) {
    case OutputFormat::pic: return pic;
    case OutputFormat::png: return png[colours.alpha][colours.full_range];
    case OutputFormat::tim: return tim;
    case OutputFormat::bmp: break;
  }
  return bmp;
}

const char* format_name(OutputFormat format) {
  switch (format) {
    case OutputFormat::pic: return "PIC";
    case OutputFormat::png: return "PNG";
    case OutputFormat::tim: return "TIM";
    case OutputFormat::bmp: break;
  }
  return "BMP";
}

Status run_extraction(const RunOptions& options, Workspace& ws, RunContext& run) {
  run.output_prefix = options.output_prefix;
  run.jobs = options.jobs;
  Reporter* const reporter = run.reporter;
  FileSink files(file_format(options.format, options.colours), run);
  if (options.source_sound) files.hold();
  // The walk reports to the sink, which passes every report on in record order.
  run.reporter = &files;
  SelectedEntries selected(files, options.chosen);
  PictureSink& sink = options.chosen ? static_cast<PictureSink&>(selected) : files;

  // With four jobs or more, the archive is read and its streams expanded
  // ahead of the walk on two or three threads of their own. (One such
  // thread only moves the decoding thread's work to another; and not for a
  // few chosen entries, where most of that work would be thrown away.)
  std::unique_ptr<ByteSource> file;
  ByteSource* source = options.source;
  if (!source) {
    file = open_file_source(options.archive_path);
    if (!file) {
      run.reporter = reporter;
      reporter->failed(Failure::open_archive, options.archive_path, errno);
      return Status::failed;
    }
    source = file.get();
  }
  std::unique_ptr<ReadAhead> ahead;
  if (run.jobs >= 4 && !options.chosen) ahead = std::make_unique<ReadAhead>(*source, std::min(run.jobs / 2, 3));

  struct Decode : EntryVisitor {
    Workspace& ws;
    RunContext& run;
    PictureSink& sink;
    const ReadAhead* ahead;
    Decode(Workspace& w, RunContext& r, PictureSink& s, const ReadAhead* a) : ws(w), run(r), sink(s), ahead(a) {}
    Status admitted(int k, const DirectoryRecord&, const std::string& name, EntryForm) override {
      return decode_entry(ws, run, k, name, sink, nullptr, ahead ? ahead->expanded(k) : nullptr);
    }
  } decode(ws, run, sink, ahead.get());
  Status status = walk_archive(ahead ? *ahead : *source, options.archive_path, ws, run, decode);
  if (files.finish() == Status::failed) status = Status::failed;
  if (options.source_sound) {
    // The walk is over and every picture waits in its temporary file: now
    // the source's check decides whether they become the pictures' files.
    // Nothing reads ahead any more (the check wants the processors).
    ahead.reset();
    if (!options.source_sound()) {
      files.discard();
      status = Status::failed;
    } else if (files.release() == Status::failed) {
      status = Status::failed;
    }
  }
  run.reporter = reporter;
  return status;
}
