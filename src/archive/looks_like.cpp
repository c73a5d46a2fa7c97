#include "archive/looks_like.h"

#include <vector>

#include "archive/archive.h"
#include "common/text.h"

namespace {

// The eight name bytes as the game writes them: printable ASCII up to the
// first space or NUL, then only spaces and NULs. A region of text, of
// filler (0xFF) or of code is no such field eight bytes in a row for 507
// records. Names of other bytes are shown as they are, but a directory
// is taken on its names alone only when they are plain ones.
bool is_name_field(const std::uint8_t* name) {
  std::size_t i = 0;
  for (; i < record_name_bytes && name[i] != ' ' && name[i] != 0; ++i)
    if (name[i] < 0x21 || name[i] > 0x7E) return false;
  for (; i < record_name_bytes; ++i)
    if (name[i] != ' ' && name[i] != 0) return false;
  return true;
}

}  // namespace

Outcome looks_like_archive(ByteSource& file, ArchiveEvidence evidence) {
  const long long length = file.length();
  if (length < 0) return {};
  const std::uint64_t size = static_cast<std::uint64_t>(length);
  if (size < header_bytes)
    return Outcome::failure("at " + grouped(size) + (size == 1 ? " byte" : " bytes") +
                            " it is shorter than an archive's header (" + std::to_string(header_bytes) + " bytes)");
  std::uint8_t header[header_bytes];
  if (!file.read(0, header, sizeof header)) return {};
  const std::uint64_t directory_at = sector_offset(directory_sector(header));
  const std::uint64_t directory_end = directory_at + directory_records * record_bytes;
  const std::string directory_bytes = "(bytes " + grouped(directory_at) + " to " + grouped(directory_end - 1) + ")";
  if (directory_end > size)
    return Outcome::failure("the directory its header points at " + directory_bytes +
                            " lies beyond the end of the file (" + grouped(size) + " bytes)");
  if (evidence == ArchiveEvidence::directory) return {};

  std::vector<std::uint8_t> directory(directory_records * record_bytes);
  if (!file.read(directory_at, directory.data(), directory.size())) return {};
  int first_no_name = -1;
  bool any_name = false;
  for (int k = 0; k < directory_records; ++k) {
    const DirectoryRecord record = read_directory_record(directory.data(), k);
    std::uint8_t head[entry_head_bytes];
    const std::uint64_t start = sector_offset(record.sector);
    if (start + entry_head_bytes <= size && file.read(start, head, sizeof head) &&
        admit_entry(head) != EntryForm::not_admitted)
      return {};
    if (!is_name_field(record.name)) {
      if (first_no_name < 0) first_no_name = k;
    } else if (record.name[0] != ' ' && record.name[0] != 0) {
      any_name = true;
    }
  }
  const std::string none = "no record of the directory its header points at " + directory_bytes +
                           " leads to an N2 stream or a PMIT pack in the file, and ";
  if (first_no_name >= 0) {
    const std::uint8_t* name = directory.data() + record_bytes * static_cast<std::size_t>(first_no_name);
    return Outcome::failure(none + "record " + std::to_string(first_no_name) + " holds no name ('" +
                            shown_bytes({reinterpret_cast<const char*>(name), record_name_bytes}) + "')");
  }
  if (!any_name) return Outcome::failure(none + "its " + std::to_string(directory_records) + " records are all blank");
  return {};
}
