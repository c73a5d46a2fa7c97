// A picture sink that needs no file system: each picture is kept as it was
// handed over (its facts, pixels and palette) and, unless it is larger than
// the sink's encoding limit, encoded by the real file format into memory,
// the bytes a file sink would write into its file. The sink names, counts
// and reports each picture the way a file sink with one job does.
#pragma once

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/run_context.h"
#include "picture/picture.h"
#include "picture/file_format.h"
#include "files/names.h"
#include "files/out_file.h"
#include "fuzz_support.h"

namespace fuzz {

// One picture as the decoder handed it over. A sink keeps pixels and files
// up to a budget per run (an archive's 507 records can make hundreds of
// screens); past it, only a picture's facts.
struct HandedPicture {
  std::string path;  // its file's full path
  int record = 0;
  int index = 0;
  LayoutKind kind = no_layout;
  PixelKind pixel_kind = PixelKind::color15;
  std::int32_t width = 0, height = 0;
  // A screen that an 8-bit picture of its entry came before: in PIC files
  // such a picture leaves its cells where it lay, so the screen's pixels
  // depend on the format.
  bool over_indexed = false;
  bool kept = false;                              // the pixels, palette and file below are there
  Bytes pixels;                                   // pixel_bytes() of them
  std::vector<Color15> palette;                   // indexed8: all 256 entries
  bool encoded = false;
  Bytes file;                                     // encoded: the file's bytes
};

class MemorySink : public PictureSink {
 public:
  explicit MemorySink(const FileFormat& format) : format_(format), scratch_(FileFormat::scratch_bytes) {}

  // A new run: forgets every picture (their buffers are kept for the next
  // ones). Pictures of more than `encode_limit` pixels are kept, not encoded.
  void start(RunContext& run, std::size_t encode_limit) {
    run_ = &run;
    encode_limit_ = encode_limit;
    count_ = 0;
    kept_bytes_ = 0;
    all_kept_ = true;
    last_indexed_record_ = -1;
  }
  static constexpr std::size_t budget_bytes = std::size_t{64} << 20;

  Status picture(const Picture& p) override {
    if (!format_.has_file(p)) return Status::ok;  // a screen's piece, for a format that writes only the screen
    if (!format_.holds(p)) return Status::ok;     // no pixels, for a format that holds none
    if (count_ == pictures_.size()) pictures_.push_back(std::make_unique<HandedPicture>());
    HandedPicture& h = *pictures_[count_++];
    h.path = output_path(run_->output_prefix, p.name, p.index, format_.extension());
    h.record = p.record;
    h.index = p.index;
    h.kind = p.kind;
    h.pixel_kind = p.pixel_kind;
    h.width = p.width;
    h.height = p.height;
    h.over_indexed = p.place == PicturePlace::screen && last_indexed_record_ == p.record;
    if (p.pixel_kind == PixelKind::indexed8) last_indexed_record_ = p.record;
    // The pixels and the file, which is at most about as large again.
    const std::size_t cost = 2 * p.pixel_bytes() + 2048;
    h.kept = kept_bytes_ + cost <= budget_bytes;
    if (!h.kept) all_kept_ = false;
    h.encoded = h.kept && p.pixel_count() <= encode_limit_;
    h.pixels.clear();
    h.palette.clear();
    h.file.clear();
    if (h.kept) {
      h.pixels.assign(p.pixels, p.pixels + p.pixel_bytes());
      if (p.pixel_kind == PixelKind::indexed8) h.palette.assign(p.palette, p.palette + palette_entries);
      kept_bytes_ += cost;
    }
    if (h.encoded) {
      OutFile out;
      out_open_memory(out, h.file);
      check(format_.encode(p, out, scratch_.data()), "the decoder handed on a picture its format cannot hold");
      check(out_close(out), "a picture could not be encoded into memory");
    }
    ++run_->pictures_written;
    run_->reporter->written(h.path, p.name);
    return Status::ok;
  }

  bool widens_indexed_pictures() const override { return format_.widens_indexed_pictures(); }
  void leave_on_canvas(const Picture& picture, std::uint8_t* canvas) const override {
    format_.leave_on_canvas(picture, canvas);
  }

  std::size_t count() const { return count_; }
  // Whether every picture of the run was kept.
  bool kept_all() const { return all_kept_; }
  const HandedPicture& operator[](std::size_t i) const { return *pictures_[i]; }

  // The names of the files the run would leave, relative to `prefix`.
  std::set<std::string> file_names(const std::string& prefix) const {
    std::set<std::string> names;
    for (std::size_t i = 0; i < count_; ++i) names.insert(pictures_[i]->path.substr(prefix.size()));
    return names;
  }

 private:
  const FileFormat& format_;
  RunContext* run_ = nullptr;
  std::size_t encode_limit_ = 0;
  std::vector<std::unique_ptr<HandedPicture>> pictures_;  // the first count_ belong to this run
  std::size_t count_ = 0;
  std::size_t kept_bytes_ = 0;
  bool all_kept_ = true;
  int last_indexed_record_ = -1;
  std::vector<std::uint8_t> scratch_;
};

}  // namespace fuzz
