// The disc image reader: sector format detection, volume descriptors and
// directory records, and the byte source over the archive's extent.
//
// Input: byte 0 chooses how the rest is stored (0: 2048-byte sectors as
// they are; 1: raw 2352 Mode 1; 2: raw 2352 Mode 2 Form 1; 3: 2448 Mode 1
// with subchannel; 4: 2336 Mode 2; the others as 0); byte 1's bit 0 looks
// the archive up by the path DATA/MJ.BND instead of by name, bit 1 spoils
// the sync pattern of sector 16, bit 2 sets sector 16's mode byte to 0;
// byte 2 is a count of zero sectors appended; the rest is the user data of
// the image's sectors from sector 16 on (sectors 0 to 15, the system area,
// are zero), 2048 bytes each, which the target wraps into sectors of the
// chosen format as they are read (sync, address and mode; no EDC/ECC,
// which the reader never looks at).
//
// Checked beyond survival: the detected layout lies inside the image; a
// found archive lies inside the data track and its byte source has exactly
// the recorded size; every read of the image file made while the archive
// is read lies inside the image and inside the archive's own sectors, and
// takes at most one run of sectors (64); and the bytes handed out are exactly
// the user data of those sectors in the input. A failure is one line.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "input/archive_input.h"
#include "disc/cd_sector.h"
#include "disc/disc_reader.h"

namespace fuzz {

// A crash that libFuzzer records with the input that caused it.
void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace fuzz

namespace {

struct Read {
  std::uint64_t offset;
  std::size_t count;
};

// The image, built sector by sector as it is read: the zero system area,
// the input's user data and the appended zero sectors are never held whole
// (most executions read a few sectors of an image of hundreds), so an
// execution costs what the reader reads. Remembers every read.
class SectorImage : public ByteSource {
 public:
  SectorImage(const std::uint8_t* data, std::size_t size, std::size_t sectors, int format, std::uint8_t flags,
              std::vector<Read>* log)
      : data_(data), size_(size), sectors_(sectors), format_(format), flags_(flags), log_(log),
        stored_(format == 0   ? cd::user_data_size
                : format == 3 ? cd::raw_subchannel_sector_size
                : format == 4 ? cd::mode2_sector_size
                              : cd::raw_sector_size) {}

  std::uint64_t size() const { return std::uint64_t{sectors_} * stored_; }

  // The user data of sector `i`: the input from sector 16 on, zeros around it.
  void user_data(std::size_t i, std::uint8_t* into) const {
    std::memset(into, 0, cd::user_data_size);
    if (i < 16) return;
    const std::uint64_t from = std::uint64_t{i - 16} * cd::user_data_size;
    if (from < size_) std::memcpy(into, data_ + from, std::min<std::uint64_t>(cd::user_data_size, size_ - from));
  }

  bool read(std::uint64_t offset, std::uint8_t* into, std::size_t count) override {
    if (log_) log_->push_back({offset, count});
    if (offset > size() || count > size() - offset) {
      errno = 0;
      return false;
    }
    while (count) {
      const std::size_t i = static_cast<std::size_t>(offset / stored_);
      const std::size_t at = static_cast<std::size_t>(offset % stored_);
      const std::size_t n = std::min(count, stored_ - at);
      std::uint8_t sector[cd::raw_subchannel_sector_size];
      build(i, sector);
      std::memcpy(into, sector + at, n);
      into += n, offset += n, count -= n;
    }
    return true;
  }
  long long length() const override { return static_cast<long long>(size()); }

 private:
  // Sector `i` as stored: sync, address and mode, the user data (no
  // EDC/ECC, which the reader never looks at).
  void build(std::size_t i, std::uint8_t* stored) const {
    if (format_ == 0) return user_data(i, stored);
    std::uint8_t sector[cd::raw_subchannel_sector_size] = {};
    std::memcpy(sector, cd::sync_pattern, cd::sync_size);
    const cd::Msf m = cd::lba_to_msf(static_cast<std::uint32_t>(i));
    sector[12] = cd::to_bcd(m.minute), sector[13] = cd::to_bcd(m.second), sector[14] = cd::to_bcd(m.frame);
    const bool mode1 = format_ == 1 || format_ == 3;
    sector[15] = mode1 ? 1 : 2;
    if (!mode1) sector[18] = sector[22] = 0x08;
    user_data(i, sector + (mode1 ? 16 : 24));
    if (i == 16 && (flags_ & 2)) sector[5] = 0;
    if (i == 16 && (flags_ & 4)) sector[15] = 0;
    std::memcpy(stored, format_ == 4 ? sector + 16 : sector, stored_);
  }

  const std::uint8_t* data_;
  std::size_t size_, sectors_;
  int format_;
  std::uint8_t flags_;
  std::vector<Read>* log_;
  std::size_t stored_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int format = data[0] < 5 ? data[0] : 0;
  const std::uint8_t flags = data[1];
  const std::size_t user_bytes = size - 3;
  const std::size_t image_sectors = 16 + (user_bytes + cd::user_data_size - 1) / cd::user_data_size + data[2];

  std::vector<Read> reads;
  auto file = std::make_unique<SectorImage>(data + 3, user_bytes, image_sectors, format, flags, &reads);
  const SectorImage& image = *file;
  const std::uint64_t image_size = image.size();
  DataTrackLayout layout;
  if (const Outcome detected = detect_image_layout(*file, "fuzz.img", layout); !detected.ok()) {
    fuzz::check(!detected.message.empty() && detected.message.find('\n') == std::string::npos,
                "a detection failure without one reason");
    return 0;
  }
  fuzz::check(layout.data_offset + cd::user_data_size <= layout.sector_size, "user data past the sector's end");
  fuzz::check(layout.first_byte + std::uint64_t{layout.sectors} * layout.sector_size <= image_size,
              "a data track past the image's end");

  const std::string inside = (flags & 1) ? "DATA/MJ.BND" : "";
  reads.clear();
  ArchiveInput in;
  const Outcome found = archive_in_image("fuzz.img", std::move(file), layout, inside, in);
  if (!in.source) {
    fuzz::check(!found.ok() && !found.message.empty() && found.message.find('\n') == std::string::npos,
                "no archive and not one message");
    return 0;
  }
  fuzz::check(found.ok() && found.message.empty() && !in.description.empty(),
              "an archive with an error, or without its place");

  const long long length = in.source->length();
  fuzz::check(length >= 0, "an archive without a length");
  reads.clear();
  // Kept from execution to execution, so that its pages are not mapped anew.
  static std::vector<std::uint8_t> got;
  got.resize(static_cast<std::size_t>(length));
  // In pieces, as the walk reads: a head, then the rest, then past the end.
  const std::size_t head = std::min<std::size_t>(32, got.size());
  fuzz::check(in.source->read(0, got.data(), head), "the archive's head cannot be read");
  fuzz::check(in.source->read(head, got.data() + head, got.size() - head), "the archive's rest cannot be read");
  std::uint8_t extra = 0;
  fuzz::check(!in.source->read(got.size(), &extra, 1), "a read past the recorded size");

  // Every image read lies in the image and in one run of the archive's sectors.
  const std::uint64_t sector = in.sector;
  const std::uint64_t sectors = (static_cast<std::uint64_t>(length) + 2047) / 2048;
  fuzz::check(sector >= layout.first_lba && sector + sectors <= std::uint64_t{layout.first_lba} + layout.sectors,
              "the archive outside the data track");
  const std::uint64_t extent_begin = layout.first_byte + (sector - layout.first_lba) * layout.sector_size;
  const std::uint64_t extent_end = extent_begin + sectors * layout.sector_size;
  for (const Read& r : reads) {
    fuzz::check(r.offset + r.count <= image_size, "an image read past its end");
    fuzz::check(r.count == 0 || (r.offset >= extent_begin && r.offset + r.count <= extent_end),
                "an image read outside the archive's sectors");
    fuzz::check(r.count <= 64 * layout.sector_size || layout.sector_size == cd::user_data_size,
                "an image read larger than one run of sectors");
  }

  // The bytes are the user data of those sectors.
  fuzz::check(sector + sectors <= image_sectors, "an archive beyond the image");
  std::uint8_t user[cd::user_data_size];
  for (std::uint64_t i = 0; i < sectors; ++i) {
    image.user_data(static_cast<std::size_t>(sector + i), user);
    const std::size_t n = std::min<std::uint64_t>(cd::user_data_size, got.size() - i * cd::user_data_size);
    fuzz::check(std::memcmp(got.data() + i * cd::user_data_size, user, n) == 0,
                "the archive's bytes are not its sectors' user data");
  }
  return 0;
}
