#include "pipeline/read_ahead.h"

#include <algorithm>
#include <cstring>

#include "archive/archive.h"

namespace {

// Entries held ahead of the walk: two a thread and one more, so that a
// thread seldom waits for the walk while it has work to take. The expanded output
// kept for one entry: a full-size picture is 300 KB; an entry of many
// pieces expands the rest itself.
constexpr int records_per_thread = 2;
constexpr int records_spare = 1;
constexpr std::size_t expanded_budget = 1u << 20;
// A record that holds no entry for the walk (its head refused, or its size
// not sound) keeps nothing but its head, so the threads read such records
// further ahead: a run of them, common in a sparse or damaged archive, then
// costs the walk no wait and the threads no wake-up per record.
constexpr int heads_ahead = 64;

}  // namespace

// An entry's bytes and its streams' output; reused from record to record,
// so that their memory is allocated and touched once.
struct ReadAhead::Buffers {
  std::vector<std::uint8_t> entry;  // the whole entry, head included, in its first `size` bytes
  ExpandedEntry expanded;
};

struct ReadAhead::Slot {
  enum class State { waiting, working, ready };
  std::uint64_t start = 0;
  std::uint32_t size = 0;
  State state = State::waiting;  // guarded by mutex_
  bool head_read = false;
  bool entry_read = false;
  std::uint8_t head[entry_head_bytes]{};
  std::unique_ptr<Buffers> buffers;  // for an entry read ahead, until the walk's release
};

ReadAhead::ReadAhead(ByteSource& source, int threads) : source_(source), length_(source.length()) {
  std::uint8_t header[header_bytes];
  std::vector<std::uint8_t> directory(directory_buffer_bytes);
  if (!source_.read(0, header, sizeof header) ||
      !source_.read(sector_offset(directory_sector(header)), directory.data(), directory.size()))
    return;
  slots_.reserve(directory_records);
  for (int k = 0; k < directory_records; ++k) {
    const DirectoryRecord record = read_directory_record(directory.data(), k);
    auto slot = std::make_unique<Slot>();
    slot->start = sector_offset(record.sector);
    slot->size = record.size;
    slots_.push_back(std::move(slot));
  }
  const int n = std::max(1, threads);
  window_ = records_per_thread * n + records_spare;
  threads_.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) threads_.emplace_back([this] { worker(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

bool ReadAhead::read_source(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  std::lock_guard<std::mutex> lock(source_mutex_);
  return source_.read(offset, into, count);
}

void ReadAhead::worker() {
  for (;;) {
    int k = 0;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] {
        return stopping_ || next_claim_ >= static_cast<int>(slots_.size()) || next_claim_ < walk_at_ + heads_ahead;
      });
      if (stopping_ || next_claim_ >= static_cast<int>(slots_.size())) return;
      k = next_claim_++;
      slots_[static_cast<std::size_t>(k)]->state = Slot::State::working;
    }
    Slot& slot = *slots_[static_cast<std::size_t>(k)];
    prepare(k, slot);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot.state = Slot::State::ready;
    }
    changed_.notify_all();
  }
}

// Buffers for record k's entry, once k is among the records held ahead of
// the walk (the walk's own record always is, so the walk never waits on a
// record that waits on it). False when the read-ahead is stopping.
bool ReadAhead::take_buffers(int k, Slot& slot) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this, k] { return stopping_ || k < walk_at_ + window_; });
    if (stopping_) return false;
    if (!spare_.empty()) {
      slot.buffers = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  if (!slot.buffers) slot.buffers = std::make_unique<Buffers>();
  return true;
}

// The reads the walk makes for record k, and the expansion of its entry.
void ReadAhead::prepare(int k, Slot& slot) {
  slot.head_read = read_source(slot.start, slot.head, sizeof slot.head);
  if (!slot.head_read || admit_entry(slot.head) == EntryForm::not_admitted) return;
  if (slot.size < entry_head_bytes || slot.size > entry_buffer_bytes ||
      (length_ >= 0 && slot.start + slot.size > static_cast<std::uint64_t>(length_)))
    return;
  if (!take_buffers(k, slot)) return;
  std::vector<std::uint8_t>& entry = slot.buffers->entry;
  if (entry.size() < slot.size) entry.resize(slot.size);
  std::memcpy(entry.data(), slot.head, entry_head_bytes);
  slot.entry_read = read_source(slot.start + entry_head_bytes, entry.data() + entry_head_bytes,
                                slot.size - entry_head_bytes);
  if (slot.entry_read) expand_entry(entry.data(), slot.size, expanded_budget, slot.buffers->expanded);
}

ReadAhead::Slot* ReadAhead::ready_slot(int k) {
  Slot* slot = slots_[static_cast<std::size_t>(k)].get();
  std::unique_lock<std::mutex> lock(mutex_);
  if (walk_at_ != k) {
    walk_at_ = k;
    lock.unlock();
    changed_.notify_all();
    lock.lock();
  }
  changed_.wait(lock, [slot] { return slot->state == Slot::State::ready; });
  return slot;
}

bool ReadAhead::read(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  served_entry_ = -1;
  const int n = static_cast<int>(slots_.size());
  // The rest of the entry whose head came last.
  if (current_ >= 0) {
    Slot& slot = *slots_[static_cast<std::size_t>(current_)];
    if (slot.entry_read && offset == slot.start + entry_head_bytes && count == slot.size - entry_head_bytes) {
      std::memcpy(into, slot.buffers->entry.data() + entry_head_bytes, count);
      served_entry_ = current_;
      return true;
    }
  }
  // The next record's head.
  if (next_head_ < n && count == entry_head_bytes && offset == slots_[static_cast<std::size_t>(next_head_)]->start) {
    const int k = next_head_++;
    if (current_ >= 0) release(*slots_[static_cast<std::size_t>(current_)]);
    current_ = k;
    Slot& slot = *ready_slot(k);
    if (slot.head_read) {
      std::memcpy(into, slot.head, count);
      return true;
    }
  }
  return read_source(offset, into, count);
}

// A slot the walk is done with gives its buffers to the next claim.
void ReadAhead::release(Slot& slot) {
  slot.entry_read = false;
  if (!slot.buffers) return;
  std::lock_guard<std::mutex> lock(mutex_);
  spare_.push_back(std::move(slot.buffers));
}

const ExpandedEntry* ReadAhead::expanded(int record) const {
  return record == served_entry_ ? &slots_[static_cast<std::size_t>(record)]->buffers->expanded : nullptr;
}
