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
// chosen format (sync, address and mode; no EDC/ECC, which the reader never
// looks at).
//
// Checked beyond survival: the detected layout lies inside the image; a
// found archive lies inside the data track and its byte source has exactly
// the recorded size; every read of the image file made while the archive
// is read lies inside the image and inside the archive's own sectors, and
// takes at most one run of sectors (64); and the bytes handed out are exactly
// the user data of those sectors in the input. A failure is one line.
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

// The image in memory; remembers every read after `watch` is set.
class MemoryImage : public BytesSource {
 public:
  explicit MemoryImage(std::vector<std::uint8_t> bytes, std::vector<Read>* log) : BytesSource(std::move(bytes)), log_(log) {}
  bool read(std::uint64_t offset, std::uint8_t* into, std::size_t count) override {
    if (log_) log_->push_back({offset, count});
    return BytesSource::read(offset, into, count);
  }

 private:
  std::vector<Read>* log_;
};

std::vector<std::uint8_t> wrap(const std::uint8_t* data, std::size_t size, int format, std::uint8_t flags,
                               std::vector<std::uint8_t>& user) {
  const std::size_t count = (size + cd::user_data_size - 1) / cd::user_data_size;
  user.assign(count * cd::user_data_size, 0);
  if (size) std::memcpy(user.data(), data, size);
  if (format == 0) return user;
  const std::size_t stored = format == 3 ? cd::raw_subchannel_sector_size
                             : format == 4 ? cd::mode2_sector_size
                                           : cd::raw_sector_size;
  std::vector<std::uint8_t> image(count * stored, 0);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t sector[cd::raw_subchannel_sector_size] = {};
    std::memcpy(sector, cd::sync_pattern, cd::sync_size);
    const cd::Msf m = cd::lba_to_msf(static_cast<std::uint32_t>(i));
    sector[12] = cd::to_bcd(m.minute), sector[13] = cd::to_bcd(m.second), sector[14] = cd::to_bcd(m.frame);
    const bool mode1 = format == 1 || format == 3;
    sector[15] = mode1 ? 1 : 2;
    if (!mode1) sector[18] = sector[22] = 0x08;
    std::memcpy(sector + (mode1 ? 16 : 24), user.data() + i * cd::user_data_size, cd::user_data_size);
    if (i == 16 && (flags & 2)) sector[5] = 0;
    if (i == 16 && (flags & 4)) sector[15] = 0;
    const std::uint8_t* from = format == 4 ? sector + 16 : sector;
    std::memcpy(image.data() + i * stored, from, stored);
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int format = data[0] < 5 ? data[0] : 0;
  const std::uint8_t flags = data[1];
  std::vector<std::uint8_t> input(16 * cd::user_data_size, 0);
  input.insert(input.end(), data + 3, data + size);
  input.resize(input.size() + std::size_t{data[2]} * cd::user_data_size, 0);

  std::vector<std::uint8_t> user;
  std::vector<std::uint8_t> image = wrap(input.data(), input.size(), format, flags, user);
  const std::uint64_t image_size = image.size();

  std::vector<Read> reads;
  auto file = std::make_unique<MemoryImage>(std::move(image), &reads);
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
  std::vector<std::uint8_t> got(static_cast<std::size_t>(length));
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
  fuzz::check(sector * 2048 + got.size() <= user.size(), "an archive beyond the input");
  fuzz::check(got.empty() || std::memcmp(got.data(), user.data() + sector * 2048, got.size()) == 0,
              "the archive's bytes are not its sectors' user data");
  return 0;
}
