#include "chd/chd_input.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "disc/cd_sector.h"
#include "disc/iso9660.h"
#include "chd/chd_cache.h"
#include "chd/chd_image.h"

namespace {

// LZMA decodes poorly compressible sectors at some 20 MB/s a thread:
// decompression wants every processor the process may use (its affinity),
// more than the extraction's default jobs. The reader mostly waits for its
// hunks meanwhile, and the file sink's workers for pictures, so they take
// little from the decompressing threads.
constexpr int max_threads = 64;

int thread_count(int jobs) {
  if (jobs > 0) return std::min(jobs, max_threads);
  return std::clamp(available_processors(), 1, max_threads);
}

// The image's decompressed frames, hunk after hunk.
class FrameSource : public ByteSource {
 public:
  FrameSource(std::shared_ptr<chd::Image> image, int threads)
      : image_(std::move(image)), cache_(*image_, threads), last_failure_(std::make_shared<Outcome>()) {}

  bool read(std::uint64_t offset, std::uint8_t* into, std::size_t count) override {
    errno = 0;
    const std::uint64_t total = image_->header().logical_bytes;
    if (offset > total || count > total - offset) return false;
    const std::uint32_t hunk_bytes = image_->header().hunk_bytes;
    while (count > 0) {
      const auto index = static_cast<std::uint32_t>(offset / hunk_bytes);
      const std::size_t skip = static_cast<std::size_t>(offset % hunk_bytes);
      const std::uint8_t* hunk = nullptr;
      Outcome read_back = cache_.hunk(index, hunk);
      const std::size_t n = std::min<std::size_t>(count, hunk_bytes - skip);
      if (read_back.ok()) {
        std::memcpy(into, hunk + skip, n);
      } else if (watched_ && (index < watched_first_ || index > watched_last_)) {
        // The disc reader reads whole runs of sectors, which may reach past
        // the archive's; their bytes are never handed out, so a broken hunk
        // there must not fail the archive's sound ones.
        std::memset(into, 0, n);
      } else {
        *last_failure_ = std::move(read_back);
        errno = EIO;
        return false;
      }
      into += n;
      offset += n;
      count -= n;
    }
    return true;
  }
  long long length() const override { return static_cast<long long>(image_->header().logical_bytes); }

  chd::HunkCache& cache() { return cache_; }
  // Hunks first..last, the archive's, are the ones that matter.
  void watch(std::uint32_t first, std::uint32_t last) {
    watched_ = true;
    watched_first_ = first;
    watched_last_ = last;
  }
  Outcome check_watched() { return watched_ ? cache_.check(watched_first_, watched_last_) : Outcome{}; }
  // Why the last failed read failed (ok while none has); shared, so that it
  // outlives the source.
  std::shared_ptr<const Outcome> last_failure() const { return last_failure_; }

 private:
  std::shared_ptr<chd::Image> image_;
  chd::HunkCache cache_;
  std::shared_ptr<Outcome> last_failure_;
  bool watched_ = false;
  std::uint32_t watched_first_ = 0, watched_last_ = 0;
};

// The disc sector of each track's first stored frame, as a cue sheet
// numbers them (track 1's INDEX 01 is sector 0), for the data track.
std::int64_t first_stored_lba(const std::vector<chd::Track>& tracks, const chd::Track& wanted) {
  std::int64_t lba = tracks.front().pregap_stored ? -static_cast<std::int64_t>(tracks.front().pregap) : 0;
  for (const chd::Track& t : tracks) {
    if (t.number > 1 && !t.pregap_stored) lba += t.pregap;
    if (t.number == wanted.number) return lba;
    lba += std::int64_t{t.frames} + t.postgap;
  }
  return lba;
}

// Where the 2,048 bytes of user data lie in the data track's frames, from
// the track type and, for raw sectors, the mode byte of sector 16 (the
// volume descriptor) as the disc reader does for raw images.
Outcome place_user_data(ByteSource& frames, const chd::Track& track, std::uint64_t first_byte,
                        DataTrackLayout& layout) {
  switch (track.type) {
    case chd::TrackType::mode1:
    case chd::TrackType::mode2_form1:
      layout.data_offset = static_cast<std::size_t>(cd::user_data_offset(cd::user_data_size, 0));
      return {};
    case chd::TrackType::mode2:
    case chd::TrackType::mode2_form_mix:
      layout.data_offset = static_cast<std::size_t>(cd::user_data_offset(cd::mode2_sector_size, 0));
      return {};
    case chd::TrackType::mode1_raw:
    case chd::TrackType::mode2_raw: break;
    default:
      return Outcome::failure("its data track " + std::to_string(track.number) + " is " + track.type_name +
                              ", which holds no 2,048-byte sectors");
  }
  layout.mode = track.type == chd::TrackType::mode1_raw ? 1 : 2;
  std::uint8_t head[cd::mode2_data_offset];
  const std::uint64_t descriptor = first_byte + 16ull * chd::frame_bytes;
  if (layout.sectors > 16 && frames.read(descriptor, head, sizeof head) && cd::data_mode(head))
    layout.mode = cd::data_mode(head);
  layout.data_offset = static_cast<std::size_t>(cd::user_data_offset(layout.sector_size, layout.mode));
  return {};
}

// The failures of this file name the CHD image as such.
Outcome chd_failure(const std::string& why) { return Outcome::failure("CHD image: " + why); }

}  // namespace

Outcome open_chd_data(const std::string& path, int jobs, ChdData& data) {
  std::unique_ptr<chd::Image> opened;
  if (Outcome open = chd::Image::open(path, opened); !open.ok()) return chd_failure(open.message);
  std::shared_ptr<chd::Image> image = std::move(opened);
  const chd::Track& track = *image->data_track();
  const std::uint32_t pregap = track.pregap_stored ? track.pregap : 0;
  DataTrackLayout layout;
  layout.file = path;
  layout.sector_size = chd::frame_bytes;
  layout.first_byte = (track.first_frame + pregap) * chd::frame_bytes;
  const std::int64_t lba = first_stored_lba(image->tracks(), track) + pregap;
  layout.first_lba = static_cast<std::uint32_t>(std::clamp<std::int64_t>(lba, 0, UINT32_MAX / 2));
  layout.sectors = track.frames - pregap;
  layout.track = track.number;

  auto frames = std::make_unique<FrameSource>(image, thread_count(jobs));
  if (Outcome placed = place_user_data(*frames, track, layout.first_byte, layout); !placed.ok())
    return chd_failure(placed.message);
  // Decompress ahead within the data track only.
  const std::uint32_t hunk_bytes = image->header().hunk_bytes;
  const std::uint64_t track_end = layout.first_byte + std::uint64_t{layout.sectors} * chd::frame_bytes;
  frames->cache().set_read_ahead(static_cast<std::uint32_t>(layout.first_byte / hunk_bytes),
                                 static_cast<std::uint32_t>((track_end - 1) / hunk_bytes));

  FrameSource* source = frames.get();
  data.watch_extent = [source, image, layout, hunk_bytes](std::uint32_t first_lba, std::uint32_t size) {
    if (first_lba < layout.first_lba) return chd_failure("the file lies before the data track");
    const std::uint64_t sectors = std::max<std::uint64_t>(1, sectors_for(size));
    const std::uint64_t begin = layout.first_byte + std::uint64_t{first_lba - layout.first_lba} * chd::frame_bytes;
    const std::uint64_t end = begin + sectors * chd::frame_bytes;
    const auto first = static_cast<std::uint32_t>(begin / hunk_bytes);
    const auto last = static_cast<std::uint32_t>((end - 1) / hunk_bytes);
    if (Outcome usable = image->check_codecs(first, last); !usable.ok()) return chd_failure(usable.message);
    source->cache().set_read_ahead(first, last);
    source->watch(first, last);
    return Outcome{};
  };
  data.check_extent = [source, image] {
    Outcome sound = source->check_watched();
    // A map without codecs holds no CRC: the hunks read as they stand, and
    // the header's SHA-1 of the whole data, when it records one, is the
    // only check there is. It needs every hunk, those no read reached too,
    // before anything made from them is kept.
    if (sound.ok() && !image->header().compressed()) sound = image->check_data_sha1();
    return sound.ok() ? sound : chd_failure(sound.message);
  };
  data.last_read = [failure = source->last_failure()] {
    return failure->ok() ? Outcome{} : chd_failure(failure->message);
  };
  data.frames = std::move(frames);
  data.layout = layout;
  return {};
}
