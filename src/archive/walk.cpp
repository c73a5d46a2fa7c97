/*
 * Goes through an archive's directory in order and tells the visitor whether each record is
 * damaged, not admitted or admitted. The overload taking a path only opens the file and hands over
 * to the other. Heads and entries all land in the same ws.entry_buffer, so a visitor must be done
 * with an entry before it returns. Damaged records do not stop the walk; a failed visitor does.
 */
#include "archive/walk.h"

#include <cerrno>
#include <memory>

Status walk_archive(const std::string& archive_path, Workspace& ws, RunContext& run, EntryVisitor& visitor,
                    CutRecords cut) {
  std::unique_ptr<ByteSource> file = open_file_source(archive_path);
  if (!file) {
    run.reporter->failed(Failure::open_archive, archive_path, errno);
    return Status::failed;
  }
  return walk_archive(*file, archive_path, ws, run, visitor, cut);
}

Status walk_archive(ByteSource& archive, const std::string& archive_path, Workspace& ws, RunContext& run,
                    EntryVisitor& visitor, CutRecords cut) {
  if (!allocate_buffers(ws)) {
    run.reporter->failed(Failure::out_of_memory, {}, ENOMEM);
    return Status::failed;
  }
  const long long length = archive.length();

  // The header's one field, then the whole directory.
  errno = 0;
  // The header only has to last until the directory is located, so it borrows entry_buffer, which
  // the record heads then overwrite.
  if (!archive.read(0, ws.entry_buffer, header_bytes) ||
      !archive.read(sector_offset(directory_sector(ws.entry_buffer)), ws.directory_buffer, directory_buffer_bytes)) {
    const int error_number = errno;
    release_buffers(ws);
    run.reporter->failed(Failure::read_archive, archive_path, error_number);
    return Status::failed;
  }

  for (int k = 0; k < directory_records; ++k) {
    const DirectoryRecord record = read_directory_record(ws.directory_buffer, k);
    const std::string name = entry_name(record);
    const std::uint64_t start = sector_offset(record.sector);

    const bool head_read = archive.read(start, ws.entry_buffer, entry_head_bytes);
    // Record 253 of 0 to 506 shows 25300 / 506 = 50 percent, the last one 100.
    run.reporter->progress(k, k * 100 / (directory_records - 1), name);
    if (!head_read) {
      constexpr char why[] = "its head lies past the end of the file";
      report_damaged(run, name, why);
      visitor.damaged(k, record, name, why);
      continue;
    }
    // With an unknown length (negative) this stays false, and a cut entry shows up as a failed
    // read below.
    const bool past_the_end = length >= 0 && start + record.size > static_cast<std::uint64_t>(length);
    const EntryForm form = admit_entry(ws.entry_buffer);
    if (form == EntryForm::not_admitted) {
      if (past_the_end && cut == CutRecords::damaged) {
        report_damaged(run, name, record_past_the_end);
        visitor.damaged(k, record, name, record_past_the_end);
      } else {
        visitor.not_admitted(k, record, name);
      }
      continue;
    }

    // The size limits must hold before the read below: a size under entry_head_bytes would take
    // the subtraction below zero, and one above entry_buffer_bytes would overrun the buffer.
    const char* why = record.size < entry_head_bytes      ? "its size is below 32 bytes"
                      : record.size > entry_buffer_bytes  ? "its size is above 745,472 bytes"
                      : past_the_end                      ? record_past_the_end
                                                          : nullptr;
    if (!why && !archive.read(start + entry_head_bytes, ws.entry_buffer + entry_head_bytes, record.size - entry_head_bytes))
      why = "cannot be read whole";
    if (why) {
      report_damaged(run, name, why);
      visitor.damaged(k, record, name, why);
      continue;
    }
    ws.entry_size = record.size;
    if (visitor.admitted(k, record, name, form) == Status::failed) return Status::failed;
  }

  run.reporter->completed();
  release_buffers(ws);
  return run.damaged_entries > 0 ? Status::damaged : Status::ok;
}
