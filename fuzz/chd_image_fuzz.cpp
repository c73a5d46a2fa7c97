// CHD images: the header, the compressed hunk map and the CD metadata, then
// the archive read through the whole CHD path (hunk cache, frames, disc
// reader, ISO 9660 lookup).
//
// Input: a CHD file.
//
// Checked beyond survival: a refused image gets one line of reason; an
// opened one has a hunk count that fits its logical size, a map whose
// stored hunks lie inside the file with sensible lengths and whose self
// references point back at a hunk that holds data, tracks numbered from 1
// laid out in padded runs of four frames inside the data, and a data
// track. Reading a hunk or
// verifying the image fails with one line naming the hunk or succeeds. When
// the archive is found, its bytes are exactly the user data of its sectors
// as the hunks hold them, read here straight from the image. Opened to be
// checked as it is read (one pass), the archive gives the same verdict:
// the same bytes and nothing left to find broken, or, where the check
// before reading refuses it, the same message once all was read.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "input/archive_input.h"
#include "chd/chd_image.h"
#include "chd/chd_input.h"

namespace fuzz {

// A crash that libFuzzer records with the input that caused it.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}
void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

}  // namespace fuzz

namespace {

bool one_line(const std::string& s) { return !s.empty() && s.find('\n') == std::string::npos; }

void check_image(const chd::Image& image, std::uint64_t file_bytes) {
  const chd::Header& h = image.header();
  fuzz::check(!h.has_parent(), "a delta image opened");
  fuzz::check(h.hunk_bytes > 0 && h.hunk_bytes % h.unit_bytes == 0, "hunks of no whole units");
  fuzz::check(std::uint64_t{h.hunk_count} * h.hunk_bytes >= h.logical_bytes &&
                  std::uint64_t{h.hunk_count - 1} * h.hunk_bytes < h.logical_bytes,
              "a hunk count that does not fit the logical size");
  fuzz::check(image.map().size() == h.hunk_count, "a map of another size");
  for (std::size_t i = 0; i < image.map().size(); ++i) {
    const chd::HunkEntry& e = image.map()[i];
    switch (e.kind) {
      case chd::HunkKind::codec:
        fuzz::check(h.codecs[e.codec] != 0, "a hunk of an empty codec slot");
        [[fallthrough]];
      case chd::HunkKind::none:
        fuzz::check(e.length > 0 && e.length <= h.hunk_bytes, "a hunk length out of range");
        fuzz::check(e.offset >= chd::header_bytes && e.offset + e.length <= file_bytes, "a hunk outside the file");
        break;
      case chd::HunkKind::self:
        fuzz::check(e.offset < i, "a self reference that does not point back");
        fuzz::check(image.map()[e.offset].kind != chd::HunkKind::self, "a self reference more than one step from its data");
        break;
      case chd::HunkKind::parent: fuzz::fail("a parent reference opened");
      case chd::HunkKind::zeros: fuzz::check(!h.compressed(), "a hunk of zeros in a compressed map"); break;
    }
  }
  std::uint64_t frame = 0;
  for (std::size_t t = 0; t < image.tracks().size(); ++t) {
    const chd::Track& track = image.tracks()[t];
    fuzz::check(track.number == static_cast<int>(t) + 1, "tracks not numbered 1, 2, ...");
    fuzz::check(track.first_frame == frame, "a track not after the one before, padded to four frames");
    frame += (std::uint64_t{track.frames} + 3) / 4 * 4;
    fuzz::check((track.first_frame + track.frames) * chd::frame_bytes <= h.logical_bytes, "a track past the data");
  }
  fuzz::check(image.data_track() && chd::is_data_track(image.data_track()->type), "no data track");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<chd::Image> image;
  auto file = std::make_unique<BytesSource>(std::vector<std::uint8_t>(data, data + size));
  if (const Outcome opened = chd::Image::open(std::move(file), image); !opened.ok()) {
    fuzz::check(!image && one_line(opened.message), "a refused image without one line of reason");
    return 0;
  }
  check_image(*image, size);
  const chd::Header& h = image->header();
  // Images of many or large hunks cost more than they tell.
  if (std::uint64_t{h.hunk_count} * h.hunk_bytes > (8u << 20)) return 0;

  chd::HunkDecoder decoder(h.hunk_bytes);
  std::vector<std::uint8_t> hunk(h.hunk_bytes);
  std::vector<Outcome> hunk_read(h.hunk_count);
  for (std::uint32_t i = 0; i < h.hunk_count; ++i) {
    hunk_read[i] = image->read_hunk(i, hunk.data(), decoder);
    const std::string& why = hunk_read[i].message;
    const std::string prefix = "hunk " + std::to_string(i);
    fuzz::check(hunk_read[i].ok() ? why.empty() : one_line(why) && why.rfind(prefix, 0) == 0,
                "a hunk that fails without one line naming it");
  }
  const Outcome verified = image->verify();
  fuzz::check(verified.ok() || one_line(verified.message), "verification fails without one line");

  // The whole path, from a file as the front ends open it.
  // One file per process, in memory where the system has /dev/shm.
  static const std::filesystem::path path =
      std::filesystem::path(std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path()) /
      ("bndpix-chd-fuzz-" + std::to_string(getpid()) + ".chd");
  static const struct Remove {
    ~Remove() { std::filesystem::remove(path); }
  } remove_at_exit;
  if (std::FILE* f = std::fopen(path.string().c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  ChdData chd;
  if (const Outcome opened = open_chd_data(path.string(), 1, chd); !opened.ok()) {
    fuzz::check(one_line(opened.message), "a refused image without one line of reason");
    return 0;
  }
  const DataTrackLayout layout = chd.layout;
  fuzz::check(layout.sector_size == chd::frame_bytes && layout.data_offset + 2048 <= chd::sector_data_bytes,
              "user data outside the frames' sector data");
  fuzz::check(layout.first_byte + std::uint64_t{layout.sectors} * chd::frame_bytes <= h.logical_bytes,
              "a data track past the data");
  ArchiveInput in, as_read;
  const Outcome opened = open_archive_input(path.string(), "", in, 1);
  const Outcome opened_as_read = open_archive_input(path.string(), "", as_read, 1, ChdCheck::as_read);
  fuzz::check(!as_read.source == !as_read.check_rest, "a source checked as read without its check");
  fuzz::check(opened.ok() == !!in.source && opened_as_read.ok() == !!as_read.source,
              "an archive with a failure, or none without one");
  if (!in.source) {
    fuzz::check(one_line(opened.message), "no archive and not one line");
    if (!as_read.source) {
      fuzz::check(opened_as_read.message == opened.message, "refused for another reason when checked as read");
      return 0;
    }
    const long long n = as_read.source->length();
    if (n >= 0 && n <= (1ll << 24)) {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n));
      as_read.source->read(0, bytes.data(), bytes.size());
    }
    const Outcome rest = as_read.check_rest();
    fuzz::check(!rest.ok() && rest.message == opened.message, "checked as read, not the message of the check before");
    return 0;
  }
  const long long length = in.source->length();
  fuzz::check(length >= 0 && length <= (1ll << 24), "an archive without a sensible length");
  std::vector<std::uint8_t> got(static_cast<std::size_t>(length));
  fuzz::check(in.source->read(0, got.data(), got.size()), "the archive cannot be read after its hunks were checked");
  fuzz::check(as_read.source && as_read.source->length() == length, "checked as read, another archive");
  std::vector<std::uint8_t> got_as_read(got.size());
  fuzz::check(as_read.source->read(0, got_as_read.data(), got_as_read.size()) && got_as_read == got,
              "checked as read, other bytes");
  fuzz::check(as_read.check_rest().ok(), "checked as read, broken after all");

  // The same bytes straight from the hunks.
  for (std::size_t at = 0; at < got.size(); at += 2048) {
    const std::uint64_t byte =
        layout.first_byte + (in.sector - layout.first_lba + at / 2048) * std::uint64_t{chd::frame_bytes} + layout.data_offset;
    const auto index = static_cast<std::uint32_t>(byte / h.hunk_bytes);
    fuzz::check(index < h.hunk_count, "an archive sector beyond the hunks");
    fuzz::check(hunk_read[index].ok(), "an archive read over a broken hunk");
    fuzz::check(image->read_hunk(index, hunk.data(), decoder).ok(), "a hunk that read once and not again");
    const std::size_t n = std::min<std::size_t>(2048, got.size() - at);
    fuzz::check(byte % h.hunk_bytes + n <= h.hunk_bytes, "a sector across hunks");
    fuzz::check(std::memcmp(got.data() + at, hunk.data() + byte % h.hunk_bytes, n) == 0,
                "the archive's bytes are not its sectors' user data");
  }
  return 0;
}
