/*
 * Makes disc images by two routes: shell tools that write ISO 9660 volumes or a Video CD, and
 * in-memory code that wraps a volume's 2048-byte sectors into raw ones and unwraps them again. The
 * pieces chain: sample_volume gives a volume, raw_track turns it into a track, find_in_root tells
 * mark_file_end which sector to flag, and write_cue_image puts the result on disk. Sector numbers
 * are indexes from the start of the buffer, so a track must begin with the volume's sector 0 for
 * them to fit. No state is kept between calls except the files left in the folder given.
 */
#include "support/disc_image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "disc/cd_sector.h"
#include "support/recorded.h"

namespace disc {

std::string why(const Outcome& outcome) {
  if (outcome.ok()) return outcome.message.empty() ? "" : "(went well, yet says: " + outcome.message + ")";
  return outcome.message.empty() ? "(failed without a message)" : outcome.message;
}

using fixture::run_command;
using fixture::shell_quoted;

fs::path sample_archive() { return BNDPIX_SAMPLE_ARCHIVE; }

bool have_tool(const std::string& tool) {
  return run_command("command -v " + shell_quoted(tool) + " >/dev/null 2>&1") == 0;
}

namespace {

// The appended "2>&1" binds to the last command of a list only, so a chain joined with && has to
// come in parentheses, as video_cd passes it. The log is replaced on success too.
bool run_logged(const std::string& command, std::string* log) {
  std::string out;
  const int rc = run_command(command + " 2>&1", &out);
  if (log) *log = out;
  return rc == 0;
}

}  // namespace

// `flags` goes in unquoted so that the shell splits "-J -R" into two options; the paths are quoted
// and stay one word each.
bool genisoimage(const fs::path& tree, const fs::path& iso, const std::string& flags, std::string* log) {
  return run_logged("genisoimage -quiet " + flags + " -o " + shell_quoted(iso.string()) + " " +
                        shell_quoted(tree.string()),
                    log);
}

bool xorriso(const fs::path& tree, const fs::path& iso, const std::string& flags, std::string* log) {
  return run_logged("xorriso -as mkisofs -quiet " + flags + " -o " + shell_quoted(iso.string()) + " " +
                        shell_quoted(tree.string()),
                    log);
}

std::size_t sector_size(Format f) {
  switch (f) {
    case Format::mode1_2352:
    case Format::mode2_2352: return cd::raw_sector_size;
    case Format::mode1_2448:
    case Format::mode2_2448: return cd::raw_subchannel_sector_size;
    case Format::mode2_2336: return cd::mode2_sector_size;
  }
  return 0;
}

Bytes raw_track(const Bytes& iso, Format format, std::uint32_t first_lba) {
  // Rounds up, so a partly filled last sector counts: 5,000 bytes give 3 sectors.
  const std::size_t count = (iso.size() + cd::user_data_size - 1) / cd::user_data_size;
  const std::size_t size = sector_size(format);
  const bool mode1 = format == Format::mode1_2352 || format == Format::mode1_2448;
  const std::uint8_t subheader[4] = {0, 0, 0x08, 0};
  Bytes out;
  out.reserve(count * size);
  std::uint8_t data[cd::user_data_size];
  std::uint8_t sector[cd::raw_sector_size];
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = i * cd::user_data_size;
    const std::size_t n = std::min(cd::user_data_size, iso.size() - at);
    // Cleared for each sector, so that a short last one is padded with zeros and not with the
    // bytes of the sector before.
    std::fill(data, data + sizeof data, 0);
    std::copy(iso.begin() + static_cast<std::ptrdiff_t>(at), iso.begin() + static_cast<std::ptrdiff_t>(at + n), data);
    const std::uint32_t lba = first_lba + static_cast<std::uint32_t>(i);
    if (mode1)
      cd::build_mode1_sector(sector, lba, data);
    else
      cd::build_mode2_form1_sector(sector, lba, subheader, data);
    // The 2336-byte form is the same Mode 2 sector without its sync and address: it starts at the
    // subheader.
    if (format == Format::mode2_2336) {
      out.insert(out.end(), sector + cd::subheader_offset, sector + cd::raw_sector_size);
      continue;
    }
    out.insert(out.end(), sector, sector + cd::raw_sector_size);
    // A pattern that differs by position and sector, not real subchannel data: sector 0 starts A5
    // A4 A7, sector 1 starts A4 A5 A6.
    if (size == cd::raw_subchannel_sector_size)
      for (std::size_t k = 0; k < cd::subchannel_size; ++k) out.push_back(static_cast<std::uint8_t>(0xA5 ^ k ^ i));
  }
  return out;
}

namespace {

// The sample archive as MJ.BND and a 5,000-byte ZZ.DAT in `dir`/tree.
fs::path sample_tree(const fs::path& dir) {
  const fs::path tree = dir / "tree";
  fs::create_directories(tree);
  // Overwriting lets the tree be made twice in the same folder.
  fs::copy_file(sample_archive(), tree / "MJ.BND", fs::copy_options::overwrite_existing);
  Bytes after(5000);
  for (std::size_t i = 0; i < after.size(); ++i) after[i] = static_cast<std::uint8_t>(i * 7 + 1);
  fixture::write_file(tree / "ZZ.DAT", after);
  return tree;
}

}  // namespace

Bytes recorded_sample_volume(const fs::path& dir, const std::string& flags) {
  const fs::path tree = sample_tree(dir);
  // Without -o genisoimage writes the volume to standard output.
  const fixture::LinuxAnswer a = fixture::ask_linux_program(
      "genisoimage -quiet " + flags + " " + shell_quoted(tree.string()) + " 2>/dev/null",
      {tree / "MJ.BND", tree / "ZZ.DAT"});
  // No answer is not a failure here: the empty result is all the caller sees.
  if (!a.answered) return {};
  EXPECT_EQ(a.exit_code, 0) << "genisoimage failed";
  // 17 sectors are the 16 reserved ones and the first volume descriptor, the least that
  // find_in_root can work with.
  if (a.exit_code != 0 || a.out.size() < 17 * cd::user_data_size) {
    ADD_FAILURE() << "genisoimage gave " << a.out.size() << " bytes";
    return {};
  }
  return Bytes(a.out.begin(), a.out.end());
}

Bytes sample_volume(const fs::path& dir, const std::string& flags) {
  const fs::path tree = sample_tree(dir);
  std::string log;
  EXPECT_TRUE(genisoimage(tree, dir / "volume.iso", flags, &log)) << log;
  return fixture::read_file(dir / "volume.iso");
}

// On failure the fields not yet found stay 0, and the test goes on with them, because ADD_FAILURE
// does not return.
RootFile find_in_root(const Bytes& iso, const std::string& name) {
  RootFile file;
  if (iso.size() < 17 * cd::user_data_size) {
    ADD_FAILURE() << "no volume descriptor";
    return file;
  }
  // The primary volume descriptor is sector 16, and the root folder's own record starts at its
  // byte 156. The folder's first sector is a little-endian number at byte 2 of that record; the
  // low three bytes are read, enough for sectors below 2^24.
  const std::uint8_t* pvd = iso.data() + 16 * cd::user_data_size;
  const std::uint32_t root = pvd[156 + 2] | pvd[156 + 3] << 8 | pvd[156 + 4] << 16;
  if ((std::size_t{root} + 1) * cd::user_data_size > iso.size()) {
    ADD_FAILURE() << "the root folder lies past the volume";
    return file;
  }
  const std::uint8_t* r = iso.data() + std::size_t{root} * cd::user_data_size;
  const std::uint8_t* end = r + cd::user_data_size;
  file.record_sector = root;
  // A record's first byte is its length; 0 means that no more records follow in this sector.
  while (r < end && r[0] != 0) {
    const std::string id(reinterpret_cast<const char*>(r + 33), r[32]);
    // Names on the disc may carry a version, so "MJ.BND" also matches "MJ.BND;1", but not
    // "MJ.BNDX".
    if (id == name || id.rfind(name + ";", 0) == 0) {
      file.sector = r[2] | r[3] << 8 | r[4] << 16;
      file.size = r[10] | r[11] << 8 | r[12] << 16 | static_cast<std::uint32_t>(r[13]) << 24;
      file.record_byte = static_cast<std::uint32_t>(r - (end - cd::user_data_size));
      return file;
    }
    r += r[0];
  }
  ADD_FAILURE() << "no " << name << " in the root folder";
  return file;
}

void mark_file_end(Bytes& bin, const RootFile& file) {
  // For a file of at least one byte. One at sector 30 with 5,000 bytes fills 3 sectors, so its
  // last is 30 + 3 - 1 = 32.
  const std::size_t last = file.sector + (file.size + cd::user_data_size - 1) / cd::user_data_size - 1;
  ASSERT_LE((last + 1) * cd::raw_sector_size, bin.size());
  std::uint8_t* sector = bin.data() + last * cd::raw_sector_size;
  // 0x89 is the data flag 0x08 with end-of-record 0x01 and end-of-file 0x80. The subheader stands
  // twice in a sector, four bytes apart, and both copies must agree.
  sector[cd::subheader_offset + 2] = sector[cd::subheader_offset + 6] = 0x89;
  // Has to come after the flags are set, since the checksum covers the subheader.
  EXPECT_EQ(why(cd::regenerate_edc_ecc(sector)), "");
}

fs::path write_cue_image(const fs::path& dir, const Bytes& bin) {
  fixture::write_file(dir / "game.bin", bin);
  // The sheet names the track without a folder, so the two files must stay side by side.
  const std::string cue = "FILE \"game.bin\" BINARY\r\n  TRACK 01 MODE2/2352\r\n    INDEX 01 00:00:00\r\n";
  fixture::write_file(dir / "game.cue", Bytes(cue.begin(), cue.end()));
  return dir / "game.cue";
}

Bytes audio_track(std::size_t frames, unsigned seed) {
  // The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
  // platform.
  std::mt19937 rng(seed);
  Bytes out(frames * cd::raw_sector_size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

std::string msf_text(std::uint32_t frames) {
  char text[16];
  // 75 frames make a second: 4,651 frames are "01:02:01". No lead-in offset is added.
  std::snprintf(text, sizeof text, "%02u:%02u:%02u", frames / (75 * 60), frames / 75 % 60, frames % 75);
  return text;
}

fs::path video_cd(const fs::path& dir, const fs::path& file, const std::string& iso_name, bool sector_2336,
                  std::string* log) {
  // The command changes to `dir` first, so a relative `file` would be looked up from there. Each
  // step needs the output of the one before, and && stops at the first that fails.
  const std::string command =
      "cd " + shell_quoted(dir.string()) +
      " && ffmpeg -loglevel error -y -f lavfi -i testsrc=size=352x240:rate=30 -t 1 -target ntsc-vcd -an movie.mpg"
      " && vcdxgen -q --add-file=" + shell_quoted(file.string() + "," + iso_name) + " -o video.xml movie.mpg"
      " && vcdxbuild -q " + (sector_2336 ? "--sector-2336 " : "") + "-c video.cue -b video.bin video.xml";
  if (!run_logged("(" + command + ")", log)) return {};
  return dir / "video.cue";
}

Bytes volume_of(const Bytes& image, std::size_t size) {
  if (size == 2048) return image;
  Bytes iso;
  for (std::size_t at = 0; at + size <= image.size(); at += size) {
    // Where the user data starts: after the 8-byte subheader in a 2336-byte sector, else by the
    // mode in byte 15, at 24 for Mode 2 (sync 12, address 4, subheader 8) or 16 for Mode 1. The
    // mode is read per sector, so a mixed image works.
    const std::size_t data = size == 2336 ? 8 : image[at + 15] == 2 ? 24 : 16;
    iso.insert(iso.end(), image.begin() + static_cast<std::ptrdiff_t>(at + data),
               image.begin() + static_cast<std::ptrdiff_t>(at + data + 2048));
  }
  return iso;
}

}  // namespace disc
