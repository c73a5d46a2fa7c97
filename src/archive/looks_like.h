// Whether a file that is no disc image is an archive at all. Every archive
// has a header whose directory lies inside the file; the game reads an
// entry only through a record whose head, inside the file, passes the
// admission test. A copy cut short may have lost every entry, but its
// directory still holds names as the game writes them. Other files (a
// picture, a program, a zip, a recording, random bytes) show none of this
// but by a chance of about one in 65,536 per record, so what they would
// give, a damaged entry for every record, is never shown for them.
#pragma once

#include "common/report.h"
#include "files/byte_source.h"

// How much a file must show to be taken for an archive.
enum class ArchiveEvidence {
  directory,  // a header whose directory lies in the file (the classic console asks no more)
  entries,    // that, and an admitted entry in the file, or else a directory of names
};

// Ok when `file` may be an archive, else why not, as a clause a message
// can go on with ("... and the directory its header points at (bytes 4,096
// to 16,263) lies beyond the end of the file (200 bytes)"). Records are
// numbered from 0. A file whose
// length is unknown, or that cannot be read, is left to the walk, whose
// messages say what fails.
Outcome looks_like_archive(ByteSource& file, ArchiveEvidence evidence);
