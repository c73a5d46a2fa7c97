/*
 * Reads the fixed records of an archive from raw bytes and judges their shape. A caller takes the
 * directory's place from the header, steps through its records by number and admits an entry by
 * its head. The small readers trust their pointers, so archive_shape_fault has to pass before a
 * directory is read; entries_that_grew makes the same size tests itself.
 */
#include "archive/archive.h"

#include "common/bytes.h"
#include "common/text.h"
#include "n2/n2.h"
#include "n2/pack.h"

std::uint16_t directory_sector(const std::uint8_t* header) { return read_le16(header, header_directory_sector_at); }

DirectoryRecord read_directory_record(const std::uint8_t* directory, int k) {
  const std::uint8_t* p = directory + record_bytes * static_cast<std::size_t>(k);
  DirectoryRecord record{};
  for (std::size_t i = 0; i < record_name_bytes; ++i) record.name[i] = p[i];
  record.size = read_le24(p, record_size_at);
  record.sector = read_le16(p, record_sector_at);
  return record;
}

// The pack test comes first and decides alone: a pack whose first stream, right after its head,
// lacks the N2 mark is refused, never retried as a bare stream.
EntryForm admit_entry(const std::uint8_t* head) {
  if (is_pack(head))
    return is_n2_stream(head + pack_head_bytes) ? EntryForm::pack : EntryForm::not_admitted;
  if (is_n2_stream(head)) return EntryForm::stream;
  return EntryForm::not_admitted;
}

std::string entry_name(const DirectoryRecord& record) {
  std::string name;
  for (std::uint8_t b : record.name) {
    if (b == ' ' || b == 0) break;
    name += static_cast<char>(b);
  }
  return name;
}

std::vector<EntryGrowth> entries_that_grew(const std::vector<std::uint8_t>& was, const std::vector<std::uint8_t>& now) {
  std::vector<EntryGrowth> grew;
  const auto directory_of = [](const std::vector<std::uint8_t>& a) -> const std::uint8_t* {
    if (a.size() < header_bytes) return nullptr;
    const std::uint64_t at = sector_offset(directory_sector(a.data()));
    return at + directory_records * record_bytes <= a.size() ? a.data() + at : nullptr;
  };
  const std::uint8_t* before = directory_of(was);
  const std::uint8_t* after = directory_of(now);
  if (!before || !after) return grew;
  // Rounds up to whole sectors: 2,048 bytes take 1, 2,049 take 2, and an empty entry counts as 0.
  // Growth within the last sector is therefore not reported.
  const auto sectors = [](std::uint32_t size) { return static_cast<std::uint32_t>((size + sector_bytes - 1) / sector_bytes); };
  for (int k = 0; k < directory_records; ++k) {
    const DirectoryRecord b = read_directory_record(before, k), a = read_directory_record(after, k);
    if (sectors(a.size) > sectors(b.size)) grew.push_back({k, entry_name(a), sectors(b.size), sectors(a.size)});
  }
  return grew;
}

std::string archive_shape_fault(const std::uint8_t* bytes, std::uint64_t size) {
  if (size < header_bytes)
    return "at " + grouped(size) + (size == 1 ? " byte" : " bytes") + " it is shorter than an archive's header (" +
           std::to_string(header_bytes) + " bytes)";
  // Sector field 0 puts the directory at bytes 2,048 to 14,215 (507 x 24 = 12,168 bytes), so such
  // a file needs at least 14,216 bytes.
  const std::uint64_t directory = sector_offset(directory_sector(bytes));
  const std::uint64_t directory_end = directory + directory_records * record_bytes;
  if (directory_end <= size) return {};
  return "the directory its header points at (bytes " + grouped(directory) + " to " + grouped(directory_end - 1) +
         ") lies beyond its end (" + grouped(size) + " bytes)";
}
