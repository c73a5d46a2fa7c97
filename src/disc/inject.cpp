#include "disc/inject.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// The cue sheet with the data track's FILE line naming `new_data`, and the
// other FILE lines the old files, seen from the new cue's folder.
Outcome rewrite_cue(const std::string& old_cue, const std::string& new_cue, const std::string& old_data,
                    const std::string& new_data, std::string& text) {
  std::vector<std::uint8_t> bytes;
  bool larger = false;
  if (Outcome read = read_plain_file(old_cue, max_cue_bytes, bytes, larger); !read.ok()) return read;
  const std::string in(bytes.begin(), bytes.end());
  CueSheet sheet;
  if (Outcome parsed = parse_cue_sheet(in, old_cue, sheet); !parsed.ok()) return parsed;
  const fs::path old_dir = fs_path(old_cue).parent_path();
  const fs::path new_dir = fs::absolute(fs_path(new_cue)).parent_path();
  std::size_t copied = 0;
  for (const CueFile& file : sheet.files) {
    const fs::path named = old_dir / fs_path(name_from_written_text(file.name));
    std::error_code ec;
    std::string replaced;
    if (fs::equivalent(named, fs_path(old_data), ec)) {
      replaced = path_text(fs_path(new_data).filename());
    } else {
      replaced = generic_path_text(fs::relative(fs::absolute(named), new_dir, ec));
      if (ec || replaced.empty()) replaced = path_text(fs::absolute(named));
    }
    text += in.substr(copied, file.name_at - copied) + "\"" + replaced + "\"";
    copied = file.name_at + file.name_bytes;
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

// Writes the new data file through `target`: the old one, `old`, with the
// archive in the file's sectors and, when the size changes, the file's new
// size in its directory record. False when a step fails (target.reason()).
bool write_image(ByteSource& old, Target& target, const DataTrackLayout& layout, const IsoEntry& entry,
                 const std::vector<IsoEntry>& views, const std::vector<std::uint8_t>& archive,
                 std::uint32_t new_sectors) {
  ImageWriter writer(old, target, layout);
  const std::uint32_t old_sectors = static_cast<std::uint32_t>(sectors_for(entry.size));
  std::vector<std::uint8_t> stored;
  std::uint8_t last_old[4] = {0, 0, submode_data, 0};
  if (old_sectors > 0) {
    if (!writer.read(entry.sector + old_sectors - 1, stored)) return false;
    writer.subheader_of(stored, last_old);
  }
  // The directory records (the file's own, and those of its other views,
  // Joliet's): the new size in both byte orders. Sectors that hold records,
  // with the first byte of each.
  const bool resize = archive.size() != entry.size;
  std::map<std::uint32_t, std::vector<std::uint32_t>> records;
  if (resize)
    for (const IsoEntry& v : views) records[v.record_sector].push_back(v.record_byte);
  const auto new_sizes = [&](std::uint32_t lba, std::uint8_t* data) {
    const auto size = static_cast<std::uint32_t>(archive.size());
    for (std::uint32_t byte : records[lba]) {
      std::uint8_t* r = data + byte;
      for (int b = 0; b < 4; ++b) {
        r[10 + b] = static_cast<std::uint8_t>(size >> (8 * b));
        r[17 - b] = static_cast<std::uint8_t>(size >> (8 * b));
      }
    }
  };
  const auto rewrite_record = [&](std::uint32_t lba) {
    if (!writer.read(lba, stored)) return false;
    std::uint8_t data[cd::user_data_size];
    std::memcpy(data, writer.data_of(stored), cd::user_data_size);
    new_sizes(lba, data);
    std::uint8_t subheader[4];
    writer.subheader_of(stored, subheader);
    return writer.write(lba, data, subheader);
  };

  const std::uint32_t sectors = std::max(new_sectors, old_sectors);
  for (const auto& [lba, bytes] : records)
    if (lba < entry.sector && !rewrite_record(lba)) return false;
  for (std::uint32_t i = 0; i < sectors; ++i) {
    const std::uint32_t lba = entry.sector + i;
    std::uint8_t subheader[4];
    if (i < old_sectors) {
      if (!writer.read(lba, stored)) return false;
      writer.subheader_of(stored, subheader);
    } else {
      std::memcpy(subheader, last_old, 4);
    }
    subheader[2] = static_cast<std::uint8_t>((subheader[2] & ~cd::submode_form2) | submode_data);
    if (i + 1 == new_sectors) subheader[2] |= submode_eor | submode_eof;
    else if (i + 1 == old_sectors || i >= old_sectors) subheader[2] &= static_cast<std::uint8_t>(~(submode_eor | submode_eof));
    std::uint8_t data[cd::user_data_size] = {};
    bool rewrite = true;
    if (i >= new_sectors) {
      // A sector the shorter archive leaves behind: its data stays, only the end flags go.
      rewrite = i + 1 == old_sectors && writer.mode2();
      std::memcpy(data, writer.data_of(stored), cd::user_data_size);
    } else {
      const std::size_t at = std::size_t{i} * cd::user_data_size;
      std::memcpy(data, archive.data() + at, std::min(cd::user_data_size, archive.size() - at));
    }
    if (records.count(lba)) {
      // A directory record among the file's sectors (a crafted image).
      if (!rewrite) writer.subheader_of(stored, subheader);
      new_sizes(lba, data);
      rewrite = true;
    }
    if (rewrite && !writer.write(lba, data, subheader)) return false;
  }
  for (const auto& [lba, bytes] : records)
    if (std::uint64_t{lba} >= std::uint64_t{entry.sector} + sectors && !rewrite_record(lba)) return false;
  return writer.finish() && target.finish();
}

}  // namespace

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
  if (archive.size() > 0xFFFFFFFFu || needed > room) {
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
                            (room_end == disc->end_sector() ? ", the end of the track)" : ", up to the next file)") +
                            (grew.empty() ? "" : "; " + grew));
  }
  disc.reset();  // the image is closed before it is copied and replaced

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

  std::string cue_text;
  if (!cue_out.empty())
    if (Outcome rewritten = rewrite_cue(request.image, cue_out, layout.file, data_out, cue_text); !rewritten.ok())
      return rewritten;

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
  const std::unique_ptr<ByteSource> old = open_file_source(layout.file);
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
  if (!write_image(*old, *target, layout, entry, views.matches, archive, needed))
    return give_up(Outcome::failure("cannot write " + quote_path(data_out) + " (" + target->reason() + ")"));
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
