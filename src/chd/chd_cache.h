// A few decompressed hunks of a CHD image, for one reader that goes
// through the image mostly forward (the archive's entries lie in order).
//
// Hunks ahead of the last one asked for are decompressed on worker threads
// while the reader works on the current one, so that decompression keeps
// pace with the extraction. The cache holds a fixed number of hunks
// (eight per thread and two more), never the image, and never more than
// 64 MiB of them: big hunks get fewer threads and slots, down to the
// reader alone with two slots (the hunk it reads and the one before, which
// a read may straddle). A hunk holds at most 16 MiB (the header's bound),
// so that two of them always fit.
//
// Every hunk is checked (its CRC) when it is decompressed, and the cache
// keeps note (a bit a hunk) of the hunks found sound, so that a caller who
// must know the whole of a run of hunks sound need only check the ones no
// read has reached.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "chd/chd_image.h"

namespace chd {

class HunkCache {
 public:
  // `threads` decompress ahead; 0 or 1: none, every hunk is decompressed
  // by the reader when it asks for it.
  HunkCache(Image& image, int threads);
  ~HunkCache();
  HunkCache(const HunkCache&) = delete;
  HunkCache& operator=(const HunkCache&) = delete;

  // Decompresses ahead only within hunks first..last (what the reader will
  // read; by default the whole image).
  void set_read_ahead(std::uint32_t first, std::uint32_t last);

  // Points `bytes` at hunk `index` (hunk_bytes), valid until the next call.
  // A failure when it cannot be read, `bytes` then null.
  Outcome hunk(std::uint32_t index, const std::uint8_t*& bytes);

  // Decompresses hunks first..last on every thread and checks them, save
  // those already found sound. A failure gives the reason of the lowest
  // broken hunk. May run beside the reader's hunk().
  Outcome check(std::uint32_t first, std::uint32_t last);

  std::size_t capacity() const { return slots_.size(); }
  int threads() const { return thread_count_; }

  // The bytes that the slots of all hunks may take together.
  static constexpr std::uint64_t max_bytes = 64u << 20;

 private:
  enum class State { empty, queued, decoding, ready, failed };
  struct Slot {
    std::int64_t hunk = -1;
    State state = State::empty;
    std::vector<std::uint8_t> data;
    Outcome read_back;  // how filling it went
    std::uint64_t used = 0;  // when the reader last asked for it
    bool read = false;       // handed to the reader since it was filled
  };

  void work();
  void finished(Slot& slot, Outcome read_back);  // with lock_ held
  bool found_sound(std::uint32_t index);
  Slot* find(std::uint32_t index);
  enum class Taker { reader, read_ahead };  // who wants a slot
  Slot* victim(std::uint32_t keep_first, std::uint32_t keep_last, Taker taker, std::uint32_t at);
  void read_ahead(std::uint32_t index);

  Image& image_;
  HunkDecoder decoder_;  // the reader's own
  std::vector<Slot> slots_;
  std::uint32_t ahead_first_ = 0, ahead_last_ = 0;
  std::uint32_t depth_ = 0;     // hunks decompressed ahead
  std::uint32_t frontier_ = 0;  // the furthest hunk asked for in this pass
  std::uint64_t clock_ = 0;

  std::mutex lock_;
  std::condition_variable work_ready_;  // the workers wait for the queue
  std::condition_variable hunk_done_;   // the reader waits for its hunk, or a slot
  std::deque<Slot*> queue_;
  std::vector<bool> sound_;        // by hunk: decompressed and its CRC matched
  std::vector<bool> cached_once_;  // by hunk: has been in a slot, sound
  bool stopping_ = false;
  int thread_count_ = 0;
  std::vector<std::thread> workers_;
};

}  // namespace chd
