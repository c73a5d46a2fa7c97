// Disc images for the tests: ISO 9660 volumes made by genisoimage or
// xorriso, turned into raw tracks by the project's sector writer, audio
// tracks, and images from a real authoring tool (vcdimager).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/report.h"
#include "support/fixtures.h"

namespace disc {

using fixture::Bytes;
namespace fs = std::filesystem;

// What a step of the disc and CHD readers said, as one string to compare:
// empty when it went well, else its message. A failure without a message,
// or a success with one, shows as such, so that neither passes for the other.
std::string why(const Outcome& outcome);

// The sample archive the build draws (build/sample/MJ.BND).
fs::path sample_archive();

// True when `tool` is on the PATH; tests that need it skip otherwise.
bool have_tool(const std::string& tool);

// An ISO 9660 image of the folder `tree`, written to `iso`: by genisoimage
// (`flags` added to its command line, e.g. "-allow-lowercase"), or by
// xorriso's mkisofs emulation. False with the tool's output in `log`.
bool genisoimage(const fs::path& tree, const fs::path& iso, const std::string& flags, std::string* log);
bool xorriso(const fs::path& tree, const fs::path& iso, const std::string& flags, std::string* log);

// Raw sector formats the sector writer makes from 2048-byte sectors.
enum class Format { mode1_2352, mode2_2352, mode1_2448, mode2_2448, mode2_2336 };
std::size_t sector_size(Format f);
// Every 2048-byte sector of `iso` as a raw sector of `format` with the
// address of LBA `first_lba` + its index (Mode 2: Form 1, subheader
// 0/0/0x08 data; the 2448-byte form appends 96 bytes of subchannel).
Bytes raw_track(const Bytes& iso, Format format, std::uint32_t first_lba = 0);
// The ISO 9660 volume that genisoimage makes in `dir` of the sample archive
// as MJ.BND and a 5,000-byte ZZ.DAT after it, which bounds the archive's
// room; `flags` are genisoimage's ("-J -R"). A failure of genisoimage is
// the calling test's.
Bytes sample_volume(const fs::path& dir, const std::string& flags = "");

// The same volume as genisoimage made it on the native build, asked for
// through fixture::ask_linux_program: the Windows build replays the bytes
// the native build recorded (and skips without them). The sample archive
// and ZZ.DAT are written to `dir`/tree either way, so that both builds give
// genisoimage the same files. Empty, with the test failed, when genisoimage
// failed or is missing.
Bytes recorded_sample_volume(const fs::path& dir, const std::string& flags = "");

// Where a file of the root folder lies in a 2048-byte volume: its first
// sector, its size, and the sector of its directory record and the
// record's first byte in it.
struct RootFile {
  std::uint32_t sector = 0, size = 0, record_sector = 0, record_byte = 0;
};
// `name` (without its version) among the records of the root's first
// sector; a failure of the calling test when it is not there.
RootFile find_in_root(const Bytes& iso, const std::string& name);

// As on a pressed disc, the last sector of `file` in `bin`, a Mode 2 track
// of 2352-byte sectors, carries the end-of-record and end-of-file flags
// (its EDC/ECC made again).
void mark_file_end(Bytes& bin, const RootFile& file);

// `bin`, a Mode 2 track of 2352-byte sectors, written to `dir`/game.bin
// with `dir`/game.cue naming it; returns the cue sheet's path.
fs::path write_cue_image(const fs::path& dir, const Bytes& bin);

// `frames` sectors of 2352 bytes of noise, as an audio track is.
Bytes audio_track(std::size_t frames, unsigned seed);

// The user data of every sector of an image or track of `size`-byte
// sectors (2048, 2352 Mode 1 or 2, 2336): the 2048-byte volume it holds.
Bytes volume_of(const Bytes& image, std::size_t size);
// A frame count as a cue sheet writes it, "mm:ss:ff".
std::string msf_text(std::uint32_t frames);

// A Video CD made by vcdxgen + vcdxbuild from a one-second MPEG-1 that
// ffmpeg draws, with `file` added to its ISO 9660 file system as `iso_name`.
// Writes `dir`/video.cue and `dir`/video.bin (2352-byte sectors, or 2336
// with `sector_2336`); returns the .cue's path, empty on failure (with the
// tools' output in `log`).
fs::path video_cd(const fs::path& dir, const fs::path& file, const std::string& iso_name, bool sector_2336,
                  std::string* log);

}  // namespace disc
