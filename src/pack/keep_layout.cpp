#include "pack/keep_layout.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "archive/archive.h"
#include "common/bytes.h"
#include "common/text.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sector s (0 to 65,535) begins at byte (s + 1) x 2048; the header's sector,
// before sector 0, is always used.
constexpr std::uint64_t sector_count = 0x10000;
constexpr std::uint64_t directory_sectors = (directory_records * record_bytes + sector_bytes - 1) / sector_bytes;

std::uint64_t sectors_for(std::uint64_t bytes) { return (bytes + sector_bytes - 1) / sector_bytes; }

// A byte range of the archive, [begin, end).
struct Span {
  std::uint64_t begin, end;
};

// Which sectors hold something that must stay.
class SectorMap {
 public:
  SectorMap() : used_(sector_count, false) {}
  void take(std::uint64_t first, std::uint64_t count) {
    for (std::uint64_t s = first; s < first + count && s < sector_count; ++s) used_[s] = true;
  }
  bool free(std::uint64_t first, std::uint64_t count) const {
    for (std::uint64_t s = first; s < first + count; ++s)
      if (s < sector_count && used_[s]) return false;
    return true;
  }
  // The first sector of the first free run of `count` sectors at or after
  // `from` whose start a record can address; sector_count when none.
  std::uint64_t first_run(std::uint64_t count, std::uint64_t from = 0) const {
    std::uint64_t run = 0;
    for (std::uint64_t s = from; s < sector_count; ++s) {
      run = used_[s] ? 0 : run + 1;
      if (run == std::max<std::uint64_t>(count, 1)) return s + 1 - run;
    }
    // A run that starts free within the map and goes on past its end.
    std::uint64_t start = sector_count;
    while (start > from && !used_[start - 1]) --start;
    return start;
  }

 private:
  std::vector<bool> used_;
};

void put_le(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// One layer of the archive written: `count` bytes from `at`, taken from the
// rest file, an original file, bytes in memory, or zeros. Later layers lie
// over earlier ones.
struct Layer {
  enum class From { rest, file, memory, zeros } from;
  std::uint64_t at, count;
  std::uint64_t source_at = 0;            // in the rest file, or the original file
  const std::uint8_t* memory = nullptr;
  const ManifestEntry* entry = nullptr;   // whose file
};

// The archive's bytes [from, from + count) into `into`: zeros where no layer lies.
Outcome compose(const std::vector<Layer>& layers, const Bytes& rest, const OriginalFiles& files, std::uint64_t from,
                std::uint8_t* into, std::size_t count) {
  std::memset(into, 0, count);
  for (const Layer& l : layers) {
    const std::uint64_t begin = std::max(from, l.at), end = std::min(from + count, l.at + l.count);
    if (begin >= end) continue;
    std::uint8_t* to = into + (begin - from);
    const auto n = static_cast<std::size_t>(end - begin);
    const std::uint64_t skip = l.source_at + (begin - l.at);
    switch (l.from) {
      case Layer::From::rest: std::memcpy(to, rest.data() + skip, n); break;
      case Layer::From::memory: std::memcpy(to, l.memory + (begin - l.at), n); break;
      case Layer::From::zeros: std::memset(to, 0, n); break;
      case Layer::From::file:
        if (Outcome read = files.read(*l.entry, skip, to, n); !read.ok()) return read;
        break;
    }
  }
  return {};
}

std::string quoted(const ManifestEntry& e) { return quote_name(e.name); }

// The original archive as layers (the rest, then each entry's original
// bytes over it), its directory sector and its directory's records, after
// the checks that the rest and the originals fill the archive as the
// records say.
struct Original {
  std::vector<Layer> layers;
  std::uint16_t directory = 0;
  std::uint64_t directory_at = 0;
  Bytes dir;
};

Outcome original_archive(const ManifestLayout& layout, const Bytes& rest, const std::vector<LaidEntry>& entries,
                         const OriginalFiles& files, Original& original) {
  const std::uint64_t length = layout.length;
  std::vector<Layer>& layers = original.layers;

  // What the records cover, and the rest between.
  std::vector<Span> covered;
  for (const LaidEntry& e : entries) {
    const ManifestEntry& m = *e.entry;
    if (m.record < 0) continue;
    const std::uint64_t begin = sector_offset(static_cast<std::uint16_t>(m.sector));
    const std::uint64_t end = begin + m.covered;
    if (m.covered > 0 && end > length)
      return Outcome::failure("record " + std::to_string(m.record) + " of " + quoted(m) + " covers bytes " +
                              grouped(begin) + " to " + grouped(end - 1) + ", past the archive's length of " +
                              grouped(length));
    std::uint64_t held = e.original.size();
    if (!e.changed)
      if (Outcome sized = files.size(m, held); !sized.ok()) return sized;
    if ((!e.changed || !e.original.empty()) && held != m.covered)
      return Outcome::failure((m.original.empty() ? m.files.front() : m.original) + ": the file holds " +
                              grouped(held) + " bytes; the entry's record covered " + grouped(m.covered) +
                              " (the entry's original bytes must stay as unpack wrote them)");
    if (end > begin) covered.push_back({begin, end});
  }
  std::sort(covered.begin(), covered.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  std::uint64_t at = 0, outside_bytes = 0;
  const auto outside = [&](std::uint64_t begin, std::uint64_t end) {
    layers.push_back({Layer::From::rest, begin, end - begin, outside_bytes});
    outside_bytes += end - begin;
  };
  for (const Span& s : covered) {
    if (s.begin > at) outside(at, s.begin);
    at = std::max(at, s.end);
  }
  if (at < length) outside(at, length);
  if (outside_bytes != rest.size())
    return Outcome::failure(layout.file + " holds " + grouped(rest.size()) + " bytes, but the entries' records leave " +
                            grouped(outside_bytes) +
                            " bytes of the archive outside them: an entry line or an archive-record line of the "
                            "unpacked archive was removed or changed");

  // The original archive: each entry's bytes over the rest.
  for (const LaidEntry& e : entries) {
    const ManifestEntry& m = *e.entry;
    if (m.record < 0 || m.covered == 0) continue;
    const std::uint64_t begin = sector_offset(static_cast<std::uint16_t>(m.sector));
    if (!e.changed) layers.push_back({Layer::From::file, begin, m.covered, 0, nullptr, &m});
    else if (!e.original.empty()) layers.push_back({Layer::From::memory, begin, m.covered, 0, e.original.data()});
  }

  if (length < header_bytes) return Outcome::failure(layout.file + ": the archive is too short to hold its header");
  std::uint8_t header[header_bytes];
  if (Outcome read = compose(layers, rest, files, 0, header, header_bytes); !read.ok()) return read;
  const std::uint16_t directory = directory_sector(header);
  const std::uint64_t directory_at = sector_offset(directory);
  if (directory_at + directory_records * record_bytes > length)
    return Outcome::failure(layout.file + ": the directory lies past the end of the archive");
  original.directory = directory;
  original.directory_at = directory_at;
  original.dir.resize(directory_records * record_bytes);
  return compose(layers, rest, files, directory_at, original.dir.data(), original.dir.size());
}

// A record for an entry line that names none (added by hand): the first
// record no line names.
Outcome claim_record(std::vector<bool>& named, const ManifestEntry& m, int& record) {
  const auto free_record = std::find(named.begin(), named.end(), false);
  if (free_record == named.end())
    return Outcome::failure("entry " + quoted(m) + " has no archive-record line, and every record of the "
                            "directory is taken");
  record = static_cast<int>(free_record - named.begin());
  *free_record = true;
  return {};
}

// Which records the entry lines name.
std::vector<bool> named_records(const std::vector<LaidEntry>& entries) {
  std::vector<bool> named(directory_records, false);
  for (const LaidEntry& e : entries)
    if (e.entry->record >= 0) named[static_cast<std::size_t>(e.entry->record)] = true;
  return named;
}

// Names: the hex form's bytes as given; a plain name where the record no
// longer reads as it, padded with spaces.
void name_records(const std::vector<LaidEntry>& entries, const std::vector<int>& record, Bytes& dir) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ManifestEntry& m = *entries[i].entry;
    std::uint8_t* r = dir.data() + record_bytes * static_cast<std::size_t>(record[i]);
    if (!m.record_name.empty()) {
      std::memcpy(r, m.record_name.data(), record_name_bytes);
      continue;
    }
    if (entry_name(read_directory_record(dir.data(), record[i])) == m.name) continue;
    for (std::size_t j = 0; j < record_name_bytes; ++j)
      r[j] = j < m.name.size() ? static_cast<std::uint8_t>(m.name[j]) : ' ';
  }
}

void set_record(Bytes& dir, int record, std::uint64_t size, std::uint64_t sector) {
  std::uint8_t* r = dir.data() + record_bytes * static_cast<std::size_t>(record);
  put_le(r + record_size_at, static_cast<std::uint32_t>(size), 3);
  put_le(r + record_sector_at, static_cast<std::uint32_t>(sector), 2);
}

Outcome too_large(const ManifestEntry& m, std::size_t bytes) {
  return Outcome::failure("entry " + quoted(m) + " takes " + grouped(bytes) +
                          " bytes, more than the 16,777,215 a record can tell");
}

// The archive's `total` bytes, a window at a time.
Outcome write_layers(const std::vector<Layer>& layers, const Bytes& rest, const OriginalFiles& files,
                     std::uint64_t total, OutFile& out) {
  Bytes window(std::min<std::uint64_t>(total, std::uint64_t{1} << 20));
  for (std::uint64_t from = 0; from < total; from += window.size()) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), total - from));
    if (Outcome made = compose(layers, rest, files, from, window.data(), n); !made.ok()) return made;
    out_write(out, window.data(), n);
  }
  return {};
}

}  // namespace

Outcome write_in_layout(const ManifestLayout& layout, const Bytes& rest, const std::vector<LaidEntry>& entries,
                        const OriginalFiles& files, OutFile& out, LayoutReport& report) {
  report = LayoutReport{};
  const std::uint64_t length = layout.length;
  Original original;
  if (Outcome made = original_archive(layout, rest, entries, files, original); !made.ok()) return made;
  std::vector<Layer>& layers = original.layers;
  const std::uint16_t directory = original.directory;
  const std::uint64_t directory_at = original.directory_at;
  Bytes& dir = original.dir;

  SectorMap map;
  map.take(directory, directory_sectors);
  std::vector<bool> named = named_records(entries);
  for (const LaidEntry& e : entries) {
    // An unchanged entry keeps every sector its record claims, those past
    // the archive's end too.
    if (!e.changed && e.entry->record >= 0) {
      const DirectoryRecord r = read_directory_record(dir.data(), e.entry->record);
      map.take(e.entry->sector, sectors_for(std::max<std::uint64_t>(e.entry->covered, r.size)));
    }
  }

  // Where each changed entry goes: first those that stay, then the moves.
  std::vector<std::int64_t> start(entries.size(), -1);
  std::vector<int> record(entries.size(), -1);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LaidEntry& e = entries[i];
    record[i] = e.entry->record;
    if (!e.changed || e.entry->record < 0) continue;
    const std::uint64_t need = sectors_for(e.bytes.size());
    if (map.free(e.entry->sector, need)) {
      start[i] = e.entry->sector;
      map.take(e.entry->sector, need);
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LaidEntry& e = entries[i];
    if (!e.changed || start[i] >= 0) continue;
    const ManifestEntry& m = *e.entry;
    if (record[i] < 0)
      if (Outcome claimed = claim_record(named, m, record[i]); !claimed.ok()) return claimed;
    const std::uint64_t need = sectors_for(e.bytes.size());
    const std::uint64_t to = map.first_run(need);
    if (to >= sector_count)
      return Outcome::failure("entry " + quoted(m) + " needs " + grouped(need) +
                              " sectors, and no free run of them starts at or before sector 65,535");
    start[i] = static_cast<std::int64_t>(to);
    map.take(to, need);
    const std::int64_t before = m.record >= 0 ? static_cast<std::int64_t>(sectors_for(m.covered)) : 0;
    report.moves.push_back({m.name, m.record >= 0 ? static_cast<int>(m.sector) : -1, static_cast<int>(to),
                            static_cast<std::int64_t>(need) - before});
  }

  // The changed entries' bytes, zeros to the end of their last sectors,
  // and their records.
  std::uint64_t total = length;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LaidEntry& e = entries[i];
    if (!e.changed) continue;
    const ManifestEntry& m = *e.entry;
    if (e.bytes.size() > 0xFFFFFF) return too_large(m, e.bytes.size());
    const std::uint64_t begin = sector_offset(static_cast<std::uint16_t>(start[i]));
    const std::uint64_t end = begin + sectors_for(e.bytes.size()) * sector_bytes;
    layers.push_back({Layer::From::zeros, begin, end - begin});
    layers.push_back({Layer::From::memory, begin, e.bytes.size(), 0, e.bytes.data()});
    total = std::max(total, end);
    set_record(dir, record[i], e.bytes.size(), static_cast<std::uint64_t>(start[i]));
  }
  name_records(entries, record, dir);
  layers.push_back({Layer::From::memory, directory_at, dir.size(), 0, dir.data()});

  return write_layers(layers, rest, files, total, out);
}

Outcome write_compact(const ManifestLayout& layout, const Bytes& rest, const std::vector<LaidEntry>& entries,
                      const OriginalFiles& files, OutFile& out, LayoutReport& report) {
  report = LayoutReport{};
  Original original;
  if (Outcome made = original_archive(layout, rest, entries, files, original); !made.ok()) return made;
  Bytes& dir = original.dir;

  // The header's sector and the directory's, as the original holds them.
  Bytes head(sector_bytes), directory_sectors_bytes(directory_sectors * sector_bytes);
  if (Outcome read = compose(original.layers, rest, files, 0, head.data(), head.size()); !read.ok()) return read;
  if (Outcome read = compose(original.layers, rest, files, original.directory_at, directory_sectors_bytes.data(),
                             directory_sectors_bytes.size());
      !read.ok())
    return read;
  std::vector<Layer> layers;
  layers.push_back({Layer::From::memory, 0, head.size(), 0, head.data()});
  layers.push_back({Layer::From::memory, original.directory_at, directory_sectors_bytes.size(), 0,
                    directory_sectors_bytes.data()});
  SectorMap map;
  map.take(original.directory, directory_sectors);
  std::uint64_t total = std::max<std::uint64_t>(sector_bytes, original.directory_at + directory_sectors_bytes.size());

  // The sectors each entry's record claims, and the order on the disc.
  const std::size_t n = entries.size();
  std::vector<std::uint64_t> claimed(n, 0);
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < n; ++i) {
    const ManifestEntry& m = *entries[i].entry;
    if (m.record < 0) continue;
    order.push_back(i);
    claimed[i] = sectors_for(std::max<std::uint64_t>(m.covered, read_directory_record(dir.data(), m.record).size));
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].entry->sector < entries[b].entry->sector;
  });

  // A record that no line names keeps its sector, and the sectors it points
  // at keep what they held, which is what admission reads there: the
  // archive writer points its blank records at a blank sector of its own.
  // A named record that claims no sector (an empty one) points at that
  // blank sector too, where there is one (its own sector may now lie past
  // the end, or at an entry's start); else it keeps its sector, and the
  // sector what it held.
  const auto stays_empty = [&](std::size_t i) {
    return entries[i].entry->record >= 0 && claimed[i] == 0 && !(entries[i].changed && !entries[i].bytes.empty());
  };
  std::vector<std::pair<std::uint64_t, Bytes>> kept_sectors;
  const auto keep = [&](std::uint64_t first, std::uint64_t count) -> Outcome {
    for (std::uint64_t s = first; s < first + count && s < sector_count; ++s) {
      const std::uint64_t at = sector_offset(static_cast<std::uint16_t>(s));
      if (!map.free(s, 1) || at >= layout.length) continue;
      map.take(s, 1);
      Bytes kept(sector_bytes);
      if (Outcome read = compose(original.layers, rest, files, at, kept.data(), kept.size()); !read.ok()) return read;
      kept_sectors.emplace_back(at, std::move(kept));
      total = std::max<std::uint64_t>(total, at + sector_bytes);
    }
    return {};
  };
  const std::vector<bool> named_before = named_records(entries);
  std::int64_t blank = -1;
  for (int k = 0; k < directory_records; ++k) {
    if (named_before[static_cast<std::size_t>(k)]) continue;
    const DirectoryRecord r = read_directory_record(dir.data(), k);
    if (Outcome kept = keep(r.sector, std::max<std::uint64_t>(1, sectors_for(r.size))); !kept.ok()) return kept;
    if (blank < 0 && r.size == 0 && sector_offset(r.sector) < layout.length) blank = r.sector;
  }
  for (const std::size_t i : order)
    if (stays_empty(i) && blank < 0)
      if (Outcome kept = keep(entries[i].entry->sector, 1); !kept.ok()) return kept;
  for (const auto& [at, kept] : kept_sectors) layers.push_back({Layer::From::memory, at, kept.size(), 0, kept.data()});

  // Unchanged entries whose sectors overlap (records may share bytes) stay
  // together as they stood, each with its original bytes, so that what
  // they share stays shared: a run of them moves as one block.
  std::vector<std::size_t> block(n, SIZE_MAX);  // the first entry of its block, in `order`
  std::vector<std::uint64_t> block_end(n, 0);   // that entry's: the block's end sector before the move
  for (std::size_t k = 0, open = SIZE_MAX; k < order.size(); ++k) {
    const std::size_t i = order[k];
    const ManifestEntry& m = *entries[i].entry;
    if (entries[i].changed || claimed[i] == 0) continue;  // placed on its own
    if (open != SIZE_MAX && m.sector < block_end[open]) {
      block[i] = open;
      block_end[open] = std::max<std::uint64_t>(block_end[open], m.sector + claimed[i]);
      continue;
    }
    open = block[i] = i;
    block_end[i] = m.sector + claimed[i];
  }
  std::vector<bool> shared(n, false);
  for (std::size_t i = 0; i < n; ++i)
    if (block[i] != SIZE_MAX && block[i] != i) shared[i] = shared[block[i]] = true;

  std::vector<bool> named = named_before;
  std::vector<int> record(n, -1);
  for (std::size_t i = 0; i < n; ++i) record[i] = entries[i].entry->record;
  for (std::size_t i = 0; i < n; ++i)
    if (record[i] < 0) order.push_back(i);  // added by hand: after the others, in manifest order

  // Each entry (or block) from the first free sector after the one before.
  std::uint64_t cursor = 0;
  std::vector<std::int64_t> delta(n, 0);  // a block's move, by its first entry
  for (const std::size_t i : order) {
    const LaidEntry& e = entries[i];
    const ManifestEntry& m = *e.entry;
    if (record[i] < 0)
      if (Outcome taken = claim_record(named, m, record[i]); !taken.ok()) return taken;
    // Its bytes in memory (an entry added by hand has no others); else its original file's.
    const bool own = ((e.changed || e.recoded) && !shared[i]) || m.record < 0;
    if (own && e.bytes.size() > 0xFFFFFF) return too_large(m, e.bytes.size());
    std::uint64_t to = m.sector;
    if (stays_empty(i)) {
      if (blank >= 0) to = static_cast<std::uint64_t>(blank);
    } else if (block[i] != SIZE_MAX && block[i] != i) {
      to = static_cast<std::uint64_t>(static_cast<std::int64_t>(m.sector) + delta[block[i]]);
    } else {
      const std::uint64_t need =
          shared[i] ? block_end[i] - m.sector : own ? sectors_for(e.bytes.size()) : claimed[i];
      to = map.first_run(need, cursor);
      if (to >= sector_count)
        return Outcome::failure("entry " + quoted(m) + " needs " + grouped(need) +
                                " sectors, and no free run of them starts at or before sector 65,535");
      map.take(to, need);
      cursor = to + need;
      if (shared[i]) delta[i] = static_cast<std::int64_t>(to) - static_cast<std::int64_t>(m.sector);
    }
    const std::uint64_t begin = sector_offset(static_cast<std::uint16_t>(to));
    const std::uint64_t bytes = own ? e.bytes.size() : m.covered;
    if (bytes > 0) {
      const std::uint64_t end = begin + sectors_for(bytes) * sector_bytes;
      layers.push_back({Layer::From::zeros, begin, end - begin});
      if (own) layers.push_back({Layer::From::memory, begin, bytes, 0, e.bytes.data()});
      else layers.push_back({Layer::From::file, begin, bytes, 0, nullptr, &m});
      total = std::max(total, end);
    }
    if (own) set_record(dir, record[i], e.bytes.size(), to);
    else set_record(dir, record[i], read_directory_record(dir.data(), record[i]).size, to);
  }
  name_records(entries, record, dir);
  layers.push_back({Layer::From::memory, original.directory_at, dir.size(), 0, dir.data()});
  report.sectors_before = sectors_for(layout.length);
  report.sectors_after = sectors_for(total);
  return write_layers(layers, rest, files, total, out);
}
