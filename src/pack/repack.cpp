/*
 * Builds an archive entry from its unpacked files, compressing only what was edited.
 * build_unpacked_entry loads the original bytes, then has read_piece fill one Edit for each piece;
 * if none changed it hands the original back. Otherwise it puts the streams together in piece
 * order, copying an unchanged one and sending a changed one through edited_tim and n2_compress.
 * read_piece and the build share one Original, so the entry is split at most once. Files, notes,
 * edits and spans are all addressed by the same piece number.
 */
#include "pack/repack.h"

#include "common/bytes.h"
#include "common/psx_colour.h"
#include "common/types.h"
#include "common/workspace.h"
#include "archive/entry_build.h"
#include "archive/entry_split.h"
#include "n2/n2_encode.h"
#include "pack/bounded_read.h"
#include "pack/manifest.h"
#include "pack/piece_colours.h"
#include "pack/piece_content.h"
#include "tim/tim.h"

namespace {

namespace fs = std::filesystem;

// Low byte first. Writes at and at + 1 without a test, so b must already be long enough;
// edited_tim grows it beforehand.
void put16(std::vector<std::uint8_t>& b, std::size_t at, Color15 v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

std::string size_text(std::int32_t w, std::int32_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// One piece as its file now stands.
struct Edit {
  bool changed = false;
  PictureContent picture;              // pictures; an 8-bit piece's indexes and colour table as packed
  std::vector<std::uint8_t> raw;       // other pieces
  bool clears_stp = false;             // the picture, without alpha, takes STP bits the piece had
};

// The original entry, cut into its streams the first time a piece needs
// its own TIM: an entry whose pictures all keep their hashes is never
// decompressed.
struct Original {
  // The spans' begin and end are offsets into these bytes, so they must stay as they are while the
  // spans are in use.
  std::vector<std::uint8_t> bytes;
  std::vector<StreamSpan> spans;
  bool split = false;
};

Outcome split_original(const ManifestEntry& entry, Original& original) {
  if (original.split) return {};
  Workspace scratch;
  if (!allocate_buffers(scratch)) return Outcome::failure("out of memory");
  // The counts must agree, since spans are then addressed by a piece's number in files.
  if (!split_entry(original.bytes, scratch, original.spans) || original.spans.size() != entry.files.size())
    return Outcome::failure(entry.original + ": its streams are not the " + std::to_string(entry.files.size()) +
                            " pieces the manifest lists");
  original.split = true;
  return {};
}

// Whether a picture given for a table's palette entries shows its piece as
// the manifest recorded it: then the piece is untouched.
bool keeps_hash(const PictureContent& p, const PieceNote& note) {
  if (p.kind == ContentKind::direct)
    return hash_direct(p.width, p.height, p.words.data(), p.telling_hash()) == (p.alpha ? note.hash : note.rgb_hash);
  // The size test comes first because hash_indexed reads note.colours words from the palette.
  // Entries past those are not hashed: a file of 256 entries can match a piece of 16 when its
  // first 16 and its indexes agree.
  return p.palette.size() >= note.colours &&
         hash_indexed(p.width, p.height, p.indexes.data(), p.palette.data(), note.colours, p.telling_hash()) ==
             (p.alpha ? note.hash : note.rgb_hash);
}

// Compares entry by entry as far as both tables reach. 0x8000 becoming 0x0000 counts; 0x0000
// becoming 0x8000 does not.
bool any_stp_lost(const std::vector<Color15>& was, const std::vector<Color15>& now) {
  for (std::size_t i = 0; i < was.size() && i < now.size(); ++i)
    if ((was[i] & stp_bit) && !(now[i] & stp_bit)) return true;
  return false;
}

// An indexed picture given for a 16-bit piece: its colours, pixel by pixel.
void flatten(PictureContent& p) {
  if (p.kind != ContentKind::indexed) return;
  p.words.resize(p.indexes.size());
  // An index past the palette becomes 0x0000 instead of reading beyond its end.
  for (std::size_t i = 0; i < p.indexes.size(); ++i)
    p.words[i] = p.indexes[i] < p.palette.size() ? p.palette[p.indexes[i]] : Color15{0};
  p.kind = ContentKind::direct;
}

// Decides whether a piece changed and leaves in edit what its new TIM needs. A raw piece is
// compared by the hash of its bytes, a 16-bit one by that of its colour words, an 8-bit one by
// hash first and by colour when that does not settle it.
Outcome read_piece(const ManifestEntry& entry, std::size_t at, const fs::path& folder, const RepackOptions& options,
                   const std::function<void(const std::string&)>& warn, Original& original, Edit& edit) {
  const std::string& file = entry.files[at];
  const PieceNote& note = entry.notes[at];
  const auto refused = [&file](const std::string& why) { return Outcome::failure(file + ": " + why); };
  std::vector<std::uint8_t> bytes;
  if (const Outcome read = read_bounded(folder / manifest_file(file), picture_bound, bytes); !read.ok()) return refused(read.message);
  if (!tim_is_picture(note.flags) || !note.sized) {  // bytes: no picture, or one of no pixels
    edit.changed = hash_bytes(bytes.data(), bytes.size()) != note.hash;
    edit.raw = std::move(bytes);
    return {};
  }
  PictureContent& p = edit.picture;
  if (const Outcome read = read_picture_file(bytes, p); !read.ok()) return refused(read.message);
  // Must come before the matching below, which takes both pictures to be of one size.
  if (p.width != note.width || p.height != note.height)
    return refused("the picture is " + size_text(p.width, p.height) + ", its piece " +
                   size_text(note.width, note.height) + " (a piece keeps its size, and so its place on the screen)");
  if (note.flags == tim_flags_16bit) {
    // Flattened before hashing, as indexed content is hashed in another layout and would not match
    // a 16-bit piece's recorded hash.
    flatten(p);
    edit.changed = !keeps_hash(p, note);
    // May be true for an unchanged piece; the build looks at it only after its test of changed.
    edit.clears_stp = !p.alpha && note.stp;
    return {};
  }
  // An untouched indexed file ends here, without the original being decompressed. A direct picture
  // goes on even if no pixel changed, as it has no indexes to hash.
  if (p.kind == ContentKind::indexed && keeps_hash(p, note)) return {};

  // By colour, against the piece as the archive holds it.
  if (const Outcome split = split_original(entry, original); !split.ok()) return split;
  PictureContent piece;
  if (!read_picture_file(original.spans[at].tim, piece).ok() || piece.kind != ContentKind::indexed ||
      piece.width != note.width || piece.height != note.height || piece.palette.size() != note.colours)
    return Outcome::failure(entry.original + ": its piece " + std::to_string(at) + " is not the " +
                            size_text(note.width, note.height) + " 8-bit picture the manifest lists");
  PieceMatch match;
  if (const Outcome matched = match_piece_colours(p, piece, note.entries, options.nearest, match); !matched.ok())
    return refused(matched.message);
  if (match.nearest > 0 && warn)
    warn(file + ": " + std::to_string(match.nearest) + (match.nearest == 1 ? " pixel" : " pixels") +
         " took the nearest colour of the piece's table");
  // The matched content decides, not the file's own: an 8-bit piece saved as RGB with its colours
  // kept gets its old indexes and table back and counts as unchanged.
  edit.changed = match.indexes != piece.indexes || match.table != piece.palette;
  edit.clears_stp = !p.alpha && any_stp_lost(piece.palette, match.table);
  p.indexes = std::move(match.indexes);
  p.palette = std::move(match.table);
  return {};
}

// The edited piece's TIM: the original one with the new content put in.
std::vector<std::uint8_t> edited_tim(const PieceNote& note, const StreamSpan& span, const Edit& edit) {
  // Starting from the original TIM keeps the bytes not written below; a picture's TIM may grow
  // here but is never cut.
  std::vector<std::uint8_t> tim = span.tim;
  if (!tim_is_picture(note.flags) || !note.sized) return edit.raw;
  const PictureContent& p = edit.picture;
  const std::size_t pixels = p.indexes.size() + p.words.size();
  if (note.flags == tim_flags_16bit) {
    if (tim.size() < tim16_pixels_at + 2 * pixels) tim.resize(tim16_pixels_at + 2 * pixels, 0);
    for (std::size_t i = 0; i < p.words.size(); ++i) put16(tim, tim16_pixels_at + 2 * i, p.words[i]);
    return tim;
  }
  if (tim.size() < tim_first_block_end) tim.resize(tim_first_block_end, 0);
  // The image block's place is read from the TIM's own bytes, hence the resize just above.
  const auto indices_at = static_cast<std::size_t>(tim8_image_block_at(tim.data()) + tim8_indices_at);
  // Room for whichever ends later, the indexes or the table; a table of 16 colours ends 32 bytes
  // past tim8_colours_at.
  const std::size_t need = std::max<std::size_t>(indices_at + pixels, tim8_colours_at + 2 * std::size_t{note.colours});
  if (tim.size() < need) tim.resize(need, 0);
  for (std::uint32_t i = 0; i < note.colours; ++i) put16(tim, tim8_colours_at + 2 * i, p.palette[i]);
  std::copy(p.indexes.begin(), p.indexes.end(), tim.begin() + static_cast<std::ptrdiff_t>(indices_at));
  return tim;
}

}  // namespace

Outcome build_unpacked_entry(const ManifestEntry& entry, const fs::path& folder, std::vector<std::uint8_t>& bytes,
                             const std::function<void(const std::string&)>& warn, const RepackOptions& options,
                             RepackResult* result) {
  Original original;
  if (const Outcome read = read_bounded(folder / manifest_file(entry.original), entry_bound, original.bytes); !read.ok())
    return Outcome::failure(entry.original + ": " + read.message);
  if (result) result->original = original.bytes;
  if (entry.form == EntryFormat::raw) {
    bytes = std::move(original.bytes);
    return {};
  }
  std::vector<Edit> edits(entry.files.size());
  bool any_changed = false;
  for (std::size_t i = 0; i < entry.files.size(); ++i) {
    if (entry.notes.size() != entry.files.size() || !entry.notes[i].given)
      return Outcome::failure("piece " + std::to_string(i) + " of '" + entry.name + "' has no piece-content line");
    // Runs for each piece even after a change is found, as the build needs every Edit, and stops
    // at the first failure.
    if (Outcome read = read_piece(entry, i, folder, options, warn, original, edits[i]); !read.ok()) return read;
    any_changed = any_changed || edits[i].changed;
  }
  if (!any_changed) {
    bytes = std::move(original.bytes);
    return {};
  }

  // Does nothing if an 8-bit piece already had the original split; when only 16-bit or raw pieces
  // were edited it may be the first call.
  if (const Outcome split = split_original(entry, original); !split.ok()) return split;
  const std::vector<StreamSpan>& spans = original.spans;
  std::vector<std::vector<std::uint8_t>> streams;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    if (!edits[i].changed) {
      streams.emplace_back(original.bytes.begin() + static_cast<std::ptrdiff_t>(spans[i].begin),
                           original.bytes.begin() + static_cast<std::ptrdiff_t>(spans[i].end));
      continue;
    }
    if (edits[i].clears_stp && warn)
      warn(entry.files[i] + ": a picture without alpha replaces a piece with STP bits set; they are now clear");
    const std::vector<std::uint8_t> tim = edited_tim(entry.notes[i], spans[i], edits[i]);
    // The limit is on the piece before compression; an edited raw file may have grown past it.
    if (tim.size() > piece_buffer_bytes)
      return Outcome::failure(entry.files[i] + ": the piece takes " + std::to_string(tim.size()) +
                              " bytes, more than the " + std::to_string(piece_buffer_bytes) + " a piece may hold");
    streams.push_back(n2_compress(tim.data(), tim.size(), options.parse));
    if (result) ++result->recompressed;
  }
  bytes = entry.form == EntryFormat::stream ? std::move(streams.front()) : build_pack(streams);
  return {};
}
