// The whole walk of an archive, from its bytes to the pictures.
//
// Input: byte 0 bit 0 chooses the format of the runs into real files (PIC,
// else BMP); byte 1 is a count of 2048-byte sectors of zeros appended to
// the archive, so that a small input can still reach entries far into it;
// the rest is the archive's first bytes.
//
// Every input is walked twice in memory, once into BMP and once into PIC
// pictures (memory_sink.h); the PIC walk reads through the read-ahead of
// several jobs, with the entries' streams expanded on its threads, all of
// them on the processor the walk is on (fuzz::OneProcessor: the walk hands
// every entry from thread to thread, which across processors costs several
// times the CPU time). Checked after each walk: it either stops at the
// header or directory with a read failure before any record, or visits all
// 507 records in order and completes; its status agrees with the damaged
// entries it reported; every picture it reported written is one it handed
// over, named inside the output folder. The two walks must report the same
// (but for the files' extensions) and hand over the same pictures
// (compare_formats.h).
//
// One input in 128, chosen by the input's hash, also goes through the real
// extraction in the format of byte 0, into real files, with one job and
// with four: the two runs must give the same status, the same reports in
// the same order and the same files, no other file (no temporary one left
// over), and each file holds the bytes that the memory walk encoded.
#include <algorithm>
#include <memory>
#include <string>

#include "compare_formats.h"
#include "decode/entry.h"
#include "archive/walk.h"
#include "extract/extraction.h"
#include "pipeline/read_ahead.h"
#include "fuzz_support.h"
#include "memory_sink.h"
#include "bmp/bmp_write.h"
#include "pic/pic.h"

namespace {

constexpr std::size_t encode_limit = 4096;
const std::string archive_name = "MJ.BND";

struct Walk {
  Status status{};
  fuzz::ClaimsReporter rec;
  RunContext run;
};

// The checks that hold after any walk.
void check_walk(const Walk& w, const std::set<std::string>& files) {
  fuzz::check_claims(w.rec, w.status, w.run, files);
  if (w.status == Status::failed) {
    fuzz::check(w.rec.last_failure == Failure::read_archive, "a failure other than a short header or directory");
    fuzz::check(w.rec.next_record == 0, "a read failure after the walk began");
    fuzz::check(!w.rec.done, "completed after a failure");
  } else {
    fuzz::check(w.rec.done && w.rec.records_in_order && w.rec.next_record == 507, "the walk did not visit 507 records");
  }
}

// With `log`, the walk keeps its reports, for the runs into files to be compared with.
// Returns whether the walk admitted any entry.
bool walk_in_memory(MemorySource& archive, fuzz::MemorySink& sink, std::size_t limit, bool log, bool read_ahead,
                    Walk& w) {
  struct Decode : EntryVisitor {
    Workspace& ws;
    RunContext& run;
    PictureSink& sink;
    const ReadAhead* ahead;
    std::size_t largest_entry = 0;
    Decode(Workspace& wsp, RunContext& r, PictureSink& s, const ReadAhead* a) : ws(wsp), run(r), sink(s), ahead(a) {}
    Status admitted(int k, const DirectoryRecord&, const std::string& name, EntryForm) override {
      largest_entry = std::max(largest_entry, ws.entry_size);
      return decode_entry(ws, run, k, name, sink, nullptr, ahead ? ahead->expanded(k) : nullptr).status;
    }
  };
  std::size_t largest_entry = 0;
  {
    Workspace ws;
    fuzz::BufferPool::use(ws);
    w.rec.prefix = "out/";
    w.rec.log = log;
    w.run.output_prefix = w.rec.prefix;
    w.run.reporter = &w.rec;
    sink.start(w.run, limit);
    std::unique_ptr<fuzz::OneProcessor> one_processor;  // outlives the read-ahead's threads
    std::unique_ptr<ReadAhead> ahead;
    if (read_ahead) {
      one_processor = std::make_unique<fuzz::OneProcessor>();
      ahead = std::make_unique<ReadAhead>(archive, 2);
    }
    Decode decode(ws, w.run, sink, ahead.get());
    w.status = walk_archive(ahead ? static_cast<ByteSource&>(*ahead) : archive, archive_name, ws, w.run, decode);
    largest_entry = decode.largest_entry;
  }  // the buffers go back to the pool
  // Where the walk wrote: the heads and the header lie in the entry buffer's
  // first 32 bytes, a decoded entry in more of it; only decoding touches the
  // canvas and piece_buffer.
  if (largest_entry == 0) {
    fuzz::BufferPool::written(canvas_bytes, 0);
    fuzz::BufferPool::written(piece_buffer_bytes, 0);
  }
  fuzz::BufferPool::written(entry_buffer_bytes, std::max<std::size_t>(largest_entry, 32));
  check_walk(w, sink.file_names(w.rec.prefix));
  return largest_entry > 0;
}

void walk_into_files(MemorySource& archive, OutputFormat format, int jobs, Walk& w) {
  Workspace ws;
  fuzz::BufferPool::use(ws);
  w.rec.prefix = fuzz::Scratch::get().empty_folder("jobs" + std::to_string(jobs));
  w.rec.log = true;
  w.run.reporter = &w.rec;
  RunOptions options;
  options.archive_path = archive_name;
  options.output_prefix = w.rec.prefix;
  options.format = format;
  options.source = &archive;
  options.jobs = jobs;
  w.status = run_extraction(options, ws, w.run);
}

// The real extraction with one job and with four (the pool and the
// read-ahead) against the memory walk.
void check_jobs(MemorySource& archive, OutputFormat format, const Walk& memory, const fuzz::MemorySink& sink) {
  Walk one, four;
  walk_into_files(archive, format, 1, one);
  walk_into_files(archive, format, 4, four);
  const std::map<std::string, fuzz::Bytes> files_one = fuzz::Scratch::files(one.rec.prefix);
  const std::map<std::string, fuzz::Bytes> files_four = fuzz::Scratch::files(four.rec.prefix);
  std::set<std::string> names;
  for (const auto& [name, bytes] : files_one) names.insert(name);
  check_walk(one, names);
  fuzz::check(one.status == four.status, "one job and four end differently");
  fuzz::check(one.rec.events == four.rec.events, "one job and four report differently");
  fuzz::check(one.run.pictures_written == four.run.pictures_written &&
                  one.run.damaged_entries == four.run.damaged_entries,
              "one job and four count differently");
  fuzz::check(files_one == files_four, "one job and four leave different files");

  fuzz::check(one.status == memory.status && one.rec.events == memory.rec.events,
              "the extraction reports other than the walk into memory");
  // The last picture of each name is what its file holds.
  std::map<std::string, const fuzz::Bytes*> expected;
  for (std::size_t i = 0; i < sink.count(); ++i) expected[sink[i].path.substr(memory.rec.prefix.size())] = &sink[i].file;
  fuzz::check(expected.size() == files_one.size(), "the extraction leaves other files than the walk into memory");
  for (const auto& [name, bytes] : files_one) {
    const auto e = expected.find(name);
    fuzz::check(e != expected.end() && *e->second == bytes, "a file holds other bytes than the walk into memory encoded");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const OutputFormat files_format = data[0] & 1 ? OutputFormat::pic : OutputFormat::bmp;
  const std::size_t zero_sectors = data[1];
  MemorySource archive(data + 2, size - 2, zero_sectors * 2048);
  const bool with_files = fuzz::input_hash(data, size) % 128 == 0;
  const std::size_t limit = with_files ? canvas_bytes : encode_limit;

  static const BmpFormat bmp_format;
  static const PicFormat pic_format;
  static fuzz::MemorySink bmp(bmp_format), pic(pic_format);
  Walk b, p;
  const bool decoded = walk_in_memory(archive, bmp, limit, with_files, false, b);
  if (decoded) {
    walk_in_memory(archive, pic, limit, with_files, true, p);
    fuzz::check(b.status == p.status && b.run.damaged_entries == p.run.damaged_entries,
                "BMP and PIC walks differ in damage");
    fuzz::check(b.rec.digest == p.rec.digest, "BMP and PIC walks report differently");
    fuzz::compare_formats(bmp, pic);
  } else {
    // Nothing was decoded, and nothing else that the walk does depends on
    // the format: a PIC walk would be the BMP walk again.
    fuzz::check(bmp.count() == 0, "pictures of no entry");
    pic.start(p.run, limit);
  }

  // The real files, where the memory walk kept every picture's file.
  const bool files_pic = files_format == OutputFormat::pic;
  const fuzz::MemorySink& sink = files_pic ? pic : bmp;
  if (with_files && sink.kept_all()) check_jobs(archive, files_format, files_pic && decoded ? p : b, sink);
  return 0;
}
