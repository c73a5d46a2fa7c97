// Writing an archive file, in the layout of archive/archive.h, in this order:
//
//   byte 0          the header, zero but for its directory sector field
//                   (0: the directory at byte 2048); the rest of the first
//                   2048 bytes is zero
//   sectors 0..5    the directory: 507 records of 24 bytes (12,168 bytes),
//                   then zeros to the end of sector 5
//   sector 6        a blank sector: records without an entry point here, and
//                   its zero head is not admitted by the extractor
//   sector 7 on     the entries, each from the start of a sector and padded
//                   with zeros to the end of its last one
//
// A record's name is padded with spaces; its bytes not drawn in the layout
// are zero.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/report.h"
#include "files/out_file.h"

constexpr std::uint16_t archive_directory_sector = 0;
constexpr std::uint16_t archive_blank_sector = 6;
constexpr std::uint32_t archive_first_entry_sector = 7;
constexpr std::uint32_t archive_last_sector = 0xFFFF;

struct ArchiveRecord {
  std::string name;
  std::uint32_t size = 0;
  std::uint16_t sector = 0;
};

struct ArchiveOut {
  OutFile file;  // removed again when the archive is not finished
  std::vector<ArchiveRecord> records;
  std::uint32_t next_sector = archive_first_entry_sector;
};

// Creates the file and reserves the header, directory and blank sectors.
Outcome begin_archive(ArchiveOut& archive, const std::string& path);

// Appends one entry in the next free sectors. Fails when the entry would
// start past the last sector a directory record can address, when there
// are already 507 entries, or when the file cannot be written.
Outcome add_archive_entry(ArchiveOut& archive, const std::string& name, const std::vector<std::uint8_t>& bytes);

// Writes the header and the directory and closes the file.
Outcome finish_archive(ArchiveOut& archive);
