// Archive packer: builds a BND archive from a text manifest.
//
// The manifest lists one entry per line: its name, its form (`stream` or
// `pack`) and its pictures in piece order, as paths relative to the
// manifest's folder. See manifest.h for the line syntax.
#pragma once

#include <functional>
#include <string>

// Reads the manifest at manifest_path, converts every listed BMP into a TIM
// piece, compresses each piece with N2 and writes the finished archive to
// out_path. Returns true on success; on failure returns false, leaves the
// reason as one line in `error` (e.g. "manifest.txt:3: unknown form 'strem'")
// and throws nothing. An entry with an original-bytes line (written by
// unpack) is built as encode/repack.h says; its warnings go to `warn`.
bool pack_archive(const std::string& manifest_path, const std::string& out_path, std::string& error,
                  const std::function<void(const std::string&)>& warn = {});
