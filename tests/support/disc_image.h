// Disc images for the tests: raw images written with the project's sector
// writer from an ISO 9660 volume that genisoimage made, cue sheets of the
// shapes rippers write, and images from real authoring tools (vcdimager).
#pragma once

#include <filesystem>
#include <string>

#include "support/fixtures.h"

namespace disc {

using fixture::Bytes;

// The sample archive the build draws (build/sample/MJ.BND).
std::filesystem::path sample_archive();

// True when `tool` is on the PATH; tests that need it skip otherwise.
bool have_tool(const std::string& tool);

// A Video CD made by vcdxgen + vcdxbuild from a one-second MPEG-1 that
// ffmpeg draws, with `file` added to its ISO 9660 file system as `iso_name`.
// Writes `dir`/video.cue and `dir`/video.bin (2352-byte sectors, or 2336
// with `sector_2336`); returns the .cue's path, empty on failure (with the
// tools' output in `log`).
std::filesystem::path video_cd(const std::filesystem::path& dir, const std::filesystem::path& file,
                               const std::string& iso_name, bool sector_2336, std::string* log);

}  // namespace disc
