/*
 * Finds where the data track of a disc image lies and reads user data out of it by disc sector.
 * The place comes either from probing a bare image for a volume descriptor or from a cue sheet
 * with the files it names; both fill a DataTrackLayout. A DiscReader built from that layout turns
 * a sector number and a byte offset into a file position and strips what surrounds the user data
 * in larger sectors. It keeps the last run of sectors it loaded, and all extent sources opened on
 * one reader share that run. An extent source offers one stretch of the disc as a ByteSource and
 * bounds each read to it.
 */
#include "disc/disc_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "disc/cd_sector.h"
#include "disc/cue_sheet.h"
#include "files/input_file.h"
#include "common/paths.h"
#include "platform/unicode.h"
#include "common/text.h"

namespace fs = std::filesystem;

namespace {

// ISO 9660 leaves sectors 0 to 15 to the system and starts its volume descriptors at 16. With
// sectors of 2048 bytes that is byte 32768, with 2352 it is byte 37632.
constexpr std::uint32_t descriptor_sector = 16;

bool read_at(ByteSource& file, std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  return file.read(offset, into, count);
}

// For raw sectors: the mode byte of the sector stored at `sector_start`, 1
// or 2, or 0 when it has no sync pattern or another mode.
int raw_mode(ByteSource& file, std::uint64_t sector_start) {
  std::uint8_t head[cd::mode2_data_offset];
  // A failed read counts as mode 0, so a file too short for the sector looks the same as one
  // without a sync pattern.
  return read_at(file, sector_start, head, sizeof head) ? cd::data_mode(head) : 0;
}

// Where the user data lies in a sector of a size and mode that has it.
std::size_t data_offset(std::size_t sector_size, int mode) {
  return static_cast<std::size_t>(cd::user_data_offset(sector_size, mode));
}

bool descriptor_at(ByteSource& file, std::uint64_t offset) {
  std::uint8_t d[8];
  return read_at(file, offset, d, sizeof d) && is_volume_descriptor(d);
}

// An errno of 0 means the system reported no error, so the read simply ran out of file.
std::string system_reason(int e) { return e ? std::strerror(e) : "unexpected end of file"; }

// The file a cue sheet names, relative to the cue's folder: as written,
// then with '\' read as '/', then its name matched without case in its
// folder (a cue written on a system that ignores case).
fs::path resolve_cue_file(const fs::path& folder, const std::string& written) {
  std::error_code ec;
  const std::string name = name_from_written_text(written);
  fs::path direct = fs_path(name).is_absolute() ? fs_path(name) : folder / fs_path(name);
  // With `ec` given, exists() does not throw; a path that cannot be looked up counts as missing
  // and the next form is tried. A file that really has '\' in its name is found here, before the
  // slashes are changed.
  if (fs::exists(direct, ec)) return direct;
  std::string slashed = name;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  fs::path candidate = fs_path(slashed).is_absolute() ? fs_path(slashed) : folder / fs_path(slashed);
  if (fs::exists(candidate, ec)) return candidate;
  // A cue path without a folder leaves a bare name with an empty parent, which could not be
  // listed. Only the last part of the path is matched without case; the folders before it must be
  // spelled right.
  const fs::path parent = candidate.parent_path().empty() ? fs::path(".") : candidate.parent_path();
  const std::string wanted = path_text(candidate.filename());
  std::vector<std::string> names;
  if (list_folder(path_text(parent), names))
    for (const std::string& in_folder : names)
      if (ascii_lower(in_folder) == ascii_lower(wanted)) return parent / fs_path(in_folder);
  // Nothing matched: the path as written goes back, and opening it gives the caller the error to
  // report.
  return direct;
}

Outcome read_text_file(const std::string& path, std::string& text) {
  if (Outcome plain = check_plain_file(path); !plain.ok()) return plain;
  std::unique_ptr<ByteSource> f = open_file_source(path);
  if (!f) return Outcome::failure("cannot open " + quote_path(path) + ": " + system_reason(errno));
  const long long length = f->length();
  // Checked before `text` is resized, so a disc image passed by mistake is refused before memory
  // is taken for it.
  if (length < 0 || static_cast<unsigned long long>(length) > max_cue_bytes)
    return Outcome::failure(quote_path(path) + " is no cue sheet: " +
                            (length < 0 ? "its size is unknown"
                                        : grouped(static_cast<std::uint64_t>(length)) + " bytes"));
  text.resize(static_cast<std::size_t>(length));
  if (!f->read(0, reinterpret_cast<std::uint8_t*>(text.data()), text.size()))
    return Outcome::failure("cannot read " + quote_path(path) + ": " + system_reason(errno));
  return {};
}

// Where a frame of a file lies in bytes: the file's tracks, each with its
// own sector size from its first index on (the first track's size before).
std::uint64_t byte_of_frame(const CueSheet& sheet, std::size_t file, std::uint32_t frame) {
  // With track 1 at frame 0 in 2352-byte sectors and track 2 from frame 100 in 2048-byte ones,
  // frame 110 lies at 100 * 2352 + 10 * 2048 = 255680.
  std::uint64_t at = 0;
  std::uint32_t from = 0;
  std::size_t size = 0;
  for (const CueTrack& t : sheet.tracks) {
    if (t.file != file) continue;
    if (size == 0) size = t.sector_size;  // before the first track's first index
    // Stopping here relies on first frames rising within a file, as the parser ensures.
    if (t.first_frame() > frame) break;
    // Widened before the multiplication, since a 32-bit product would wrap for files above 4 GiB.
    at += std::uint64_t{t.first_frame() - from} * size;
    from = t.first_frame();
    size = t.sector_size;
  }
  return at + std::uint64_t{frame - from} * (size ? size : 2352);
}

// The frames a file of `bytes` bytes holds, by the sector sizes of its tracks.
std::uint64_t frames_of_file(const CueSheet& sheet, std::size_t file, std::uint64_t bytes) {
  const CueTrack* last = nullptr;
  for (const CueTrack& t : sheet.tracks)
    if (t.file == file) last = &t;
  if (!last) return 0;
  const std::uint64_t start = byte_of_frame(sheet, file, last->first_frame());
  // The division drops a partial sector at the end. If the last track starts at frame 100, byte
  // 235200, and the file has 471400 bytes, 236200 / 2352 gives 100 more, so 200 in all. A file
  // that ends before its last track still counts the frames up to that track.
  return last->first_frame() + (bytes > start ? (bytes - start) / last->sector_size : 0);
}

std::string at_line(const std::string& cue, int line) { return cue + ":" + std::to_string(line) + ": "; }

}  // namespace

Outcome detect_image_layout(ByteSource& file, const std::string& path, DataTrackLayout& layout) {
  const long long length = file.length();
  if (length < 0) return Outcome::failure("its size is unknown");
  const std::uint64_t size = static_cast<std::uint64_t>(length);
  layout = DataTrackLayout{};
  layout.file = path;
  // Raw sectors carry a sync pattern that can be checked, so these sizes are tried first. Both the
  // pattern and a descriptor behind it are needed for a match.
  for (std::size_t sector_size : {cd::raw_sector_size, cd::raw_subchannel_sector_size}) {
    const std::uint64_t at = descriptor_sector * sector_size;
    // Sector 16 must lie wholly in the file; a smaller image may still fit a smaller sector size.
    if (at + sector_size > size) continue;
    const int mode = raw_mode(file, at);
    if (mode && descriptor_at(file, at + data_offset(sector_size, mode))) {
      layout.sector_size = sector_size;
      layout.data_offset = data_offset(sector_size, mode);
      layout.mode = mode;
      layout.sectors = static_cast<std::uint32_t>(std::min<std::uint64_t>(size / sector_size, UINT32_MAX));
      return {};
    }
  }
  // These sectors have no sync header to read a mode from, so the descriptor alone decides and
  // layout.mode keeps its default.
  for (std::size_t sector_size : {cd::mode2_sector_size, cd::user_data_size}) {
    const std::size_t offset = data_offset(sector_size, 0);
    const std::uint64_t at = descriptor_sector * sector_size + offset;
    if (at + cd::user_data_size > size) continue;
    if (descriptor_at(file, at)) {
      layout.sector_size = sector_size;
      layout.data_offset = offset;
      layout.sectors = static_cast<std::uint32_t>(std::min<std::uint64_t>(size / sector_size, UINT32_MAX));
      return {};
    }
  }
  return Outcome::failure("no ISO 9660 volume descriptor at sector 16");
}

bool is_chd_file(const std::string& path) {
  std::unique_ptr<ByteSource> file = open_file_source(path);
  std::uint8_t first[sizeof chd_signature];
  // A file that cannot be opened or is shorter than the signature is just no CHD; no error is
  // reported.
  return file && file->read(0, first, sizeof first) && has_chd_signature(first);
}

Outcome cue_image_layout(const std::string& cue_path, DataTrackLayout& layout) {
  std::string text;
  if (Outcome read = read_text_file(cue_path, text); !read.ok()) return read;
  CueSheet sheet;
  if (Outcome parsed = parse_cue_sheet(text, cue_path, sheet); !parsed.ok()) return parsed;

  const CueTrack* data = nullptr;
  for (const CueTrack& t : sheet.tracks)
    if (t.data()) {
      // The first data track is the one used; later ones are ignored.
      data = &t;
      break;
    }
  if (!data) return Outcome::failure(quote_path(cue_path) + " has no data track: every track is AUDIO");

  // The disc's timeline: the files one after the other; the gaps that no
  // file stores (PREGAP, POSTGAP) are added track by track below.
  const fs::path folder = fs_path(cue_path).parent_path();
  std::vector<std::uint64_t> file_start(sheet.files.size(), 0);
  std::unique_ptr<ByteSource> data_file;
  std::uint64_t data_file_bytes = 0;
  std::uint64_t timeline = 0;
  // Files after the data track's do not affect its place. They are not opened, so they may be
  // missing, and their file_start stays 0 and is not used.
  for (std::size_t f = 0; f <= data->file; ++f) {
    file_start[f] = timeline;
    const CueFile& cf = sheet.files[f];
    bool has_tracks = false;
    for (const CueTrack& t : sheet.tracks) has_tracks |= t.file == f;
    // A file without tracks adds nothing to the timeline and need not exist.
    if (!has_tracks) continue;
    // Only a file before the data track's can get here, since the parser refuses a data track in
    // an audio file.
    if (cf.type == CueFileType::audio_file)
      return Outcome::failure(at_line(cue_path, cf.line) + "cannot place data track " + std::to_string(data->number) +
                              " behind " + quote_path(cf.name) + ", an audio file of unknown length");
    const fs::path resolved = resolve_cue_file(folder, cf.name);
    if (const std::string kind = unplain_kind(path_text(resolved)); !kind.empty())
      return Outcome::failure(at_line(cue_path, cf.line) + quote_path(cf.name) + ": " + kind + ", not a file");
    std::unique_ptr<ByteSource> opened = open_file_source(path_text(resolved));
    if (!opened)
      return Outcome::failure(at_line(cue_path, cf.line) + "cannot open " + quote_path(cf.name) + ": " +
                              system_reason(errno));
    std::error_code ec;
    // Some systems let a folder be opened for reading, so a successful open does not prove this is
    // a file.
    if (fs::is_directory(resolved, ec))
      return Outcome::failure(at_line(cue_path, cf.line) + "cannot open " + quote_path(cf.name) + ": " +
                              std::strerror(EISDIR));
    const long long bytes = opened->length();
    if (bytes < 0)
      return Outcome::failure(at_line(cue_path, cf.line) + "cannot read " + quote_path(cf.name) +
                              ": its size is unknown");
    timeline += frames_of_file(sheet, f, static_cast<std::uint64_t>(bytes));
    // Only this file stays open, for the mode probe below; the others were needed for their length
    // and close at the end of each pass.
    if (f == data->file) {
      data_file = std::move(opened);
      data_file_bytes = static_cast<std::uint64_t>(bytes);
      layout.file = path_text(resolved);
    }
  }

  // A track's first sector on the disc: its file's start, its INDEX 01, and
  // the pregaps of the tracks up to it; track 1's INDEX 01 is sector 0.
  auto disc_frame = [&](const CueTrack& track) {
    // A track's own pregap comes before its INDEX 01 and counts; its own postgap comes after and
    // does not.
    std::uint64_t gaps = 0;
    for (const CueTrack& t : sheet.tracks) {
      if (t.number > track.number) break;
      gaps += t.pregap;
      if (t.number < track.number) gaps += t.postgap;
    }
    return file_start[track.file] + track.start_frame() + gaps;
  };
  // If track 1 fills a file of 1000 frames and track 2, the data track, has PREGAP 00:02:00 and
  // INDEX 01 at 0 in the next file, this is 1000 + 150 - 0 = 1150. Track 1's own pregap is in both
  // sums and cancels out.
  const std::uint64_t first = disc_frame(*data) - disc_frame(sheet.tracks.front());

  // The track runs to the next track of its file, or to the file's end.
  std::uint64_t end_frame = frames_of_file(sheet, data->file, data_file_bytes);
  for (const CueTrack& t : sheet.tracks)
    if (t.number > data->number && t.file == data->file) {
      // The next track's first index, not its INDEX 01: a pregap stored in the file belongs to
      // that track.
      end_frame = t.first_frame();
      break;
    }
  layout.first_byte = byte_of_frame(sheet, data->file, data->start_frame());
  layout.sector_size = data->sector_size;
  // Half the 32-bit range for the start and for the length below, so that their sum still fits in
  // 32 bits.
  layout.first_lba = static_cast<std::uint32_t>(std::min<std::uint64_t>(first, UINT32_MAX / 2));
  layout.sectors = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(end_frame > data->start_frame() ? end_frame - data->start_frame() : 0, UINT32_MAX / 2));
  layout.track = data->number;
  if (data->sector_size == cd::raw_sector_size || data->sector_size == cd::raw_subchannel_sector_size) {
    // The sector's own header wins over the cue sheet's word. The word decides only when sector 16
    // of the track cannot be read or shows no mode.
    const int mode = raw_mode(*data_file, layout.first_byte + std::uint64_t{descriptor_sector} * data->sector_size);
    layout.mode = mode ? mode : data->mode == TrackMode::mode1 ? 1 : 2;
  }
  // Must follow the mode probe, since the offset in a raw sector depends on the mode.
  layout.data_offset = data_offset(data->sector_size, layout.mode);
  return {};
}

DiscReader::DiscReader(std::unique_ptr<ByteSource> file, const DataTrackLayout& layout)
    : file_(std::move(file)), layout_(layout) {}

bool DiscReader::read_sector(std::uint32_t lba, std::uint8_t* into) { return read_user_data(lba, 0, into, cd::user_data_size); }

bool DiscReader::load_run(std::uint32_t index, std::uint32_t wanted, std::uint32_t stop_index) {
  // Small requests are raised to min_run_sectors, so that reads of neighbouring sectors find them
  // loaded, and large ones cut to max_run_sectors. The caller must pass an `index` below
  // `stop_index`, or the subtraction wraps.
  const std::uint32_t count = std::min(std::max(min_run_sectors, std::min(wanted, max_run_sectors)), stop_index - index);
  // Cleared before the read: a failed one may have overwritten part of the buffer, and the old run
  // must not be served from it.
  run_count_ = 0;
  // The buffer only grows, so later runs reuse its memory.
  if (run_.size() < std::size_t{count} * layout_.sector_size) run_.resize(std::size_t{count} * layout_.sector_size);
  if (!file_->read(layout_.first_byte + std::uint64_t{index} * layout_.sector_size, run_.data(),
                   std::size_t{count} * layout_.sector_size))
    return false;
  run_first_ = index;
  run_count_ = count;
  return true;
}

bool DiscReader::read_user_data(std::uint32_t lba, std::size_t skip, std::uint8_t* into, std::size_t count,
                                std::uint32_t stop) {
  // Lets the caller tell a refusal by the bounds, which leaves errno at 0, from a system error.
  errno = 0;
  if (count == 0) return true;
  // Bounds first: every sector the read touches lies in the track, and
  // before `stop`.
  if (lba < layout_.first_lba) return false;
  // `skip` may pass whole sectors. With 2048 bytes of user data, a skip of 5000 moves on 2 sectors
  // and leaves 904; a count of 2000 from there ends in the next sector, so `last` is index + 1.
  const std::uint64_t index = lba - layout_.first_lba + skip / cd::user_data_size;
  skip %= cd::user_data_size;
  const std::uint64_t last = index + (skip + count - 1) / cd::user_data_size;
  std::uint64_t stop_index = layout_.sectors;
  // `stop` is a disc sector, the first one not to be read, and 0 means the track's end. A stop at
  // or before the track's start leaves nothing to read.
  if (stop != 0) stop_index = std::min<std::uint64_t>(stop_index, stop > layout_.first_lba ? stop - layout_.first_lba : 0);
  if (last >= stop_index) return false;

  // Sectors of user data alone lie back to back, so one read covers the range without the run
  // buffer.
  if (layout_.sector_size == cd::user_data_size)
    return file_->read(layout_.first_byte + index * cd::user_data_size + skip, into, count);

  std::uint32_t i = static_cast<std::uint32_t>(index);
  while (count > 0) {
    // The run may come from an earlier call. A sector outside it, on either side, replaces the
    // whole run.
    if (i < run_first_ || i >= run_first_ + run_count_) {
      if (!load_run(i, static_cast<std::uint32_t>(last - i + 1), static_cast<std::uint32_t>(stop_index))) return false;
    }
    const std::uint8_t* sector = run_.data() + std::size_t{i - run_first_} * layout_.sector_size;
    // Only the first piece starts inside a sector. For a skip of 904 and a count of 2000 the
    // pieces are 1144 and 856 bytes. If a later run fails to load, `into` already holds the
    // earlier pieces.
    const std::size_t n = std::min(count, cd::user_data_size - skip);
    std::memcpy(into, sector + layout_.data_offset + skip, n);
    into += n;
    count -= n;
    skip = 0;
    ++i;
  }
  return true;
}

namespace {

class ExtentSource : public ByteSource {
 public:
  // `lba` is a sector of the disc, not of the track. The shared pointer keeps the reader open as
  // long as any extent source uses it.
  ExtentSource(std::shared_ptr<DiscReader> disc, std::uint32_t lba, std::uint32_t size)
      : disc_(std::move(disc)), lba_(lba), size_(size),
        stop_(static_cast<std::uint32_t>(std::min<std::uint64_t>(lba + sectors_for(size), UINT32_MAX))) {}

  // Never past the file's recorded size, and never reading ahead past its
  // last sector.
  bool read(std::uint64_t offset, std::uint8_t* into, std::size_t count) override {
    errno = 0;
    // The order matters: once offset <= size_ holds, the subtraction cannot wrap, whereas offset +
    // count could. For a size of 5000 and offset 4000, a count of 1000 passes and 1001 is refused.
    if (offset > size_ || count > size_ - offset) return false;
    return disc_->read_user_data(lba_, static_cast<std::size_t>(offset), into, count, stop_);
  }
  long long length() const override { return size_; }

 private:
  std::shared_ptr<DiscReader> disc_;
  std::uint32_t lba_, size_, stop_;
};

}  // namespace

std::unique_ptr<ByteSource> open_extent_source(std::shared_ptr<DiscReader> disc, std::uint32_t lba, std::uint32_t size) {
  return std::make_unique<ExtentSource>(std::move(disc), lba, size);
}
