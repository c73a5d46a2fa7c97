#include "extract/extraction.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "decode/entry.h"
#include "archive/walk.h"
#include "pipeline/file_sink.h"
#include "pipeline/read_ahead.h"
#include "pipeline/selection.h"
#include "files/byte_source.h"
#include "bmp/bmp_write.h"
#include "pic/pic.h"
#include "png/png.h"
#include "tim/tim_file.h"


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
  run.replace_existing = options.replace_existing;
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
      return decode_entry(ws, run, k, name, sink, nullptr, ahead ? ahead->expanded(k) : nullptr).status;
    }
  } decode(ws, run, sink, ahead.get());
  Status status = walk_archive(ahead ? *ahead : *source, options.archive_path, ws, run, decode, options.cut_records);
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
