// The walk of one archive's directory: the header's directory field, the
// 507 records, each record's head and its admission (archive/archive.h),
// and every admitted entry loaded whole into entry_buffer for a visitor:
// the decoder of an extraction, the listing, the unpacking.
#pragma once

#include <string>
#include <string_view>

#include "archive/archive.h"
#include "common/run_context.h"
#include "common/workspace.h"
#include "files/byte_source.h"

// One record of the walk, as the walk found it.
struct EntryVisitor {
  virtual ~EntryVisitor() = default;
  // Record k's head passes no admission test: an extraction passes it over
  // in silence (with CutRecords::damaged, only when its size stays within
  // the archive).
  virtual void not_admitted(int k, const DirectoryRecord& record, const std::string& name) {
    (void)k, (void)record, (void)name;
  }
  // Record k is damaged before its entry could be loaded: its head lies
  // past the end, its size breaks the limits of an entry or reaches past
  // the end of the archive (already counted and reported); `why` says how,
  // in a few words.
  virtual void damaged(int k, const DirectoryRecord& record, const std::string& name, std::string_view why) {
    (void)k, (void)record, (void)name, (void)why;
  }
  // Record k's entry is admitted and loaded whole into entry_buffer
  // (ws.entry_size bytes). Status::failed stops the walk.
  virtual Status admitted(int k, const DirectoryRecord& record, const std::string& name, EntryForm form) = 0;
};

// Why a record whose size reaches past the end of the archive is damaged,
// admitted or not.
inline constexpr char record_past_the_end[] = "its record reaches past the end of the archive";

// What the walk makes of a record that passes no admission test and whose
// size reaches past the end of the archive. The classic extraction passes
// it over in silence, as it does every record it does not admit; bndtool's
// commands take it for a damaged entry (record_past_the_end), as they take
// an admitted one: unpack can keep only the bytes that are there.
enum class CutRecords { passed_over, damaged };

// Opens the archive, allocates the work buffers, reads the header and the
// directory and walks the 507 records, reporting progress and damage
// through run.reporter and handing every admitted entry to `visitor`.
Status walk_archive(const std::string& archive_path, Workspace& ws, RunContext& run, EntryVisitor& visitor,
                    CutRecords cut = CutRecords::passed_over);
// The same walk over bytes that are already open; `archive_path` names them in messages.
Status walk_archive(ByteSource& archive, const std::string& archive_path, Workspace& ws, RunContext& run,
                    EntryVisitor& visitor, CutRecords cut = CutRecords::passed_over);
