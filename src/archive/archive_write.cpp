#include "archive/archive_write.h"

#include "archive/archive.h"

#include <cerrno>
#include <cstring>

namespace {

// The archive's own layout (sector size, record size and count) is the
// reader's, drawn in archive/archive.h.
constexpr std::size_t sector = sector_bytes;
constexpr std::size_t record_size = record_bytes;
constexpr int records = directory_records;

// A little-endian number of `bytes` bytes at `at`.
void store_le(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The system's words for why a write failed.
std::string reason(const OutFile& out) { return std::strerror(out.error_number ? out.error_number : EIO); }

}  // namespace

Outcome begin_archive(ArchiveOut& archive, const std::string& path) {
  if (!out_create(archive.file, path)) return Outcome::failure("cannot create the file: " + reason(archive.file));
  const std::vector<std::uint8_t> zeros((archive_first_entry_sector + 1) * sector, 0);  // up to sector 7
  out_write(archive.file, zeros.data(), zeros.size());
  return {};
}

Outcome add_archive_entry(ArchiveOut& archive, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  if (archive.records.size() >= records) return Outcome::failure("more than 507 entries (the directory holds 507)");
  if (bytes.size() > 0xFFFFFF) return Outcome::failure("an entry of more than 24 bits of size");
  if (archive.next_sector > archive_last_sector)
    return Outcome::failure("the archive grows past the 65,536 sectors its directory can address");
  ArchiveRecord record{name, static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint16_t>(archive.next_sector)};
  // Every entry takes at least one sector, so that no two records share a start.
  const std::size_t sectors = bytes.empty() ? 1 : (bytes.size() + sector - 1) / sector;
  // The entries follow one another: this one starts where the file ends.
  const std::vector<std::uint8_t> padding(sectors * sector - bytes.size(), 0);
  out_write(archive.file, bytes.data(), bytes.size());
  out_write(archive.file, padding.data(), padding.size());
  if (archive.file.error_number != 0) return Outcome::failure("cannot write the file: " + reason(archive.file));
  archive.records.push_back(record);
  archive.next_sector += static_cast<std::uint32_t>(sectors);
  return {};
}

Outcome finish_archive(ArchiveOut& archive) {
  std::vector<std::uint8_t> header(header_bytes, 0);
  store_le(header.data() + header_directory_sector_at, archive_directory_sector, 2);

  std::vector<std::uint8_t> directory(records * record_size, 0);
  for (int k = 0; k < records; ++k) {
    std::uint8_t* r = directory.data() + record_size * static_cast<std::size_t>(k);
    const bool used = static_cast<std::size_t>(k) < archive.records.size();
    const ArchiveRecord blank{"", 0, archive_blank_sector};
    const ArchiveRecord& record = used ? archive.records[static_cast<std::size_t>(k)] : blank;
    for (std::size_t i = 0; i < record_name_bytes; ++i)
      r[i] = i < record.name.size() ? static_cast<std::uint8_t>(record.name[i]) : ' ';
    store_le(r + record_size_at, record.size, 3);
    store_le(r + record_sector_at, record.sector, 2);
  }

  // The header and the directory stand in the zeros that begin_archive wrote.
  out_write_at(archive.file, 0, header.data(), header.size());
  out_write_at(archive.file, (archive_directory_sector + std::uint64_t{1}) * sector, directory.data(), directory.size());
  if (!out_close(archive.file)) return Outcome::failure("cannot write the file: " + reason(archive.file));
  return {};
}
