/*
 * Walks an archive's directory and hands each entry to a visitor; run_extraction's visitor decodes
 * it. The header and directory are read first, then each record's head is judged before the rest
 * is read. ws.entry_buffer serves the header and all entries in turn, so a visitor must finish
 * with an entry's bytes before it returns.
 */
#include "driver/run.h"

#include <cerrno>
#include <cstdio>

#include "decode/entry.h"
#include "driver/archive.h"
#include "source/byte_source.h"


Status walk_archive(const std::string& archive_path, Workspace& ws, EntryVisitor& visitor) {
  std::unique_ptr<ByteSource> file = open_file_source(archive_path);
  if (!file) {
    ws.reporter->failed(Failure::open_archive, archive_path, errno);
    return Status::failed;
  }
  return walk_archive(*file, archive_path, ws, visitor);
}

Status walk_archive(ByteSource& archive, const std::string& archive_path, Workspace& ws, EntryVisitor& visitor) {
  if (!allocate_buffers(ws)) {
    ws.reporter->failed(Failure::out_of_memory, {}, ENOMEM);
    return Status::failed;
  }
  const long long length = archive.length();

  // The header's one field, then the whole directory.
  errno = 0;
  // The order matters: the header read into entry_buffer tells where the directory lies, and ||
  // skips the second read when the first fails.
  if (!archive.read(0, ws.entry_buffer, header_bytes) ||
      !archive.read(sector_offset(directory_sector(ws.entry_buffer)), ws.directory_buffer, directory_buffer_bytes)) {
    // Saved first, as release_buffers may change errno.
    const int error_number = errno;
    release_buffers(ws);
    ws.reporter->failed(Failure::read_archive, archive_path, error_number);
    return Status::failed;
  }

  for (int k = 0; k < directory_records; ++k) {
    const DirectoryRecord record = read_directory_record(ws.directory_buffer, k);
    const std::string name = entry_name(record);
    const std::uint64_t start = sector_offset(record.sector);

    const bool head_read = archive.read(start, ws.entry_buffer, entry_head_bytes);
    // Runs from 0 to 100 as k goes from 0 to 506: k = 253 gives 25300 / 506 = 50.
    ws.reporter->progress(k, k * 100 / 506, name);
    if (!head_read) {
      report_damaged(ws, name);
      visitor.passed_over(k, record, name, true);
      continue;
    }
    // Judged on the head alone, before the size is checked, so a record that is not admitted never
    // counts as damaged for its size.
    const EntryForm form = admit_entry(ws.entry_buffer);
    if (form == EntryForm::not_admitted) {
      visitor.passed_over(k, record, name, false);
      continue;
    }

    // The lower bound keeps the subtraction in the read below from wrapping, the upper one keeps
    // that read inside entry_buffer. A negative length switches the end test off, leaving the read
    // to find out.
    const bool fits = record.size >= entry_head_bytes && record.size <= entry_buffer_bytes &&
                      (length < 0 || start + record.size <= static_cast<std::uint64_t>(length));
    if (!fits || !archive.read(start + entry_head_bytes, ws.entry_buffer + entry_head_bytes, record.size - entry_head_bytes)) {
      report_damaged(ws, name);
      visitor.passed_over(k, record, name, true);
      continue;
    }
    // Bytes of a longer earlier entry may still follow this one in the buffer; entry_size marks
    // where it ends.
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
  // A given source wins; archive_path then serves only to name the archive in failures.
  if (options.source) return walk_archive(*options.source, options.archive_path, ws, decode);
  return walk_archive(options.archive_path, ws, decode);
}
