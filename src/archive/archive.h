// The archive: sectors of 2048 bytes, a header, a directory of 507 records,
// and the entries the records point at.
//
//   header (32 bytes)  20..21  sector field of the directory
//   directory          507 records of 24 bytes, back to back
//   record             0..7 name, padded with spaces (or ended by a NUL)
//                      12..14 the entry's size in bytes (24 bits; byte 15 is
//                             not part of it)
//                      20..21 the entry's sector field
//   entry              `size` bytes from the sector; its first 32 bytes are
//                      its head, which admits it or not (admit_entry)
//
// A 16-bit sector field s designates byte (s + 1) x 2048, so an entry can
// start at sector 65,535 at most. The bytes of the header and of a record
// not named above are never read; the writer (archive/archive_write.h) sets
// them to zero.
//
// An admitted entry is a bare stream or a pack, drawn in n2/pack.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"

constexpr std::uint64_t sector_bytes = 2048;
constexpr int directory_records = 507;
constexpr std::size_t header_bytes = 32;
constexpr std::size_t header_directory_sector_at = 20;

constexpr std::size_t record_bytes = 24;
constexpr std::size_t record_name_bytes = 8;  // from byte 0
constexpr std::size_t record_size_at = 12;
constexpr std::size_t record_sector_at = 20;

constexpr std::size_t entry_head_bytes = 32;

constexpr std::uint64_t sector_offset(std::uint16_t sector) { return (sector + std::uint64_t{1}) * sector_bytes; }

std::uint16_t directory_sector(const std::uint8_t* header);

DirectoryRecord read_directory_record(const std::uint8_t* directory, int k);

enum class EntryForm { not_admitted, pack, stream };

// "PMIT" with "N2" at bytes 16-17 is a pack; "N2" at bytes 0-1 a bare stream.
EntryForm admit_entry(const std::uint8_t* head);

// The record's name up to its first space or NUL, at most 8 bytes.
std::string entry_name(const DirectoryRecord& record);

// The most bytes an archive can hold: an entry of the largest size (24
// bits) at the last sector a record can name.
constexpr std::uint64_t largest_archive_bytes = sector_offset(0xFFFF) + 0xFFFFFF;

// Why `size` bytes cannot be an archive, in a few words, or empty: a
// simple test of its shape, no more: the header is there, and the 507
// records of the directory it points at lie in the file.
std::string archive_shape_fault(const std::uint8_t* bytes, std::uint64_t size);

// An entry of a new archive that takes more sectors than the same record's
// entry of an older one.
struct EntryGrowth {
  int record = 0;
  std::string name;
  std::uint32_t sectors_before = 0, sectors_now = 0;
};
// Record by record, the entries of `now` that grew against `was`; none
// where either is too short to hold its directory.
std::vector<EntryGrowth> entries_that_grew(const std::vector<std::uint8_t>& was, const std::vector<std::uint8_t>& now);
