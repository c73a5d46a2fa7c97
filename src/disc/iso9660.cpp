// The walk of ISO 9660 directories, one sector at a time. The layout is
// drawn in iso9660.h.
#include "disc/iso9660.h"

#include <cctype>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "common/bytes.h"
#include "common/text.h"

namespace {

// Finds files in the ISO 9660 tree of a disc image, by name, by path or by the sector their data
// starts at. A search reads the volume descriptors from sector 16 of the volume, takes the root
// directory's extent and size from one, and then walks directory records through a Walker, which
// holds a single sector at a time. walk_tree goes through the whole tree breadth first and also
// marks where extents start, which next_extent later uses to find the end of a file's room. A
// search by inside path descends just the named folders and leaves those marks empty. A search
// that finds nothing succeeds with an empty match list; failures are kept for broken or unreadable
// structures and paths that cannot name a file.
constexpr std::size_t block = iso_block_size;
constexpr std::uint32_t first_descriptor = 16;
constexpr int max_descriptors = 64;  // a real disc has a handful before its terminator
// 33 fixed bytes and a name of at least one byte.
constexpr std::size_t record_minimum = 34;
// The walk reads at most this many directory sectors in all (a real disc
// has a few hundred); a crafted image can make no more work than that.
constexpr std::uint64_t directory_sector_budget = 1u << 18;

constexpr std::uint8_t flag_directory = 0x02;
constexpr std::uint8_t flag_associated = 0x04;
constexpr std::uint8_t flag_more_extents = 0x80;

struct Record {
  std::string name;  // as recorded, version and all
  std::uint32_t extent = 0, size = 0;
  std::uint8_t attribute_blocks = 0, flags = 0, unit_size = 0, gap = 0;
  bool self_or_parent = false;
  std::uint32_t record_sector = 0;  // where the record itself lies
  std::uint32_t record_byte = 0;
};

std::string shown_folder(const std::string& path) { return path.empty() ? "the root" : quote_path(path); }

// An empty extent is shown as one sector, so that the last sector never comes before the first.
// Extent 100 with 3 sectors reads "100 to 102". The sum is made in 64 bits because first comes
// straight from the disc and may lie near the 32-bit limit.
std::string outside_message(const std::string& what, std::uint32_t first, std::uint32_t count, std::uint32_t end) {
  const std::uint64_t last = std::uint64_t{first} + (count ? count : 1) - 1;
  return what + " points outside the image (sectors " + grouped(first) + " to " + grouped(last) +
         "; the image ends at sector " + grouped(end ? end - 1 : 0) + ")";
}

// Reads directories through one sector buffer, which the next read overwrites: whatever is needed
// from sector_ has to be copied out before. The count of directory sectors runs on over the
// Walker's whole life, so several walks with the same object share one budget.
class Walker {
 public:
  explicit Walker(SectorReader& disc) : disc_(disc) {}

  // Names in the tree walked next are UCS-2, big-endian (a Joliet tree).
  bool joliet = false;

  std::uint32_t end_sector() const { return disc_.end_sector(); }

  Outcome read(std::uint32_t lba, const std::string& what) {
    if (disc_.read_sector(lba, sector_)) return {};
    // errno is saved first, since building the message may change it. Zero means no system reason
    // is known, and none is shown.
    const int e = errno;
    return Outcome::failure("cannot read sector " + grouped(lba) + " (" + what + ")" +
                            (e ? std::string(": ") + std::strerror(e) : ""));
  }

  // Calls `each` for every record of the directory at `extent`, `size`
  // bytes; a failure of `each` stops the walk with it.
  // `where()` gives the folder's path, asked for only for a message.
  template <typename Each>
  Outcome directory(const std::string& path, std::uint32_t extent, std::uint32_t size, Each each) {
    return directory_in([&path] { return path; }, extent, size, each);
  }
  // Checks the extent against the image, then reads it sector by sector and parses the records in
  // place. The callback must not read through this Walker, as the loop still takes the next record
  // from sector_ after it returns.
  template <typename Where, typename Each>
  Outcome directory_in(Where where, std::uint32_t extent, std::uint32_t size, Each each) {
    const auto count = static_cast<std::uint32_t>(sectors_for(size));
    // Widened to 64 bits, since a large extent plus its count could wrap and pass as inside the
    // image.
    if (std::uint64_t{extent} + count > disc_.end_sector())
      return Outcome::failure(outside_message(
          where().empty() ? "the root directory" : "the directory record of " + quote_path(where()), extent, count,
          disc_.end_sector()));
    for (std::uint32_t s = 0; s < count; ++s) {
      if (++sectors_read_ > directory_sector_budget)
        return Outcome::failure("the directories hold more than " + grouped(directory_sector_budget) + " sectors");
      if (Outcome read_back = read(extent + s, "a directory"); !read_back.ok()) return read_back;
      // The last sector counts just up to the directory's size: 5000 bytes take 3 sectors, and the
      // last has 5000 % 2048 = 904 bytes of records. A size that is a multiple of 2048 uses its
      // last sector whole.
      const std::size_t bytes_here = (s + 1 == count && size % block) ? size % block : block;
      std::size_t at = 0;
      while (at < bytes_here) {
        const std::uint8_t length = sector_[at];
        // Records do not cross sectors, so a zero length ends this sector alone; the walk goes on
        // with the next.
        if (length == 0) break;  // the rest of the sector is padding
        Record r;
        if (!parse(at, length, r))
          return Outcome::failure("a broken directory record in " + shown_folder(where()) + " (sector " +
                                  grouped(extent + s) + ", byte " + std::to_string(at) + ")");
        r.record_sector = extent + s;
        r.record_byte = static_cast<std::uint32_t>(at);
        if (!r.self_or_parent)
          if (Outcome taken = each(r); !taken.ok()) return taken;
        at += length;
      }
    }
    return {};
  }

  std::uint8_t sector_[block];

 private:
  // Copies one record out of sector_, or returns false when its lengths do not fit. The record
  // length is checked before any field is read, and the name length before the name, so nothing is
  // read past the buffer.
  bool parse(std::size_t at, std::uint8_t length, Record& r) const {
    if (length < record_minimum || at + length > block) return false;
    const std::uint8_t* p = sector_ + at;
    const std::uint8_t name_length = p[32];
    if (name_length == 0 || 33u + name_length > length) return false;
    r.attribute_blocks = p[1];
    r.extent = read_le32(p, 2);
    r.size = read_le32(p, 10);
    r.flags = p[25];
    r.unit_size = p[26];
    r.gap = p[27];
    // A one-byte name of 0 is the folder itself and 1 its parent. Passing them on would make every
    // folder look like a loop.
    r.self_or_parent = name_length == 1 && (p[33] == 0 || p[33] == 1);
    if (joliet && !r.self_or_parent) {
      // Characters beyond ASCII are shown as '?': names here are matched
      // and shown, never written back.
      for (std::size_t i = 0; i + 1 < name_length; i += 2) {
        // Two bytes make a character, high byte first: 00 41 becomes 'A'. An odd byte at the end
        // is dropped.
        const unsigned c = unsigned{p[33 + i]} << 8 | p[34 + i];
        r.name += c < 0x80 ? static_cast<char>(c) : '?';
      }
    } else {
      r.name.assign(reinterpret_cast<const char*>(p + 33), name_length);
    }
    return true;
  }

  SectorReader& disc_;
  std::uint64_t sectors_read_ = 0;
};

// Cuts the version and then a trailing dot: "MJ.BND;1" gives "MJ.BND", and "README.;1" gives
// "README". Case is kept, unlike in iso_match_name.
std::string display_name(const std::string& recorded) {
  std::string n = recorded.substr(0, recorded.find(';'));
  if (!n.empty() && n.back() == '.') n.pop_back();
  return printable(n);
}

// Splits at either slash and drops empty parts, so "/DATA//MJ.BND" gives "DATA" and "MJ.BND", and
// "/" gives nothing.
std::vector<std::string> split_path(const std::string& path) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

IsoEntry entry_of(const std::string& folder, const Record& r) {
  IsoEntry e;
  e.path = folder.empty() ? display_name(r.name) : folder + "/" + display_name(r.name);
  // The data begins after the extended attribute blocks: extent 200 with 1 such block gives sector
  // 201.
  e.sector = r.extent + r.attribute_blocks;
  e.size = r.size;
  e.directory = (r.flags & flag_directory) != 0;
  // Also set for a file that goes on in a further extent, as its data is then not one plain run of
  // sectors either.
  e.interleaved = r.unit_size != 0 || r.gap != 0 || (r.flags & flag_more_extents) != 0;
  e.record_sector = r.record_sector;
  e.record_byte = r.record_byte;
  return e;
}

// Every folder from the root at `root_extent`, breadth first, each record
// handed to `each` (its entry without a path) with a way to its full path, each extent met marked in
// found.extent_starts; a folder met twice is a loop. What the walk keeps of
// a folder is its own name and its parent, not its path, so that a deep
// tree costs memory in step with its folders, not with the square of its
// depth; a path is made only where one is asked for.
template <typename Each>
Outcome walk_tree(Walker& walk, std::uint32_t root_extent, std::uint32_t root_size, IsoSearch& found, Each each) {
  struct Node {
    std::size_t parent;
    std::string name;
  };
  struct Folder {
    std::size_t node;
    std::uint32_t extent, size;
  };
  constexpr std::size_t no_parent = static_cast<std::size_t>(-1);
  // Node 0 is the root, with no name; path_of stops there, so the root's path is empty.
  std::vector<Node> nodes{{no_parent, {}}};
  const auto path_of = [&](std::size_t node) {
    std::vector<const std::string*> names;
    for (std::size_t n = node; n != no_parent && n != 0; n = nodes[n].parent) names.push_back(&nodes[n].name);
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) path += (path.empty() ? "" : "/") + **it;
    return path;
  };
  const std::uint32_t end = walk.end_sector();
  // Grows and never clears, so marks from a tree walked earlier into the same result stay.
  if (found.extent_starts.size() < end) found.extent_starts.resize(end, false);
  std::deque<Folder> queue{{0, root_extent, root_size}};
  // Folders by starting sector, with the index of their node, so that a loop can be reported with
  // both paths.
  std::unordered_map<std::uint32_t, std::size_t> seen{{root_extent, 0}};
  while (!queue.empty()) {
    const Folder f = queue.front();
    queue.pop_front();
    // Paths are made only where they are asked for: a match, a message.
    const auto folder = [&] { return path_of(f.node); };
    const auto visit = [&](const Record& r) {
      // An associated file is passed over entirely: not handed on, and its extent not marked.
      if (r.flags & flag_associated) return Outcome{};
      IsoEntry e = entry_of({}, r);
      e.path.clear();
      const auto full_path = [&] {
        const std::string at = folder();
        return at.empty() ? display_name(r.name) : at + "/" + display_name(r.name);
      };
      // Marks the recorded extent, before any attribute blocks, since those sectors are taken too.
      // An extent past the image's end has no place in the list and is left out.
      if (r.extent < end) found.extent_starts[r.extent] = true;
      // Called before the folder test, so the callback sees folders as well as files.
      each(r, e, full_path);
      if (!e.directory) return Outcome{};
      // nodes.size() is the index the folder gets from the push_back below; the two must stay in
      // step.
      const auto [at, fresh] = seen.emplace(e.sector, nodes.size());
      if (!fresh)
        return Outcome::failure("directory loop: " + quote_path(full_path()) + " leads back to " +
                                shown_folder(path_of(at->second)) + " (sector " + grouped(e.sector) + ")");
      nodes.push_back({f.node, display_name(r.name)});
      queue.push_back({nodes.size() - 1, e.sector, e.size});
      return Outcome{};
    };
    if (Outcome walked = walk.directory_in(folder, f.extent, f.size, visit); !walked.ok()) return walked;
  }
  return {};
}

}  // namespace

// Looks strictly after the given sector: with marks at 100 and 140, sector 100 gives 140. Without
// a later mark, or when no full walk has filled the list, the answer is end.
std::uint32_t IsoSearch::next_extent(std::uint32_t sector, std::uint32_t end) const {
  for (std::uint64_t s = std::uint64_t{sector} + 1; s < end && s < extent_starts.size(); ++s)
    if (extent_starts[s]) return static_cast<std::uint32_t>(s);
  return end;
}

// The form in which names are compared: version and trailing dot cut, ASCII letters lowered, so
// "Mj.Bnd;1" and "MJ.BND" are equal.
std::string iso_match_name(const std::string& recorded) {
  std::string n = recorded.substr(0, recorded.find(';'));
  if (!n.empty() && n.back() == '.') n.pop_back();
  return ascii_lower(n);
}

bool is_volume_descriptor(const std::uint8_t* sector) {
  return std::memcmp(sector + 1, "CD001", 5) == 0 && sector[6] == 1;
}

// Clears found, then searches the primary tree. With an inside path it follows that path alone;
// otherwise it walks the whole tree and collects every file called name. Joliet trees are not
// looked at.
Outcome search_iso(SectorReader& disc, std::uint32_t volume_start, const std::string& name,
                   const std::string& inside_path, IsoSearch& found) {
  found = IsoSearch{};
  Walker walk(disc);

  // The primary volume descriptor; a sector that cannot be read ends the
  // descriptors as the terminator does.
  bool primary = false;
  for (int k = 0; k < max_descriptors && !primary; ++k) {
    const std::uint32_t lba = volume_start + first_descriptor + static_cast<std::uint32_t>(k);
    if (lba >= disc.end_sector() || !walk.read(lba, "a volume descriptor").ok() ||
        !is_volume_descriptor(walk.sector_) || walk.sector_[0] == 255)
      break;
    // The loop stops as soon as this is true, so sector_ still holds the primary descriptor for
    // the reads below.
    primary = walk.sector_[0] == 1;
  }
  if (!primary)
    return Outcome::failure("no primary volume descriptor from sector " + grouped(volume_start + first_descriptor));
  const unsigned block_size = read_le16(walk.sector_, 128);
  if (block_size != block)
    return Outcome::failure("the logical block size is " + std::to_string(block_size) + " bytes, not 2048");
  // The root's directory record lies inside the descriptor. It points into sector_, so extent and
  // size are taken out before the first directory read replaces them.
  const std::uint8_t* root = walk.sector_ + 156;
  const std::uint32_t root_extent = read_le32(root, 2) + root[1];
  const std::uint32_t root_size = read_le32(root, 10);

  // The root's entries, for the message of a search that finds nothing.
  const auto root_name = [&](const Record& r) {
    if (!(r.flags & flag_associated))
      found.root_names.push_back(display_name(r.name) + ((r.flags & flag_directory) ? "/" : ""));
    return Outcome{};
  };
  if (Outcome root = walk.directory("", root_extent, root_size, root_name); !root.ok()) return root;

  if (!inside_path.empty()) {
    const std::vector<std::string> parts = split_path(inside_path);
    if (parts.empty()) return Outcome::failure("the path " + quote_path(inside_path) + " names no file");
    std::string folder;
    std::uint32_t extent = root_extent, size = root_size;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const std::string wanted = iso_match_name(parts[i]);
      bool hit = false;
      IsoEntry next;
      const auto match = [&](const Record& r) {
        // The first record that matches wins; later ones of the same name are ignored.
        if (!hit && !(r.flags & flag_associated) && iso_match_name(r.name) == wanted) {
          hit = true;
          next = entry_of(folder, r);
        }
        return Outcome{};
      };
      if (Outcome walked = walk.directory(folder, extent, size, match); !walked.ok()) return walked;
      if (!hit) return {};  // nothing at that path
      const bool last = i + 1 == parts.size();
      if (last && next.directory) return Outcome::failure(quote_path(next.path) + " is a folder");
      // A file in the middle of the path counts as nothing found, while a folder at its end is a
      // failure.
      if (!last && !next.directory) return {};
      if (last) {
        found.matches.push_back(next);
        return {};
      }
      folder = next.path;
      extent = next.sector;
      size = next.size;
    }
    return {};
  }

  const std::string wanted = iso_match_name(name);
  return walk_tree(walk, root_extent, root_size, found, [&](const Record& r, IsoEntry& e, const auto& path) {
    if (e.directory || iso_match_name(r.name) != wanted) return;
    e.path = path();
    found.matches.push_back(e);
  });
}

// Walks the whole tree for the last part of the path and then keeps the matches whose full path
// agrees. Unlike a search by inside path, this fills extent_starts and keeps several records of
// the same path.
Outcome search_iso_by_whole_path(SectorReader& disc, std::uint32_t volume_start, const std::string& inside_path,
                                 IsoSearch& found) {
  const std::size_t slash = inside_path.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? inside_path : inside_path.substr(slash + 1);
  if (Outcome searched = search_iso(disc, volume_start, name, "", found); !searched.ok()) return searched;
  std::string wanted;
  for (char c : inside_path) wanted += c == '\\' ? '/' : c;
  // Leading slashes go, as entry paths have none: "\DATA\MJ.BND;1" becomes "data/mj.bnd" after the
  // next step.
  wanted.erase(0, wanted.find_first_not_of('/'));
  wanted = iso_match_name(wanted);
  std::erase_if(found.matches, [&](const IsoEntry& e) { return iso_match_name(e.path) != wanted; });
  return {};
}

// Finds the records, in the primary and Joliet trees, whose data starts at the given sector.
// Folders can match too, and one file usually gives a match per tree. With no usable descriptor
// the result is empty, not a failure.
Outcome search_extent(SectorReader& disc, std::uint32_t volume_start, std::uint32_t sector, IsoSearch& found) {
  found = IsoSearch{};
  Walker walk(disc);
  struct Root {
    std::uint32_t extent, size;
    bool joliet;
  };
  std::vector<Root> roots;
  for (int k = 0; k < max_descriptors; ++k) {
    const std::uint32_t lba = volume_start + first_descriptor + static_cast<std::uint32_t>(k);
    if (lba >= disc.end_sector() || !walk.read(lba, "a volume descriptor").ok() ||
        !is_volume_descriptor(walk.sector_) || walk.sector_[0] == 255)
      break;
    const std::uint8_t* escape = walk.sector_ + 88;
    // The escape sequences %/@, %/C and %/E mark a supplementary descriptor as Joliet, levels 1 to
    // 3.
    const bool joliet = walk.sector_[0] == 2 && escape[0] == '%' && escape[1] == '/' &&
                        (escape[2] == '@' || escape[2] == 'C' || escape[2] == 'E');
    // Other descriptors are skipped rather than ending the list, as usable ones may follow.
    if (walk.sector_[0] != 1 && !joliet) continue;
    if (read_le16(walk.sector_, 128) != block) continue;
    const std::uint8_t* root = walk.sector_ + 156;
    roots.push_back({read_le32(root, 2) + root[1], read_le32(root, 10), joliet});
  }
  for (const Root& root : roots) {
    // Has to be set before the walk, because parse decodes names by it.
    walk.joliet = root.joliet;
    // Each call has its own record of folders seen, so a folder shared by both trees is no loop,
    // while extent_starts gathers the marks of both.
    if (Outcome walked = walk_tree(walk, root.extent, root.size, found,
                                   [&](const Record&, IsoEntry& e, const auto& path) {
                                     if (e.sector != sector) return;
                                     e.path = path();
                                     found.matches.push_back(e);
                                   });
        !walked.ok())
      return Outcome::failure(std::string(root.joliet ? "the Joliet tree: " : "") + walked.message);
  }
  return {};
}
