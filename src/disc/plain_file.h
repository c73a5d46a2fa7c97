// Files that must be plain files: the archive given to inject, a disc image,
// a cue sheet and the files it names. A FIFO would hold the open (or the
// read) until something writes to it, a device may never end (/dev/zero)
// or read as something else, so each is refused at once, with its kind.
// The file is opened with O_NONBLOCK, so that opening a FIFO waits for no
// writer, and fstat decides before a byte is read. A folder is let through:
// whoever reads it then says so as for any file that cannot be read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/report.h"

// What the file at `path` is when it is no plain file ("a FIFO", "a
// character device", ...), or empty: a plain file or a folder, or one that
// cannot be opened (whoever opens it then says why).
std::string unplain_kind(const std::string& path);

// A failure "'x': a FIFO, not a file" for what unplain_kind names.
Outcome check_plain_file(const std::string& path);

// Reads the plain file at `path` whole into `bytes`, at most `most` bytes:
// `larger` is set when it holds more (then `bytes` holds `most` bytes). A
// failure as check_plain_file's, "cannot open 'x': REASON" or "cannot read
// 'x': REASON".
Outcome read_plain_file(const std::string& path, std::uint64_t most, std::vector<std::uint8_t>& bytes, bool& larger);
