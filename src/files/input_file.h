// Opening a file the tool reads: an archive, a disc image, a file a cue
// sheet names. A name may stand for a FIFO or a device, whose open or first
// read would wait for ever (a FIFO without a writer, a terminal); such an
// input is refused at once, naming what it is, and never read.
#pragma once

#include <cstdio>
#include <string>

enum class InputUse {
  file,  // a regular file only
  disc,  // a regular file, or a block device (a drive's disc read as an image)
};

// Opens `path` for reading ("rb"), as described above. Null, with errno set,
// when it cannot be opened or is refused for its kind (errno EINVAL, EISDIR for a folder); then
// `refusal` is the whole message for a refused kind ("'x': a FIFO, not a
// file") and empty for a file that could not be opened.
std::FILE* open_input(const std::string& path, InputUse use, std::string& refusal);

// The message of open_input's refusal for what stands at `path` now, or
// empty when it is something open_input takes (or nothing): for a caller
// that learnt of a failed open only by its errno.
std::string input_refusal(const std::string& path, InputUse use);
