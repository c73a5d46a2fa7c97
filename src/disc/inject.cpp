#include "disc/inject.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "disc/cd_sector.h"
#include "disc/cue_sheet.h"
#include "disc/disc_reader.h"
#include "disc/iso9660.h"
#include "files/input_file.h"
#include "files/out_file.h"
#include "files/temporary.h"
#include "patch/vcdiff.h"
#include "common/paths.h"
#include "common/text.h"
#include "platform/unicode.h"

namespace {

namespace fs = std::filesystem;

constexpr std::uint8_t submode_eor = 0x01;
constexpr std::uint8_t submode_data = 0x08;
constexpr std::uint8_t submode_eof = 0x80;


bool is_chd(const std::string& path) {
  return ascii_lower(path_text(fs_path(path).extension())) == ".chd" || is_chd_file(path);
}

// Where the pass writes the new data file: the file itself, or a VCDIFF
// patch that makes it from the old one. The pass tells it, in order, what
// the new file holds: runs of the old file's bytes, and new bytes. Either
// way the same pass decides every byte, so a patch gives exactly the file
// that -o writes.
class Target {
 public:
  virtual ~Target() = default;
  // The next `count` bytes are the old file's from `old_offset`.
  virtual bool copy(std::uint64_t old_offset, std::uint64_t count) = 0;
  // The next `count` bytes are these.
  virtual bool put(const std::uint8_t* bytes, std::size_t count) = 0;
  // After the last bytes: the output closed, whole.
  virtual bool finish() = 0;
  // Why a step failed, for "cannot write 'x' (...)".
  virtual std::string reason() const = 0;
};

// The new file itself, its unchanged runs read from the old one.
class FileTarget final : public Target {
 public:
  FileTarget(ByteSource& old, OutFile& out) : old_(old), out_(out) {}

  bool copy(std::uint64_t old_offset, std::uint64_t count) override {
    buffer_.resize(std::size_t{1} << 20);
    while (count > 0) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), count));
      if (!old_.read(old_offset, buffer_.data(), n)) return failed(errno);
      if (!put(buffer_.data(), n)) return false;
      old_offset += n;
      count -= n;
    }
    return true;
  }
  bool put(const std::uint8_t* bytes, std::size_t count) override {
    out_write(out_, bytes, count);
    return out_.error_number == 0;
  }
  bool finish() override { return out_close(out_); }
  std::string reason() const override {
    return std::strerror(out_.error_number ? out_.error_number : read_error_ ? read_error_ : EIO);
  }

 private:
  bool failed(int e) {
    read_error_ = e ? e : EIO;
    return false;
  }
  ByteSource& old_;
  OutFile& out_;
  int read_error_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// A patch (patch/vcdiff.h): the unchanged runs as copies from the old
// file, the rebuilt sectors as new bytes.
class PatchTarget final : public Target {
 public:
  PatchTarget(ByteSource& old, OutFile& out, VcdiffOptions options) : out_(out), writer_(old, out, options) {}

  bool copy(std::uint64_t old_offset, std::uint64_t count) override { return took(writer_.copy(old_offset, count)); }
  bool put(const std::uint8_t* bytes, std::size_t count) override { return took(writer_.add(bytes, count)); }
  bool finish() override { return took(writer_.finish()) && out_close(out_); }
  std::string reason() const override {
    if (!failure_.message.empty()) return failure_.message;
    return std::strerror(out_.error_number ? out_.error_number : EIO);
  }

 private:
  bool took(Outcome outcome) {
    if (!outcome.ok() && failure_.message.empty()) failure_ = std::move(outcome);
    return failure_.message.empty();
  }
  OutFile& out_;
  VcdiffWriter writer_;
  Outcome failure_;
};

// The new data file, written in one pass: the old file's bytes as they
// are, but for the sectors that change, built anew as the pass reaches
// them (in the order of their sectors).
class ImageWriter {
 public:
  ImageWriter(ByteSource& old, Target& target, const DataTrackLayout& layout)
      : old_(old), target_(target), layout_(layout) {}

  std::uint64_t where(std::uint32_t lba) const {
    return layout_.first_byte + std::uint64_t{lba - layout_.first_lba} * layout_.sector_size;
  }

  // Reads sector `lba` as the old image stores it.
  bool read(std::uint32_t lba, std::vector<std::uint8_t>& stored) {
    stored.assign(layout_.sector_size, 0);
    return old_.read(where(lba), stored.data(), stored.size());
  }

  // Rewrites sector `lba` with `data` (2048 bytes). `subheader`: Mode 2
  // only. A sector that comes out as the old image holds it stays part of
  // the run of old bytes around it: a patch then carries only the sectors
  // that changed.
  bool write(std::uint32_t lba, const std::uint8_t* data, const std::uint8_t subheader[4]) {
    const std::size_t n = build(lba, data, subheader);
    if (!read(lba, stored_)) return false;
    if (std::memcmp(built_, stored_.data(), n) == 0) return true;
    if (!copy_to(where(lba)) || !target_.put(built_, n)) return false;
    old_at_ += n;  // 2448: the old subchannel follows, copied as it is
    return true;
  }

  // Puts a new sector `lba` where the old image's byte `old_offset` stood,
  // before it; a 2448-byte sector takes `subchannel`.
  bool insert(std::uint64_t old_offset, std::uint32_t lba, const std::uint8_t* data, const std::uint8_t subheader[4],
              const std::uint8_t subchannel[cd::subchannel_size]) {
    const std::size_t n = build(lba, data, subheader);
    if (!copy_to(old_offset) || !target_.put(built_, n)) return false;
    return layout_.sector_size != cd::raw_subchannel_sector_size || target_.put(subchannel, cd::subchannel_size);
  }

  // Copies the rest of the old image.
  bool finish() {
    const long long length = old_.length();
    return length >= 0 && copy_to(static_cast<std::uint64_t>(length));
  }

  bool mode2() const { return layout_.sector_size == cd::mode2_sector_size || layout_.mode == 2; }

  // The subheader a stored sector holds (zero for an .iso or Mode 1).
  void subheader_of(const std::vector<std::uint8_t>& stored, std::uint8_t out[4]) const {
    std::memset(out, 0, 4);
    if (!mode2()) return;
    const std::size_t at = layout_.sector_size == cd::mode2_sector_size ? 0 : cd::subheader_offset;
    std::memcpy(out, stored.data() + at, 4);
  }

  // The user data of a stored sector.
  const std::uint8_t* data_of(const std::vector<std::uint8_t>& stored) const { return stored.data() + layout_.data_offset; }

 private:
  // Builds sector `lba` of `data` in built_ as the image stores it, but
  // for the subchannel of a 2448-byte sector; returns its size.
  std::size_t build(std::uint32_t lba, const std::uint8_t* data, const std::uint8_t subheader[4]) {
    std::uint8_t* raw = built_;
    switch (layout_.sector_size) {
      case cd::user_data_size:
        std::memcpy(built_, data, cd::user_data_size);
        return cd::user_data_size;
      case cd::mode2_sector_size:
        cd::build_mode2_form1_sector(raw, lba, subheader, data);
        std::memmove(built_, raw + cd::subheader_offset, cd::mode2_sector_size);
        return cd::mode2_sector_size;
      default:
        if (mode2()) cd::build_mode2_form1_sector(raw, lba, subheader, data);
        else cd::build_mode1_sector(raw, lba, data);
        return cd::raw_sector_size;
    }
  }

  // The old image's bytes from where the pass stands up to `offset`.
  bool copy_to(std::uint64_t offset) {
    if (offset < old_at_) return false;
    if (offset > old_at_ && !target_.copy(old_at_, offset - old_at_)) return false;
    old_at_ = offset;
    return true;
  }

  ByteSource& old_;
  Target& target_;
  const DataTrackLayout& layout_;
  std::uint64_t old_at_ = 0;  // the old image's bytes the pass has passed
  std::uint8_t built_[cd::raw_sector_size];
  std::vector<std::uint8_t> stored_;
};

Outcome find_file(DiscReader& disc, const DataTrackLayout& layout, const std::string& inside_path, IsoEntry& entry,
                  IsoSearch& found) {
  if (Outcome searched = inside_path.empty() ? search_iso(disc, layout.first_lba, "MJ.BND", "", found)
                                             : search_iso_by_whole_path(disc, layout.first_lba, inside_path, found);
      !searched.ok())
    return searched;
  const std::vector<IsoEntry>& hits = found.matches;
  if (hits.empty())
    return Outcome::failure("no " + quote_path(inside_path.empty() ? "MJ.BND" : inside_path) + " in the image");
  if (hits.size() > 1)
    return Outcome::failure(std::to_string(hits.size()) + " files named MJ.BND in the image; choose one with --path");
  entry = hits.front();
  if (entry.interleaved)
    return Outcome::failure(quote_path(entry.path) + " is stored interleaved; it cannot be rewritten in place");
  return {};
}

// A cue sheet's text and what it says, read as the disc reader reads it.
Outcome read_cue(const std::string& path, std::string& text, CueSheet& sheet) {
  std::vector<std::uint8_t> bytes;
  bool larger = false;
  if (Outcome read = read_plain_file(path, max_cue_bytes, bytes, larger); !read.ok()) return read;
  text.assign(bytes.begin(), bytes.end());
  return parse_cue_sheet(text, path, sheet);
}

// A frame count as a cue sheet writes it: mm:ss:ff.
std::string cue_time(std::uint32_t frames) {
  const auto two = [](std::uint32_t v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
  return two(frames / (cd::frames_per_second * 60)) + ":" + two(frames / cd::frames_per_second % 60) + ":" +
         two(frames % cd::frames_per_second);
}

// What the new cue sheet changes of the old one.
struct CueChange {
  std::string new_cue;    // where it goes, to name the other files from; empty: their names as written
  std::string old_data;   // the data track's file
  std::string data_name;  // what the data track's FILE line names; empty: as written
  int data_track = 0;
  std::uint32_t moved = 0;  // frames that the tracks behind the data track in its file move back by
};

// The old cue sheet with the changes: FILE names, and the INDEX times of
// the tracks that move; every other byte as it was.
Outcome rewrite_cue(const std::string& old_cue, const CueChange& change, std::string& text) {
  std::string in;
  CueSheet sheet;
  if (Outcome read = read_cue(old_cue, in, sheet); !read.ok()) return read;
  const fs::path old_dir = fs_path(old_cue).parent_path();
  struct Replaced {
    std::size_t at, bytes;
    std::string with;
  };
  std::vector<Replaced> replaced;
  std::size_t data_file = sheet.files.size();
  for (std::size_t f = 0; f < sheet.files.size(); ++f) {
    const CueFile& file = sheet.files[f];
    const fs::path named = old_dir / fs_path(name_from_written_text(file.name));
    std::error_code ec;
    const bool data = fs::equivalent(named, fs_path(change.old_data), ec);
    if (data) data_file = f;
    std::string name;
    if (data && !change.data_name.empty()) {
      name = change.data_name;
    } else if (!data && !change.new_cue.empty()) {
      name = generic_path_text(fs::relative(fs::absolute(named), fs::absolute(fs_path(change.new_cue)).parent_path(), ec));
      if (ec || name.empty()) name = path_text(fs::absolute(named));
    } else {
      continue;
    }
    replaced.push_back({file.name_at, file.name_bytes, "\"" + name + "\""});
  }
  if (change.moved > 0)
    for (const CueTrack& t : sheet.tracks)
      if (t.number > change.data_track && t.file == data_file)
        for (const CueIndex& x : t.indexes) replaced.push_back({x.time_at, x.time_bytes, cue_time(x.frame + change.moved)});
  std::sort(replaced.begin(), replaced.end(), [](const Replaced& a, const Replaced& b) { return a.at < b.at; });
  std::size_t copied = 0;
  for (const Replaced& r : replaced) {
    text += in.substr(copied, r.at - copied) + r.with;
    copied = r.at + r.bytes;
  }
  text += in.substr(copied);
  return {};
}

// What a file that an existing one replaces takes from it: its mode, and,
// where the user may set them, its owner and group.
struct Kept {
  bool exists = false;
  fs::perms mode = fs::perms::none;
#ifndef _WIN32
  uid_t owner = 0;
  gid_t group = 0;
#endif
};

Kept what_to_keep(const std::string& path) {
  Kept kept;
#ifdef _WIN32
  std::error_code ec;
  const fs::file_status status = fs::status(fs_path(path), ec);
  kept.exists = !ec && fs::exists(status);
  kept.mode = status.permissions();
#else
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return kept;
  kept.exists = true;
  kept.mode = static_cast<fs::perms>(st.st_mode & 07777);
  kept.owner = st.st_uid;
  kept.group = st.st_gid;
#endif
  return kept;
}

void keep(const std::string& path, const Kept& kept) {
  if (!kept.exists) return;
#ifndef _WIN32
  // A normal user may not give a file away: the new file is then the user's.
  const bool owned = ::chown(path.c_str(), kept.owner, kept.group) == 0;
  (void)owned;
#endif
  std::error_code ec;
  fs::permissions(fs_path(path), kept.mode, fs::perm_options::replace, ec);
}

// Whether the user may write the file at `path` (which exists): renaming a
// new file over it needs only the folder, so a read-only image would
// otherwise be replaced all the same.
bool may_write(const std::string& path) {
#ifdef _WIN32
  return _access(path.c_str(), 2) == 0;
#else
  return access(path.c_str(), W_OK) == 0;
#endif
}

// Where the archive goes: in the old file's extent, or, relocated, in new
// sectors after the data track's last one.
struct Placement {
  std::uint32_t sector = 0;  // the archive's first sector
  bool relocated = false;
  // Relocated: the volume descriptors (primary, supplementary) whose volume
  // space size becomes `volume_space`.
  std::vector<std::uint32_t> descriptors;
  std::uint32_t volume_space = 0;
  unsigned track = 1;  // the data track's number, for the new sectors' Q subchannel
};

// The most sectors a raw image can address: a sector header's address runs
// to 99:59:74.
constexpr std::uint32_t last_addressable_lba = 100 * 60 * 75 - 1 - cd::lead_in_frames;

// The subchannel of new 2448-byte sectors, after the track's last stored
// sector: its form, and its Q's control and ADR byte, where that sector's
// Q (of either form) has a good CRC; else the form the disc carries
// (interleaved) and a data track's 0x41.
struct SubchannelStyle {
  cd::SubchannelForm form = cd::SubchannelForm::interleaved;
  std::uint8_t control_adr = 0x41;
};

SubchannelStyle subchannel_style(const std::vector<std::uint8_t>& last_stored) {
  SubchannelStyle style;
  if (last_stored.size() != cd::raw_subchannel_sector_size) return style;
  for (const cd::SubchannelForm form : {cd::SubchannelForm::interleaved, cd::SubchannelForm::packed}) {
    std::uint8_t q[cd::q_size];
    cd::q_of_subchannel(last_stored.data() + cd::raw_sector_size, form, q);
    if ((q[0] & 0x0F) == 1 && cd::q_crc_ok(q)) {
      style.form = form;
      style.control_adr = q[0];
      return style;
    }
  }
  return style;
}

// Writes the new data file through `target`: the old one, `old`, with the
// archive at `place` and the records that point at it saying so: in the
// file's old sectors, or after the track's last one, each with the header
// of its own address, the mode and subheader of the file's own sectors
// (the last one's for sectors past them), the end flags on the last, and,
// in a 2448-byte image, a subchannel of its own (P zero, Q the position
// with its CRC, R to W zero); the old extent then stays as it was. Every
// directory record of the file (`views`) gets the new size, and the new
// extent when relocated (its extended attribute length then zero); the
// volume descriptors the new volume space size. False when a step fails
// (target.reason()).
bool write_image(ByteSource& old, Target& target, const DataTrackLayout& layout, const IsoEntry& entry,
                 const std::vector<IsoEntry>& views, const std::vector<std::uint8_t>& archive,
                 std::uint32_t new_sectors, const Placement& place) {
  ImageWriter writer(old, target, layout);
  const std::uint32_t old_sectors = static_cast<std::uint32_t>(sectors_for(entry.size));
  std::vector<std::uint8_t> stored;
  std::uint8_t last_old[4] = {0, 0, submode_data, 0};
  if (old_sectors > 0) {
    if (!writer.read(entry.sector + old_sectors - 1, stored)) return false;
    writer.subheader_of(stored, last_old);
  }
  // What changes in sectors that otherwise stay: the directory records (the
  // file's own, and those of its other views, Joliet's), the new size in
  // both byte orders and, relocated, the new extent; relocated, the volume
  // descriptors' volume space size.
  const auto both_orders = [](std::uint8_t* at, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) {
      at[b] = static_cast<std::uint8_t>(v >> (8 * b));
      at[7 - b] = static_cast<std::uint8_t>(v >> (8 * b));
    }
  };
  std::map<std::uint32_t, std::vector<std::function<void(std::uint8_t*)>>> edits;
  if (archive.size() != entry.size || place.relocated)
    for (const IsoEntry& v : views)
      edits[v.record_sector].push_back([&, byte = v.record_byte](std::uint8_t* data) {
        std::uint8_t* r = data + byte;
        both_orders(r + 10, static_cast<std::uint32_t>(archive.size()));
        if (!place.relocated) return;
        r[1] = 0;  // no extended attributes before the new extent
        both_orders(r + 2, place.sector);
      });
  for (const std::uint32_t lba : place.descriptors)
    edits[lba].push_back([&](std::uint8_t* data) { both_orders(data + 80, place.volume_space); });
  const auto edit = [&](std::uint32_t lba, std::uint8_t* data) {
    if (const auto it = edits.find(lba); it != edits.end())
      for (const auto& e : it->second) e(data);
  };
  // A sector that only an edit changes.
  const auto rewrite_edited = [&](std::uint32_t lba) {
    if (!writer.read(lba, stored)) return false;
    std::uint8_t data[cd::user_data_size];
    std::memcpy(data, writer.data_of(stored), cd::user_data_size);
    edit(lba, data);
    std::uint8_t subheader[4];
    writer.subheader_of(stored, subheader);
    return writer.write(lba, data, subheader);
  };
  auto next_edit = edits.begin();
  const auto edits_before = [&](std::uint64_t lba) {
    for (; next_edit != edits.end() && next_edit->first < lba; ++next_edit)
      if (!rewrite_edited(next_edit->first)) return false;
    return true;
  };
  // The subheader of the archive's sector `i`: the file's own sector's
  // (the old last one's past them), Form 1, the end flags on the last.
  const auto subheader_for = [&](std::uint32_t i, std::uint8_t subheader[4]) {
    if (i < old_sectors) {
      if (!writer.read(entry.sector + i, stored)) return false;
      writer.subheader_of(stored, subheader);
    } else {
      std::memcpy(subheader, last_old, 4);
    }
    subheader[2] = static_cast<std::uint8_t>((subheader[2] & ~cd::submode_form2) | submode_data);
    if (i + 1 == new_sectors) subheader[2] |= submode_eor | submode_eof;
    else if (i + 1 == old_sectors || i >= old_sectors) subheader[2] &= static_cast<std::uint8_t>(~(submode_eor | submode_eof));
    return true;
  };
  const auto archive_data = [&](std::uint32_t i, std::uint8_t* data) {
    const std::size_t at = std::size_t{i} * cd::user_data_size;
    std::memset(data, 0, cd::user_data_size);
    std::memcpy(data, archive.data() + at, std::min(cd::user_data_size, archive.size() - at));
  };

  if (!place.relocated) {
    const std::uint32_t sectors = std::max(new_sectors, old_sectors);
    for (std::uint32_t i = 0; i < sectors; ++i) {
      const std::uint32_t lba = entry.sector + i;
      if (!edits_before(lba)) return false;
      std::uint8_t subheader[4];
      if (!subheader_for(i, subheader)) return false;
      std::uint8_t data[cd::user_data_size] = {};
      bool rewrite = true;
      if (i >= new_sectors) {
        // A sector the shorter archive leaves behind: its data stays, only the end flags go.
        if (!writer.read(lba, stored)) return false;
        rewrite = i + 1 == old_sectors && writer.mode2();
        std::memcpy(data, writer.data_of(stored), cd::user_data_size);
      } else {
        archive_data(i, data);
      }
      if (next_edit != edits.end() && next_edit->first == lba) {
        // A directory record among the file's sectors (a crafted image).
        if (!rewrite) writer.subheader_of(stored, subheader);
        edit(lba, data);
        rewrite = true;
        ++next_edit;
      }
      if (rewrite && !writer.write(lba, data, subheader)) return false;
    }
  }
  if (!edits_before(std::uint64_t{UINT32_MAX} + 1)) return false;
  if (place.relocated) {
    // After the track's last stored sector, before whatever follows it in the file.
    const std::uint64_t at = writer.where(place.sector);
    SubchannelStyle style;
    if (layout.sector_size == cd::raw_subchannel_sector_size) {
      if (!writer.read(place.sector - 1, stored)) return false;
      style = subchannel_style(stored);
    }
    for (std::uint32_t i = 0; i < new_sectors; ++i) {
      std::uint8_t subheader[4], data[cd::user_data_size];
      if (!subheader_for(i, subheader)) return false;
      archive_data(i, data);
      const std::uint32_t lba = place.sector + i;
      std::uint8_t subchannel[cd::subchannel_size];
      std::uint8_t q[cd::q_size];
      cd::build_q_position(q, style.control_adr, place.track, 1, lba - layout.first_lba, lba);
      cd::build_subchannel(subchannel, style.form, q);
      if (!writer.insert(at, lba, data, subheader, subchannel)) return false;
    }
  }
  return writer.finish() && target.finish();
}

}  // namespace

std::string patched_file_name(const std::string& data_file) {
  return "patched" + path_text(fs_path(data_file).extension());
}

Outcome inject_archive(const InjectRequest& request, InjectReport& report) {
  if (Outcome plain = check_plain_file(request.image); !plain.ok()) return plain;
  if (is_chd(request.image))
    return Outcome::failure(quote_path(request.image) +
                            ": CHD images are read-only here; convert it to .cue/.bin (chdman extractcd) first");
  std::vector<std::uint8_t> archive;
  bool larger = false;
  if (Outcome read = read_plain_file(request.archive, request.largest_archive, archive, larger); !read.ok())
    return read;
  if (larger)
    return Outcome::failure(quote_path(request.archive) + " holds more than " + grouped(request.largest_archive) +
                            " bytes, the most an archive can (" + request.largest_archive_is + ")");
  if (request.check)
    if (const std::string fault = request.check(archive); !fault.empty())
      return Outcome::failure(quote_path(request.archive) + " is not an MJ.BND archive: " + fault);
  const bool cue = ascii_lower(path_text(fs_path(request.image).extension())) == ".cue";
  DataTrackLayout layout;
  std::unique_ptr<ByteSource> file;
  if (cue) {
    if (Outcome placed = cue_image_layout(request.image, layout); !placed.ok()) return placed;
    file = open_file_source(layout.file);
  } else {
    file = open_file_source(request.image);
    if (file)
      if (Outcome detected = detect_image_layout(*file, request.image, layout); !detected.ok())
        return Outcome::failure(quote_path(request.image) + ": " + detected.message);
    layout.file = request.image;
  }
  if (!file)
    return Outcome::failure("cannot open " + quote_path(cue ? layout.file : request.image) + ": " +
                            std::strerror(errno));
  auto disc = std::make_shared<DiscReader>(std::move(file), layout);
  IsoEntry entry;
  IsoSearch found;
  if (Outcome located = find_file(*disc, layout, request.inside_path, entry, found); !located.ok())
    return Outcome::failure(quote_path(request.image) + ": " + located.message);
  // Every record that points at the file's data: its own, its other views
  // (a Joliet tree's record of the same path), and any other file that
  // shares its sectors, which would change with it and is refused.
  IsoSearch views;
  if (Outcome searched = search_extent(*disc, layout.first_lba, entry.sector, views); !searched.ok())
    return Outcome::failure(quote_path(request.image) + ": " + searched.message);
  std::vector<std::string> others;
  for (const IsoEntry& v : views.matches)
    if (iso_match_name(v.path) != iso_match_name(entry.path)) others.push_back(quote_path(v.path));
  if (!others.empty())
    return Outcome::failure(quote_path(request.image) + ": " + printable(entry.path) + " shares its sectors (from " +
                            grouped(entry.sector) + ") with " + listed(others, 10) +
                            "; rewriting them would change that too");
  const std::uint32_t room_end = views.next_extent(entry.sector, found.next_extent(entry.sector, disc->end_sector()));
  const std::uint32_t room = room_end - entry.sector;
  const auto needed = static_cast<std::uint32_t>(sectors_for(archive.size()));
  report.file_path = entry.path;
  report.first_sector = entry.sector;
  report.old_size = entry.size;
  report.new_size = static_cast<std::uint32_t>(archive.size());
  report.room_sectors = room;
  report.written_sectors = needed;
  Placement place;
  place.sector = entry.sector;
  place.track = layout.track > 0 ? static_cast<unsigned>(layout.track) : 1;
  const std::uint32_t track_end = disc->end_sector();
  if (needed > room && !request.relocate) {
    std::string grew;
    // The file as the image holds it, to tell what grew; bounded by the
    // largest archive worth comparing.
    constexpr std::uint32_t compared_bytes = 256u << 20;
    if (request.growth && entry.size <= compared_bytes) {
      std::vector<std::uint8_t> was(entry.size);
      std::unique_ptr<ByteSource> old_file = open_extent_source(disc, entry.sector, entry.size);
      if (old_file && old_file->read(0, was.data(), was.size())) grew = request.growth(was, archive);
    }
    return Outcome::failure(quote_path(request.archive) + " needs " + grouped(needed) + " sectors; " +
                            printable(entry.path) + " in " + quote_path(request.image) + " has room for " +
                            grouped(room) + " (sectors " + grouped(entry.sector) + " to " + grouped(room_end - 1) +
                            (room_end == track_end ? ", the end of the track)" : ", up to the next file)") +
                            "; --relocate puts it after the data track's last sector instead, growing the image by " +
                            grouped(needed) + (needed == 1 ? " sector" : " sectors") +
                            ", which a game that reads the file at a fixed sector will not find" +
                            (grew.empty() ? "" : "; " + grew));
  }
  if (needed > room) {
    // Relocated: the new sectors follow the track's last one.
    place.relocated = true;
    place.sector = track_end;
    const std::uint64_t end = std::uint64_t{track_end} + needed;
    if (layout.sector_size != cd::user_data_size && end - 1 > last_addressable_lba)
      return Outcome::failure(quote_path(request.image) + ": no room to grow: the archive's last sector would be " +
                              grouped(end - 1) + ", past the last address a sector's header holds (99:59:74, sector " +
                              grouped(last_addressable_lba) + ")");
    place.volume_space = static_cast<std::uint32_t>(end);
    // The volume descriptors from sector 16 to the terminator.
    std::uint8_t descriptor[cd::user_data_size];
    for (std::uint32_t k = 0; k < 64 && layout.first_lba + 16 + k < track_end; ++k) {
      const std::uint32_t lba = layout.first_lba + 16 + k;
      if (!disc->read_sector(lba, descriptor))
        return Outcome::failure(quote_path(request.image) + ": cannot read sector " + grouped(lba));
      if (std::memcmp(descriptor + 1, "CD001", 5) != 0 || descriptor[0] == 255) break;
      if (descriptor[0] == 1 || descriptor[0] == 2) place.descriptors.push_back(lba);
    }
    report.relocated = true;
    report.first_sector = place.sector;
    report.old_first_sector = entry.sector;
  }
  disc.reset();  // the image is closed before it is copied and replaced

  // Relocated: what moves with the new sectors, where the gaps go, and how
  // long the disc becomes.
  std::uint32_t moved_frames = 0;
  if (place.relocated) {
    std::uint64_t disc_sectors = 0;
    if (cue) {
      std::string text;
      CueSheet sheet;
      if (Outcome read = read_cue(request.image, text, sheet); !read.ok()) return read;
      const CueTrack* data = nullptr;
      for (const CueTrack& t : sheet.tracks)
        if (t.number == layout.track) data = &t;
      if (!data) return Outcome::failure(quote_path(request.image) + ": no track " + std::to_string(layout.track));
      std::vector<std::string> moved;
      const CueTrack* next = nullptr;
      for (const CueTrack& t : sheet.tracks) {
        if (t.number <= data->number) continue;
        if (!next) next = &t;
        if (t.file == data->file) moved.push_back(std::to_string(t.number));
      }
      const fs::path folder = fs_path(request.image).parent_path();
      for (std::size_t f = 0; f < sheet.files.size(); ++f) {
        std::size_t sector_size = 0;
        for (const CueTrack& t : sheet.tracks)
          if (t.file == f && sector_size == 0) sector_size = t.sector_size;
        if (sector_size == 0 || sheet.files[f].type == CueFileType::audio_file) continue;
        std::error_code unknown;
        const std::uintmax_t bytes =
            fs::file_size(folder / fs_path(name_from_written_text(sheet.files[f].name)), unknown);
        if (!unknown) disc_sectors += bytes / sector_size;
      }
      for (const CueTrack& t : sheet.tracks) disc_sectors += t.pregap + t.postgap;
      if (!moved.empty()) {
        moved_frames = needed;
        std::string numbers = moved.back();
        if (moved.size() > 1) {
          numbers = " and " + numbers;
          for (std::size_t k = moved.size() - 1; k-- > 0;) numbers = (k > 0 ? ", " : "") + moved[k] + numbers;
        }
        report.notes.push_back((moved.size() == 1 ? "track " : "tracks ") + numbers + ", behind the data track in " +
                               quote_path(layout.file) + ", move back by " + grouped(needed) +
                               (needed == 1 ? " sector" : " sectors") + "; the new cue sheet's INDEX times say so");
      }
      if (data->postgap > 0)
        report.notes.push_back("the data track's postgap (POSTGAP " + cue_time(data->postgap) +
                               ") follows the new sectors, as the cue sheet keeps it");
      if (next && (next->pregap > 0 || next->indexes.front().number == 0)) {
        const std::uint32_t stored = next->start_frame() - next->first_frame();
        report.notes.push_back("track " + std::to_string(next->number) + "'s pregap (" +
                               cue_time(next->pregap + stored) + ") stays before it, after the new sectors");
      }
    } else {
      disc_sectors = track_end;
    }
    disc_sectors += needed;
    report.added_sectors = needed;
    report.disc_sectors = disc_sectors;
    constexpr std::uint64_t eighty_minutes = 80 * 60 * 75;
    if (disc_sectors > eighty_minutes)
      report.warnings.push_back("the image grows to " + grouped(disc_sectors) + " sectors, past 80 minutes (" +
                                grouped(eighty_minutes) + " sectors), more than most discs hold");
  }

  // Where the new data file (or the patch) and cue go.
  const bool patch = !request.patch.empty();
  std::string data_out, cue_out;
  if (patch) {
    data_out = request.patch;
  } else if (request.in_place) {
    data_out = layout.file;
  } else if (cue) {
    cue_out = request.output;
    const fs::path output = fs_path(request.output);
    data_out = path_text(output.parent_path() /
                         fs_path(path_text(output.stem()) + path_text(fs_path(layout.file).extension())));
  } else {
    data_out = request.output;
  }
  std::error_code ec;
  if (!request.in_place && !request.force)
    for (const std::string& out : {data_out, cue_out})
      if (!out.empty() && fs::exists(fs_path(out), ec))
        return Outcome::failure(quote_path(out) + " exists; use --force to replace it");
  if (!request.in_place)
    for (const std::string& input : {layout.file, cue ? request.image : std::string()})
      if (!input.empty() && fs::exists(fs_path(data_out), ec) && fs::equivalent(fs_path(data_out), fs_path(input), ec))
        return Outcome::failure(quote_path(data_out) + " is the image itself" +
                                (patch ? "" : "; use --in-place to rewrite it"));

  // The tracks that move need a new cue sheet whatever is written: beside
  // the patch, patched.cue, naming the file the player makes of the patch
  // (patched.bin); or the image's own, rewritten in place.
  CueChange change{cue_out, layout.file, cue_out.empty() ? "" : path_text(fs_path(data_out).filename()),
                   layout.track, moved_frames};
  if (moved_frames > 0 && patch) {
    change.data_name = patched_file_name(layout.file);
    cue_out = path_text(fs_path(request.patch).parent_path() / fs_path(path_text(fs_path(change.data_name).stem()) + ".cue"));
  } else if (moved_frames > 0 && request.in_place) {
    cue_out = request.image;
  }
  if (patch && !cue_out.empty()) {
    if (!request.force && fs::exists(fs_path(cue_out), ec))
      return Outcome::failure(quote_path(cue_out) + " exists; use --force to replace it");
    if (fs::equivalent(fs_path(cue_out), fs_path(request.image), ec))
      return Outcome::failure(quote_path(cue_out) + " is the image itself");
  }
  std::string cue_text;
  if (!cue_out.empty())
    if (Outcome rewritten = rewrite_cue(request.image, change, cue_text); !rewritten.ok()) return rewritten;

  // Each file written takes the place of `target` once both are complete.
  struct Written {
    std::string target, part;
    Kept kept;
    std::unique_ptr<OutFile> out;
    bool complete = false;  // written and closed: only its rename is left
  };
  std::vector<Written> written;
  for (const std::string& target : {data_out, cue_out}) {
    if (target.empty()) continue;
    Written w{target, {}, what_to_keep(target), nullptr};
    if (w.kept.exists && !may_write(target)) return Outcome::failure(quote_path(target) + " is read-only");
    written.push_back(std::move(w));
  }
  const auto give_up = [&](Outcome failed) {
    for (Written& w : written) {
      w.out.reset();  // one still open is removed
      if (w.complete) drop_unfinished(w.part);
    }
    return failed;
  };
  // Each new file is created exclusively under a fresh temporary name
  // beside its target (files/temporary.h), listed for an interrupt.
  for (Written& w : written) {
    w.out = std::make_unique<OutFile>();
    if (!out_create_temporary(*w.out, w.target))
      return give_up(Outcome::failure("cannot create a file beside " + quote_path(w.target) + " (" +
                                      std::strerror(w.out->error_number) + ")"));
    w.part = w.out->path;
  }
  std::unique_ptr<ByteSource> old = open_file_source(layout.file);
  if (!old) return give_up(Outcome::failure("cannot open " + quote_path(layout.file) + ": " + std::strerror(errno)));
  std::unique_ptr<Target> target;
  if (patch) {
    // What the patch applies to, for those who publish it.
    report.source_file = layout.file;
    report.source_size = static_cast<std::uint64_t>(std::max(old->length(), 0LL));
    if (Outcome summed = checksums_of(*old, report.source_sums); !summed.ok())
      return give_up(Outcome::failure(quote_path(layout.file) + ": " + summed.message));
    target = std::make_unique<PatchTarget>(*old, *written[0].out, VcdiffOptions{request.checksum});
  } else {
    target = std::make_unique<FileTarget>(*old, *written[0].out);
  }
  if (!write_image(*old, *target, layout, entry, views.matches, archive, needed, place))
    return give_up(Outcome::failure("cannot write " + quote_path(data_out) + " (" + target->reason() + ")"));
  // The old image is closed before anything takes its name (Windows
  // renames nothing over an open file).
  target.reset();
  old.reset();
  written[0].complete = true;
  if (written.size() > 1) {
    OutFile& out = *written[1].out;
    out_write(out, cue_text.data(), cue_text.size());
    if (!out_close(out)) return give_up(Outcome::failure("cannot write " + quote_path(cue_out) + " (" +
                                                         std::strerror(out.error_number ? out.error_number : EIO) + ")"));
    written[1].complete = true;
  }
  for (Written& w : written) {
    w.out.reset();
    keep(w.part, w.kept);
  }
  for (Written& w : written) {
    if (!commit_temporary(w.part, w.target, true))
      return give_up(Outcome::failure("cannot replace " + quote_path(w.target) + " (" +
                                      std::strerror(errno ? errno : EIO) + ")"));
    w.complete = false;
  }
  (patch ? report.patch_file : report.data_file) = data_out;
  report.cue_file = cue_out;
  return {};
}
