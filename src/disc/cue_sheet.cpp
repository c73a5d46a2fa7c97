// The cue sheet parser: one line at a time, each split into words (a
// double-quoted string is one word), the first word the command.
#include "disc/cue_sheet.h"

#include <cctype>
#include <span>

#include "common/text.h"

namespace {

// The cue sheet's words beside the shared ones (cue_sheet.h). Where two
// words name one mode and sector size, the shared one comes first, the one
// track_mode_text gives.
constexpr TrackModeWord cue_only_words[] = {
    {"AUDIO", TrackMode::audio, 2352},      {"CDG", TrackMode::audio, 2448},
    {"MODE1/2448", TrackMode::mode1, 2448}, {"MODE2/2448", TrackMode::mode2, 2448},
    {"CDI/2336", TrackMode::mode2, 2336},   {"CDI/2352", TrackMode::mode2, 2352},
};

// The first of the cue sheet's words that `matches`, or null.
template <typename Match>
const TrackModeWord* find_mode_word(Match matches) {
  // One search serves both ways: track() looks up a word, track_mode_text a mode and size.
  const std::span<const TrackModeWord> tables[] = {shared_track_mode_words, cue_only_words};
  for (std::span<const TrackModeWord> table : tables)
    for (const TrackModeWord& w : table)
      if (matches(w)) return &w;
  return nullptr;
}

// The sizes are compared first, so words of different lengths are never lowered.
bool same_word(std::string_view a, std::string_view b) { return a.size() == b.size() && ascii_lower(a) == ascii_lower(b); }

// A word for a message: control bytes shown as '?', long words cut.
std::string shown(std::string_view w) {
  std::string s;
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 letters
  // would turn into '?'. The limit counts bytes: a word of 41 shows its first 40 and then "...".
  for (char c : w.substr(0, 40)) s += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  if (w.size() > 40) s += "...";
  s.insert(s.begin(), '\'');
  s += '\'';
  return s;
}

struct Word {
  std::string text;
  // Also tells how a word can be empty: only "" gives an empty text, since an unquoted word begins
  // at a character that is no blank.
  bool quoted = false;
  std::size_t at = 0, bytes = 0;  // where it stands in its line, quotes included
};

// Splits a line into words; false when a quote is not closed.
bool split_words(std::string_view line, std::vector<Word>& words) {
  words.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      ++i;
      continue;
    }
    Word w;
    w.at = i;
    if (c == '"') {
      // There is no escape, so the next quote ends the word, and no blank is needed after it: "a"b
      // gives the two words a and b. A quote inside an unquoted word is a plain character.
      const std::size_t end = line.find('"', i + 1);
      if (end == std::string_view::npos) return false;
      w.text = std::string(line.substr(i + 1, end - i - 1));
      w.quoted = true;
      i = end + 1;
    } else {
      std::size_t end = i;
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
      w.text = std::string(line.substr(i, end - i));
      i = end;
    }
    // Measured from the line, not from `text`, so the quotes count: "a.bin" in quotes has 5
    // characters of text and 7 bytes here.
    w.bytes = i - w.at;
    words.push_back(std::move(w));
  }
  return true;
}

// "mm:ss:ff", frames 0-74 and seconds 0-59; minutes up to 99 (and beyond,
// for long images: up to 4 digits).
bool parse_time(const std::string& t, std::uint32_t& frame) {
  unsigned part[3] = {0, 0, 0};
  std::size_t at = 0;
  for (int k = 0; k < 3; ++k) {
    std::size_t digits = 0;
    unsigned v = 0;
    while (at < t.size() && std::isdigit(static_cast<unsigned char>(t[at]))) {
      v = v * 10 + static_cast<unsigned>(t[at] - '0');
      ++at;
      // Checked as each digit is added, so `v` stays below 100000 and cannot overflow, however
      // long the digit string is.
      if (++digits > (k == 0 ? 4u : 2u)) return false;
    }
    if (digits == 0) return false;
    part[k] = v;
    if (k < 2) {
      if (at >= t.size() || t[at] != ':') return false;
      ++at;
    }
  }
  if (at != t.size() || part[1] > 59 || part[2] > 74) return false;
  // 00:02:00 gives (0 * 60 + 2) * 75 + 0 = 150. The largest time, 9999:59:74, gives 44999999, well
  // within 32 bits.
  frame = (part[0] * 60 + part[1]) * 75 + part[2];
  return true;
}

// A number of one or two digits, 0-99.
bool parse_number(const std::string& t, int& n) {
  // The length limit also keeps `n` from overflowing. On failure `n` may hold the digits read so
  // far, so callers must not use it.
  if (t.empty() || t.size() > 2) return false;
  n = 0;
  for (char c : t) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    n = n * 10 + (c - '0');
  }
  return true;
}

// Carries what one line needs to know of those before it: the current file, whether a track is
// open, and how many tracks the file has. Call line() for every line in order, stop at the first
// failure, then call finish() once. The sheet must be empty at the start, because the checks look
// at its last file and track.
class Parser {
 public:
  Parser(const std::string& cue_name, CueSheet& sheet) : cue_name_(cue_name), sheet_(sheet) {}

  // Line `number`, which begins `at` bytes into the cue's text.
  Outcome line(int number, std::size_t at, std::string_view text) {
    // Set before anything can fail, because fail() puts line_ in its message.
    line_ = number;
    line_at_ = at;
    if (!split_words(text, words_)) return fail("expected a closing '\"'");
    if (words_.empty()) return {};
    const std::string& command = words_[0].text;
    // Quotes make a word a name: "FILE" in quotes is refused although its text would match.
    if (words_[0].quoted) return fail("expected a command, not a quoted string");
    if (same_word(command, "REM")) return {};
    if (same_word(command, "FILE")) return file();
    if (same_word(command, "TRACK")) return track();
    if (same_word(command, "INDEX")) return index();
    if (same_word(command, "PREGAP")) return gap(Gap::pregap);
    if (same_word(command, "POSTGAP")) return gap(Gap::postgap);
    for (const char* ignored : {"CATALOG", "CDTEXTFILE", "FLAGS", "ISRC", "PERFORMER", "SONGWRITER", "TITLE"})
      if (same_word(command, ignored)) return {};
    return fail("expected a cue sheet command (FILE, TRACK, INDEX, PREGAP, REM, ...), not " + shown(command));
  }

  // After the last line, numbered `last`.
  Outcome finish(int last) {
    line_ = last;
    // No TRACK or FILE line follows the last track, so its INDEX 01 is checked here.
    if (Outcome closed = close_track(); !closed.ok()) return closed;
    if (sheet_.tracks.empty()) return fail("expected a TRACK line; the cue sheet has none");
    return {};
  }

 private:
  Outcome fail(const std::string& what) const {
    return Outcome::failure(cue_name_ + ":" + std::to_string(line_) + ": " + what);
  }

  // `n` counts the command itself. Once this passes, the caller may use words_[0] to words_[n -
  // 1]; every command handler calls it before touching its arguments.
  Outcome words_exactly(std::size_t n, const char* form) {
    if (words_.size() < n) return fail(std::string("expected ") + form);
    if (words_.size() > n) return fail(std::string("expected the end of the line after ") + form + ", not " +
                                       shown(words_[n].text));
    return {};
  }

  Outcome file() {
    if (Outcome form = words_exactly(3, "FILE \"name\" TYPE"); !form.ok()) return form;
    // Ends the track of the file before. From here an INDEX is refused until the new file has a
    // TRACK of its own.
    if (Outcome closed = close_track(); !closed.ok()) return closed;
    CueFile f;
    f.name = words_[1].text;
    f.line = line_;
    f.name_at = line_at_ + words_[1].at;
    f.name_bytes = words_[1].bytes;
    if (f.name.empty()) return fail("expected a file name after FILE");
    const std::string& type = words_[2].text;
    if (same_word(type, "BINARY")) f.type = CueFileType::binary;
    else if (same_word(type, "MOTOROLA")) f.type = CueFileType::motorola;
    else if (same_word(type, "WAVE") || same_word(type, "AIFF") || same_word(type, "MP3") || same_word(type, "FLAC") ||
             same_word(type, "OGG"))
      f.type = CueFileType::audio_file;
    else
      return fail("expected a file type (BINARY, MOTOROLA, WAVE, AIFF, MP3), not " + shown(type));
    sheet_.files.push_back(std::move(f));
    // Times count from the start of each file, so the new file's first track is not compared with
    // the track before it.
    tracks_in_file_ = 0;
    return {};
  }

  Outcome track() {
    if (Outcome form = words_exactly(3, "TRACK nn MODE"); !form.ok()) return form;
    if (sheet_.files.empty()) return fail("expected a FILE line before the first TRACK");
    int number = 0;
    // parse_number takes 00, which is no track number, hence the second test.
    if (!parse_number(words_[1].text, number) || number < 1)
      return fail("expected a track number from 01 to 99, not " + shown(words_[1].text));
    // Numbers may leave gaps (01, then 03) but must rise. cue_image_layout compares them to tell
    // which tracks come earlier on the disc.
    if (!sheet_.tracks.empty() && number <= sheet_.tracks.back().number)
      return fail("expected a track number above " + std::to_string(sheet_.tracks.back().number) + ", not " +
                  shown(words_[1].text));
    // Must come before the new track is added: close_track looks at the last track in the sheet,
    // which here is still the one before.
    if (Outcome closed = close_track(); !closed.ok()) return closed;
    CueTrack t;
    t.number = number;
    t.line = line_;
    t.file = sheet_.files.size() - 1;
    const TrackModeWord* m = find_mode_word([&](const TrackModeWord& w) { return same_word(words_[2].text, w.word); });
    if (!m)
      return fail("expected a track mode (AUDIO, MODE1/2048, MODE1/2352, MODE2/2336, MODE2/2352, ...), not " +
                  shown(words_[2].text));
    t.mode = m->mode;
    t.sector_size = m->sector_size;
    if (t.data() && sheet_.files.back().type == CueFileType::audio_file)
      return fail("expected a BINARY file for data track " + std::to_string(number) + ", not an audio file");
    // Added only after every check, so a refused TRACK line leaves no half-filled track behind.
    // From here INDEX, PREGAP and POSTGAP lines apply to this one.
    sheet_.tracks.push_back(std::move(t));
    open_track_ = true;
    ++tracks_in_file_;
    return {};
  }

  Outcome index() {
    if (Outcome form = words_exactly(3, "INDEX nn mm:ss:ff"); !form.ok()) return form;
    if (!open_track_) return fail("expected a TRACK line before INDEX");
    CueTrack& t = sheet_.tracks.back();
    CueIndex x;
    x.line = line_;
    x.time_at = line_at_ + words_[2].at;
    x.time_bytes = words_[2].bytes;
    if (!parse_number(words_[1].text, x.number))
      return fail("expected an index number from 00 to 99, not " + shown(words_[1].text));
    if (!parse_time(words_[2].text, x.frame))
      return fail("expected a time mm:ss:ff (seconds below 60, frames below 75), not " + shown(words_[2].text));
    // Indexes start at 00 or 01 and go up by one: 00, 01, 02 passes, while 01, 03 fails with
    // "expected INDEX 02". Equal times are allowed, so 00 and 01 may both stand at 00:00:00.
    if (t.indexes.empty()) {
      if (x.number > 1) return fail("expected INDEX 00 or 01 as the track's first index, not " + shown(words_[1].text));
    } else {
      if (x.number != t.indexes.back().number + 1)
        return fail("expected INDEX " + two_digits(t.indexes.back().number + 1) + ", not " + shown(words_[1].text));
      if (x.frame < t.indexes.back().frame) return fail("expected a time no earlier than the index before");
    }
    // Later tracks of the same file begin after the track before them.
    if (t.indexes.empty()) {
      // The count includes this track, so above 1 the track before it is in the same file. That
      // one has an index, since close_track let it pass.
      if (tracks_in_file_ > 1) {
        const CueTrack& before = sheet_.tracks[sheet_.tracks.size() - 2];
        // Compared with the last index of the track before, and equal is refused too. First frames
        // therefore strictly rise within a file, which the frame and byte sums in disc_reader.cpp
        // need for their unsigned subtractions.
        if (x.frame <= before.indexes.back().frame)
          return fail("expected a time after the start of track " + std::to_string(before.number));
      }
    }
    t.indexes.push_back(x);
    return {};
  }

  enum class Gap { pregap, postgap };
  Outcome gap(Gap which) {
    const bool pre = which == Gap::pregap;
    if (Outcome form = words_exactly(2, pre ? "PREGAP mm:ss:ff" : "POSTGAP mm:ss:ff"); !form.ok()) return form;
    if (!open_track_) return fail(std::string("expected a TRACK line before ") + (pre ? "PREGAP" : "POSTGAP"));
    std::uint32_t frames = 0;
    if (!parse_time(words_[1].text, frames))
      return fail("expected a time mm:ss:ff (seconds below 60, frames below 75), not " + shown(words_[1].text));
    CueTrack& t = sheet_.tracks.back();
    // POSTGAP may stand before or after the INDEX lines, PREGAP only before them. If either is
    // repeated, the last one counts.
    if (pre) {
      if (!t.indexes.empty()) return fail("expected PREGAP before the track's INDEX lines");
      t.pregap = frames;
    } else {
      t.postgap = frames;
    }
    return {};
  }

  // Every track needs its INDEX 01 before the next TRACK or FILE line.
  Outcome close_track() {
    if (!open_track_) return {};
    const CueTrack& t = sheet_.tracks.back();
    bool has_01 = false;
    for (const CueIndex& x : t.indexes) has_01 |= x.number == 1;
    // The message begins with the line that closed the track, so the track's own line is given as
    // well.
    if (!has_01) return fail("expected INDEX 01 for track " + two_digits(t.number) + " (line " + std::to_string(t.line) + ")");
    open_track_ = false;
    return {};
  }

  // 5 becomes "05"; a longer number stays as it is.
  static std::string two_digits(int n) {
    std::string s = std::to_string(n);
    if (s.size() < 2) s.insert(s.begin(), '0');
    return s;
  }

  // Held by reference: the name and the sheet must outlive the parser.
  const std::string& cue_name_;
  CueSheet& sheet_;
  std::vector<Word> words_;
  int line_ = 0;
  std::size_t line_at_ = 0;
  bool open_track_ = false;
  int tracks_in_file_ = 0;
};

}  // namespace

std::uint32_t CueTrack::start_frame() const {
  // A parsed track has an INDEX 01; the fallback serves tracks built some other way.
  for (const CueIndex& x : indexes)
    if (x.number == 1) return x.frame;
  return indexes.empty() ? 0 : indexes.front().frame;
}

Outcome parse_cue_sheet(std::string_view text, const std::string& cue_name, CueSheet& sheet) {
  // Drops whatever the caller's sheet held. After a failure it keeps what was read up to the bad
  // line.
  sheet = CueSheet{};
  // Taken before the byte order mark is removed, so name_at and time_at are offsets into the text
  // as the caller passed it, mark included.
  const char* const start = text.data();
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // a UTF-8 byte order mark
  Parser parser(cue_name, sheet);
  int number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its '\n'; then the rest of the text is taken and the loop ends.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    ++number;
    if (line.find('\0') != std::string_view::npos)
      return Outcome::failure(cue_name + ":" + std::to_string(number) + ": expected a line of text, not a NUL byte");
    if (Outcome read = parser.line(number, static_cast<std::size_t>(line.data() - start), line); !read.ok())
      return read;
  }
  return parser.finish(number == 0 ? 1 : number);
}

std::string track_mode_text(const CueTrack& track) {
  // Mode 2 with 2352 bytes fits both MODE2/2352 and CDI/2352, and the shared table makes it
  // "MODE2/2352". A pair in neither table, such as Mode 1 with 2336 bytes, gives "?".
  const TrackModeWord* m = find_mode_word(
      [&](const TrackModeWord& w) { return w.mode == track.mode && w.sector_size == track.sector_size; });
  return m ? m->word : "?";
}
