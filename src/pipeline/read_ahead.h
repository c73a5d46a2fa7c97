// The archive read ahead of the walk, and its entries' streams expanded, on
// threads of their own.
//
// The walk reads the archive in one order: the header and the directory,
// then, record after record, an entry's 32-byte head and, when the head
// admits it and its size is sound, the rest of the entry. ReadAhead reads
// the directory once for itself, then its threads do the same reads for the
// records ahead of the walk, each into a slot of its own, and expand the
// streams of every admitted entry (n2/expanded.h). The walk's reads are
// served from the slots when they ask for exactly the bytes a slot holds;
// any other read, and any the threads could not make, goes to the source
// itself, so every read returns what the source returns. Only one thread
// reads the source at a time.
//
// At most a fixed number of entries is held ahead of the one the walk reads,
// each with a bounded expanded output, so memory does not grow with the
// archive. Records that hold no entry keep only their heads, and are read
// further ahead.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "n2/expanded.h"
#include "files/byte_source.h"

class ReadAhead : public ByteSource {
 public:
  // Reads through `source` with `threads` threads (at least one). When the
  // directory cannot be read, nothing is read ahead and every read goes
  // straight to the source.
  ReadAhead(ByteSource& source, int threads);
  ~ReadAhead() override;
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  bool read(std::uint64_t offset, std::uint8_t* into, std::size_t count) override;
  long long length() const override { return length_; }

  // The streams of record k's entry, expanded, when the walk's last read was
  // the rest of that entry and came from its slot; else null. Valid until
  // the next read.
  const ExpandedEntry* expanded(int record) const;

 private:
  struct Buffers;
  struct Slot;

  void worker();
  void prepare(int k, Slot& slot);
  bool take_buffers(int k, Slot& slot);
  bool read_source(std::uint64_t offset, std::uint8_t* into, std::size_t count);
  Slot* ready_slot(int k);
  void release(Slot& slot);

  ByteSource& source_;
  const long long length_;
  std::mutex source_mutex_;  // one reader of the source at a time

  std::vector<std::unique_ptr<Slot>> slots_;  // one per record, in record order
  int window_ = 0;                            // records that may hold an entry ahead of the walk

  // The walk's thread alone.
  int next_head_ = 0;      // the record whose head the walk reads next
  int current_ = -1;       // the record whose head it read last
  int served_entry_ = -1;  // the record whose rest the last read served from its slot

  std::mutex mutex_;
  std::condition_variable changed_;
  int next_claim_ = 0;  // the next record a thread takes
  int walk_at_ = 0;     // the record the walk reads
  bool stopping_ = false;
  std::vector<std::unique_ptr<Buffers>> spare_;  // released by the walk, for the next entry
  std::vector<std::thread> threads_;
};
