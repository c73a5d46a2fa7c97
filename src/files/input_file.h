// The files the tool reads: an archive, a disc image, a cue sheet and the
// files it names, a manifest and the files it names. A name may stand for a
// FIFO or a device, whose open or first read would wait for ever (a FIFO
// without a writer, a terminal) or never end (/dev/zero); such an input is
// refused at once, naming what it is, and never read. Every file here is
// opened without waiting (O_NONBLOCK, through open_for_reading) and its kind
// is told by fstat of the open file before a byte is read; on Windows, by
// the handle's file type. What may be read whole is read with a bound: a
// file larger than what it can become is refused before it fills the
// memory.
//
// Three uses:
//   open_input, input_refusal        a file to read as a stream (a ByteSource)
//   unplain_kind, check_plain_file   the kind check alone, for a caller that
//                                    opens the file its own way later
//   read_input, read_bounded,        a file read whole, at most so many bytes
//   read_plain_file
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/report.h"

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

// What the file at `path` is when it is no plain file ("a FIFO", "a
// character device", "a block device", "a socket"), or empty: a plain file
// or a folder, or one that cannot be opened (whoever opens it then says
// why).
std::string unplain_kind(const std::string& path);

// A failure "'x': a FIFO, not a file" for what unplain_kind names.
Outcome check_plain_file(const std::string& path);

// How read_input ended.
struct InputRead {
  enum class End {
    whole,     // `bytes` holds the whole file
    unopened,  // it could not be opened, or its size not be known: `error_number`
    refused,   // it is no regular file (a folder included): `kind`; nothing was read
    larger,    // it holds `size` bytes, more than the bound; nothing was read
    grew,      // it grew past the bound while it was read: `bytes` holds the bound's bytes
    unread,    // a read failed: `error_number`
  };
  End end = End::whole;
  int error_number = 0;
  const char* kind = "";  // refused: what it is, "a FIFO", "a character device", "a folder", ...
  std::uint64_t size = 0;

  bool whole() const { return end == End::whole; }
};

// Reads the regular file at `path` whole into `bytes`, at most `most` bytes;
// the one reader under read_bounded and read_plain_file, for a caller that
// words its failures itself. One read of the size the file has, then on
// while it grows, up to one byte past the bound.
InputRead read_input(const std::string& path, std::uint64_t most, std::vector<std::uint8_t>& bytes);

// The most a file may hold, and what holds it, for the message that refuses
// a larger one.
struct ReadBound {
  std::uint64_t bytes;  // the most the file may hold
  const char* holder;   // ends "more than the N bytes ...": "a raw entry can hold"
};

// The whole regular file at `path` into `bytes`, or a failure with a clause
// that follows the file's name, `bytes` then empty: "cannot read the file: "
// and the system's words (`reading` names what is read in it: "the file",
// "the manifest"), "a FIFO, not a file", "3,000,000,000 bytes, more than the
// 16,777,215 bytes a raw entry can hold", "it grew past the 16,777,215 bytes
// a raw entry can hold while it was read".
Outcome read_bounded(const std::filesystem::path& path, const ReadBound& bound, std::vector<std::uint8_t>& bytes,
                     const char* reading = "the file");

// Reads the plain file at `path` whole into `bytes`, at most `most` bytes:
// `larger` is set when it holds more (then `bytes` is empty when its size
// said so before a byte was read, else it holds `most` bytes). A whole
// message as check_plain_file's (a folder too: "'x': a folder, not a
// file"), "cannot open 'x': REASON" or "cannot read 'x': REASON".
Outcome read_plain_file(const std::string& path, std::uint64_t most, std::vector<std::uint8_t>& bytes, bool& larger);
