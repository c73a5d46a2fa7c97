#include "pack/keep_layout.h"

#include <algorithm>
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
  // The first sector of the first free run of `count` sectors whose start a
  // record can address; sector_count when none.
  std::uint64_t first_run(std::uint64_t count) const {
    std::uint64_t run = 0;
    for (std::uint64_t s = 0; s < sector_count; ++s) {
      run = used_[s] ? 0 : run + 1;
      if (run == std::max<std::uint64_t>(count, 1)) return s + 1 - run;
    }
    // A run that starts free within the map and goes on past its end.
    std::uint64_t start = sector_count;
    while (start > 0 && !used_[start - 1]) --start;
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

}  // namespace

Outcome write_in_layout(const ManifestLayout& layout, const Bytes& rest, const std::vector<LaidEntry>& entries,
                        const OriginalFiles& files, OutFile& out, LayoutReport& report) {
  report = LayoutReport{};
  const std::uint64_t length = layout.length;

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
  std::vector<Layer> layers;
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
  Bytes dir(directory_records * record_bytes);
  if (Outcome read = compose(layers, rest, files, directory_at, dir.data(), dir.size()); !read.ok()) return read;

  SectorMap map;
  map.take(directory, directory_sectors);
  std::vector<bool> named(directory_records, false);
  for (const LaidEntry& e : entries) {
    if (e.entry->record >= 0) named[static_cast<std::size_t>(e.entry->record)] = true;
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
    if (record[i] < 0) {
      const auto free_record = std::find(named.begin(), named.end(), false);
      if (free_record == named.end())
        return Outcome::failure("entry " + quoted(m) + " has no archive-record line, and every record of the "
                                "directory is taken");
      record[i] = static_cast<int>(free_record - named.begin());
      *free_record = true;
    }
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
    if (e.bytes.size() > 0xFFFFFF)
      return Outcome::failure("entry " + quoted(m) + " takes " + grouped(e.bytes.size()) +
                              " bytes, more than the 16,777,215 a record can tell");
    const std::uint64_t begin = sector_offset(static_cast<std::uint16_t>(start[i]));
    const std::uint64_t end = begin + sectors_for(e.bytes.size()) * sector_bytes;
    layers.push_back({Layer::From::zeros, begin, end - begin});
    layers.push_back({Layer::From::memory, begin, e.bytes.size(), 0, e.bytes.data()});
    total = std::max(total, end);
    std::uint8_t* r = dir.data() + record_bytes * static_cast<std::size_t>(record[i]);
    put_le(r + record_size_at, static_cast<std::uint32_t>(e.bytes.size()), 3);
    put_le(r + record_sector_at, static_cast<std::uint32_t>(start[i]), 2);
  }
  // Names: the hex form's bytes as given; a plain name where the record no
  // longer reads as it, padded with spaces.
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
  layers.push_back({Layer::From::memory, directory_at, dir.size(), 0, dir.data()});

  // The archive, a window at a time.
  Bytes window(std::min<std::uint64_t>(total, std::uint64_t{1} << 20));
  for (std::uint64_t from = 0; from < total; from += window.size()) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), total - from));
    if (Outcome made = compose(layers, rest, files, from, window.data(), n); !made.ok()) return made;
    out_write(out, window.data(), n);
  }
  return {};
}
