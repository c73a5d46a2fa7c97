#include "chd/chd_cache.h"

#include <algorithm>
#include <atomic>
#include <limits>

namespace chd {

namespace {

// Each worker keeps one hunk in hand and one waiting, the depth ahead of a
// read. Readers may be more than one, taking turns at places a few entries
// apart (the archive's entries read ahead of the walk), each with its depth
// ahead and the hunks it has read, which the next entry's reader may want
// again: room for four times the depth, and the current hunk and the one
// before (a read may straddle them). At 15 threads, 122 hunks of 19,584
// bytes: 2.4 MB.
std::uint32_t depth_of(int threads) { return threads > 1 ? 2 * static_cast<std::uint32_t>(threads) : 0; }
std::uint32_t slots_for(int threads) { return 4 * depth_of(threads) + 2; }

// As many of `threads` as have their slots within the cache's bytes (the
// workers' decoders, a few hunks each, shrink with them).
int threads_within(int threads, std::uint32_t hunk_bytes) {
  const std::uint64_t room = HunkCache::max_bytes / hunk_bytes;
  while (threads > 1 && slots_for(threads) > room) --threads;
  return std::max(threads, 1);
}

}  // namespace

HunkCache::HunkCache(Image& image, int threads)
    : image_(image),
      decoder_(image.header().hunk_bytes),
      thread_count_(threads_within(threads, image.header().hunk_bytes)) {
  const std::uint32_t last = image.header().hunk_count - 1;
  ahead_last_ = last;
  threads = thread_count_;
  depth_ = depth_of(threads);
  slots_.resize(slots_for(threads));
  sound_.assign(image.header().hunk_count, false);
  cached_once_.assign(image.header().hunk_count, false);
  for (Slot& s : slots_) s.data.resize(image.header().hunk_bytes);
  if (threads > 1)
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

HunkCache::~HunkCache() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  work_ready_.notify_all();
  for (std::thread& t : workers_) t.join();
}

void HunkCache::set_read_ahead(std::uint32_t first, std::uint32_t last) {
  std::lock_guard<std::mutex> hold(lock_);
  ahead_first_ = first;
  ahead_last_ = std::min(last, image_.header().hunk_count - 1);
}

void HunkCache::work() {
  HunkDecoder decoder(image_.header().hunk_bytes);
  std::unique_lock<std::mutex> hold(lock_);
  for (;;) {
    work_ready_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    Slot* slot = queue_.front();
    queue_.pop_front();
    slot->state = State::decoding;
    const auto index = static_cast<std::uint32_t>(slot->hunk);
    hold.unlock();
    Outcome read_back = image_.read_hunk(index, slot->data.data(), decoder);
    hold.lock();
    finished(*slot, std::move(read_back));
    hunk_done_.notify_all();
  }
}

void HunkCache::finished(Slot& slot, Outcome read_back) {
  slot.read_back = std::move(read_back);
  slot.state = slot.read_back.ok() ? State::ready : State::failed;
  if (slot.state != State::ready) return;
  const auto index = static_cast<std::size_t>(slot.hunk);
  sound_[index] = true;
  cached_once_[index] = true;
}

bool HunkCache::found_sound(std::uint32_t index) {
  std::lock_guard<std::mutex> hold(lock_);
  return sound_[index];
}

HunkCache::Slot* HunkCache::find(std::uint32_t index) {
  for (Slot& s : slots_)
    if (s.hunk == index && s.state != State::empty) return &s;
  return nullptr;
}

// A slot that may be given another hunk: not being filled, not holding a
// hunk in keep_first..keep_last. Of those, a hunk that was read before one
// decompressed ahead and not read yet (a reader may be about to); of the
// hunks read, the lowest, since the readers go forward and one of them may
// still want a hunk another has read (two entries share the hunk between
// them); of the others, the one asked for longest ago. Read-ahead
// (Taker::read_ahead, for a reader at `at`) never throws away what it did
// for a reader that has not come yet: it takes a hunk not read only when
// it lies far behind (no reader went there, a gap between entries).
HunkCache::Slot* HunkCache::victim(std::uint32_t keep_first, std::uint32_t keep_last, Taker taker,
                                   std::uint32_t at) {
  Slot* best = nullptr;
  for (Slot& s : slots_) {
    if (s.state == State::queued || s.state == State::decoding) continue;
    if (s.state == State::empty) return &s;
    if (s.hunk >= keep_first && s.hunk <= keep_last) continue;
    if (taker == Taker::read_ahead && !s.read && s.hunk + 4 * std::int64_t{depth_} >= at) continue;
    const bool better = !best || (s.read && !best->read) ||
                        (s.read && best->read && s.hunk < best->hunk) ||
                        (!s.read && !best->read && s.used < best->used);
    if (better) best = &s;
  }
  return best;
}

void HunkCache::read_ahead(std::uint32_t index) {
  if (depth_ == 0 || index < ahead_first_ || index >= ahead_last_) return;
  const std::uint32_t last = static_cast<std::uint32_t>(std::min<std::uint64_t>(ahead_last_, std::uint64_t{index} + depth_));
  int queued = 0;
  for (std::uint32_t next = index + 1; next <= last; ++next) {
    // Not what is there, nor what was there once behind the furthest read:
    // each hunk is read once in a pass over the archive (a reader that
    // wants one again, at the edge of two entries, takes it itself).
    if (find(next) || (next <= frontier_ && cached_once_[next])) continue;
    // Keep the hunk before `index` too: a read may straddle the two.
    Slot* slot = victim(index == 0 ? 0 : index - 1, last, Taker::read_ahead, index);
    if (!slot) break;
    slot->hunk = next;
    slot->read = false;
    slot->state = State::queued;
    slot->read_back = {};
    slot->used = clock_;  // not yet read: as old as now
    queue_.push_back(slot);
    ++queued;
  }
  if (queued == 1) work_ready_.notify_one();
  if (queued > 1) work_ready_.notify_all();
}

Outcome HunkCache::hunk(std::uint32_t index, const std::uint8_t*& bytes) {
  bytes = nullptr;
  std::unique_lock<std::mutex> hold(lock_);
  ++clock_;
  // The furthest hunk read in this pass; a read far behind it begins the next.
  if (index > frontier_ || frontier_ - index > 4 * depth_) frontier_ = index;
  Slot* slot = find(index);
  if (slot && slot->state == State::queued) {
    // Not started yet: the reader does it itself rather than wait.
    queue_.erase(std::find(queue_.begin(), queue_.end(), slot));
    slot->state = State::empty;
    slot = nullptr;
  }
  if (!slot) {
    slot = victim(index, index, Taker::reader, index);
    if (!slot) {
      // Every slot is being filled: wait for one.
      hunk_done_.wait(hold, [&] { return (slot = victim(index, index, Taker::reader, index)) != nullptr; });
    }
    slot->hunk = index;
    slot->state = State::decoding;
    slot->used = clock_;
    read_ahead(index);
    hold.unlock();
    Outcome read_back = image_.read_hunk(index, slot->data.data(), decoder_);
    hold.lock();
    finished(*slot, std::move(read_back));
  } else {
    slot->used = clock_;
    read_ahead(index);
    hunk_done_.wait(hold, [&] { return slot->state == State::ready || slot->state == State::failed; });
  }
  if (slot->state == State::failed) {
    slot->state = State::empty;  // tried again if asked again
    return slot->read_back;
  }
  slot->read = true;
  bytes = slot->data.data();
  return {};
}

Outcome HunkCache::check(std::uint32_t first, std::uint32_t last) {
  last = std::min(last, image_.header().hunk_count - 1);
  if (first > last) return {};
  std::atomic<std::uint32_t> next{first};
  std::mutex found_lock;
  std::uint32_t lowest = std::numeric_limits<std::uint32_t>::max();
  Outcome lowest_broken;
  auto run = [&](HunkDecoder& decoder) {
    std::vector<std::uint8_t> buffer(image_.header().hunk_bytes);
    for (;;) {
      const std::uint32_t i = next.fetch_add(1);
      if (i > last) return;
      {
        std::lock_guard<std::mutex> hold(found_lock);
        if (i > lowest) return;  // a lower hunk is already broken
      }
      if (found_sound(i)) continue;
      Outcome read_back = image_.read_hunk(i, buffer.data(), decoder);
      if (read_back.ok()) {
        std::lock_guard<std::mutex> hold(lock_);
        sound_[i] = true;
        continue;
      }
      std::lock_guard<std::mutex> hold(found_lock);
      if (i < lowest) lowest = i, lowest_broken = std::move(read_back);
    }
  };
  const std::uint32_t count = last - first + 1;
  const int helpers = static_cast<int>(std::min<std::uint32_t>(static_cast<std::uint32_t>(thread_count_), count)) - 1;
  std::vector<std::thread> threads;
  for (int t = 0; t < helpers; ++t)
    threads.emplace_back([&] {
      HunkDecoder decoder(image_.header().hunk_bytes);
      run(decoder);
    });
  // A decoder of its own here too, not the reader's: a reader on another
  // thread may still be at work.
  HunkDecoder decoder(image_.header().hunk_bytes);
  run(decoder);
  for (std::thread& t : threads) t.join();
  return lowest_broken;
}

}  // namespace chd
