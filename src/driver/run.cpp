#include "driver/run.h"

#include <cerrno>
#include <cstdio>

#include "decode/entry.h"
#include "driver/archive.h"

namespace {

// The archive stays open from the open to the end of the run.
struct Archive {
  std::FILE* file = nullptr;
  ~Archive() {
    if (file) std::fclose(file);
  }
};

// The archive's length, or -1 when the platform cannot tell.
long long file_length(std::FILE* f) {
#ifdef _WIN32
  if (_fseeki64(f, 0, SEEK_END) != 0) return -1;
  return _ftelli64(f);
#else
  if (fseeko(f, 0, SEEK_END) != 0) return -1;
  return static_cast<long long>(ftello(f));
#endif
}

bool read_at(std::FILE* f, std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  // Sector offsets reach at most 65,536 x 2048 = 2^27 bytes: a long holds them everywhere.
  if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return false;
  return count == 0 || std::fread(into, 1, count, f) == count;
}

bool read_on(std::FILE* f, std::uint8_t* into, std::size_t count) {
  return count == 0 || std::fread(into, 1, count, f) == count;
}

}  // namespace

Status walk_archive(const std::string& archive_path, Workspace& ws, EntryVisitor& visitor) {
  Archive archive;
  errno = 0;
  archive.file = std::fopen(archive_path.c_str(), "rb");
  if (!archive.file) {
    ws.reporter->failed(Failure::open_archive, archive_path, errno);
    return Status::failed;
  }
  if (!allocate_buffers(ws)) {
    ws.reporter->failed(Failure::out_of_memory, {}, ENOMEM);
    return Status::failed;
  }
  const long long length = file_length(archive.file);

  // The header's one field, then the whole directory.
  errno = 0;
  if (!read_at(archive.file, 0, ws.entry_buffer, header_bytes) ||
      !read_at(archive.file, sector_offset(directory_sector(ws.entry_buffer)), ws.directory_buffer,
               directory_buffer_bytes)) {
    const int error_number = errno;
    release_buffers(ws);
    ws.reporter->failed(Failure::read_archive, archive_path, error_number);
    return Status::failed;
  }

  for (int k = 0; k < directory_records; ++k) {
    const DirectoryRecord record = read_directory_record(ws.directory_buffer, k);
    const std::string name = entry_name(record);
    const std::uint64_t start = sector_offset(record.sector);

    const bool head_read = read_at(archive.file, start, ws.entry_buffer, entry_head_bytes);
    ws.reporter->progress(k, k * 100 / 506, name);
    if (!head_read) {
      report_damaged(ws, name);
      visitor.passed_over(k, record, name, true);
      continue;
    }
    const EntryForm form = admit_entry(ws.entry_buffer);
    if (form == EntryForm::not_admitted) {
      visitor.passed_over(k, record, name, false);
      continue;
    }

    const bool fits = record.size >= entry_head_bytes && record.size <= entry_buffer_bytes &&
                      (length < 0 || start + record.size <= static_cast<std::uint64_t>(length));
    if (!fits || !read_on(archive.file, ws.entry_buffer + entry_head_bytes, record.size - entry_head_bytes)) {
      report_damaged(ws, name);
      visitor.passed_over(k, record, name, true);
      continue;
    }
    ws.entry_size = record.size;
    if (visitor.admitted(k, record, name, form) == Status::failed) return Status::failed;
  }

  ws.reporter->completed();
  release_buffers(ws);
  return ws.damaged_entries > 0 ? Status::damaged : Status::ok;
}

Status run_extraction(const RunOptions& options, Workspace& ws) {
  struct Decode : EntryVisitor {
    int pic_mode;
    Workspace& ws;
    Decode(int mode, Workspace& w) : pic_mode(mode), ws(w) {}
    Status admitted(int, const DirectoryRecord&, const std::string& name, EntryForm) override {
      return decode_entry(ws, name, pic_mode);
    }
  } decode(options.pic_mode, ws);
  ws.output_prefix = options.output_prefix;
  return walk_archive(options.archive_path, ws, decode);
}
