#include "archive/archive.h"

#include "common/bytes.h"

std::uint16_t directory_sector(const std::uint8_t* header) { return read_le16(header, 20); }

DirectoryRecord read_directory_record(const std::uint8_t* directory, int k) {
  const std::uint8_t* p = directory + record_bytes * static_cast<std::size_t>(k);
  DirectoryRecord record{};
  for (int i = 0; i < 8; ++i) record.name[i] = p[i];
  record.size = read_le24(p, 12);  // byte 15 is not part of the size
  record.sector = read_le16(p, 20);
  return record;
}

EntryForm admit_entry(const std::uint8_t* head) {
  if (head[0] == 'P' && head[1] == 'M' && head[2] == 'I' && head[3] == 'T')
    return head[16] == 'N' && head[17] == '2' ? EntryForm::pack : EntryForm::not_admitted;
  if (head[0] == 'N' && head[1] == '2') return EntryForm::stream;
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
