// The cue sheet parser, on any text.
//
// Checked beyond survival: a refused sheet gets one line of the form
// "fuzz.cue:<line>: expected ...", its line within the text; an accepted
// one keeps the rules the reader relies on (track numbers rising within
// 1..99, every track in a file before it and with its INDEX 01, index
// numbers counting up from 0 or 1 with times that never go back, known
// sector sizes, no data track in an audio file); and it comes out of the
// parser the same when written back as a plain cue sheet and read again.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "disc/cue_sheet.h"

namespace fuzz {

// A crash that libFuzzer records with the input that caused it.
void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace fuzz

namespace {

std::string time_text(std::uint32_t frame) {
  return std::to_string(frame / 4500) + ":" + std::to_string(frame / 75 % 60) + ":" + std::to_string(frame % 75);
}

// The sheet as a plain cue sheet of its own: FILE, TRACK, PREGAP, INDEX, POSTGAP.
std::string written_back(const CueSheet& sheet) {
  std::string out;
  std::size_t file = sheet.files.size();
  for (std::size_t f = 0; f < sheet.files.size(); ++f) {
    const CueFile& cf = sheet.files[f];
    out += "FILE \"" + cf.name + "\" " +
           (cf.type == CueFileType::binary ? "BINARY" : cf.type == CueFileType::motorola ? "MOTOROLA" : "WAVE") + "\n";
    for (const CueTrack& t : sheet.tracks) {
      if (t.file != f) continue;
      file = f;
      out += "TRACK " + std::to_string(t.number) + " " + track_mode_text(t) + "\n";
      if (t.pregap) out += "PREGAP " + time_text(t.pregap) + "\n";
      for (const CueIndex& x : t.indexes) out += "INDEX " + std::to_string(x.number) + " " + time_text(x.frame) + "\n";
      if (t.postgap) out += "POSTGAP " + time_text(t.postgap) + "\n";
    }
  }
  (void)file;
  return out;
}

bool same(const CueSheet& a, const CueSheet& b) {
  if (a.files.size() != b.files.size() || a.tracks.size() != b.tracks.size()) return false;
  for (std::size_t i = 0; i < a.files.size(); ++i)
    if (a.files[i].name != b.files[i].name || a.files[i].type != b.files[i].type) return false;
  for (std::size_t i = 0; i < a.tracks.size(); ++i) {
    const CueTrack &x = a.tracks[i], &y = b.tracks[i];
    if (x.number != y.number || x.mode != y.mode || x.sector_size != y.sector_size || x.file != y.file ||
        x.pregap != y.pregap || x.postgap != y.postgap || x.indexes.size() != y.indexes.size())
      return false;
    for (std::size_t k = 0; k < x.indexes.size(); ++k)
      if (x.indexes[k].number != y.indexes[k].number || x.indexes[k].frame != y.indexes[k].frame) return false;
  }
  return true;
}

void check_rules(const CueSheet& sheet) {
  fuzz::check(!sheet.tracks.empty(), "a sheet without tracks accepted");
  int last = 0;
  for (const CueTrack& t : sheet.tracks) {
    fuzz::check(t.number > last && t.number <= 99, "track numbers not rising within 1..99");
    last = t.number;
    fuzz::check(t.file < sheet.files.size(), "a track without its file");
    fuzz::check(t.sector_size == 2048 || t.sector_size == 2336 || t.sector_size == 2352 || t.sector_size == 2448,
                "an unknown sector size");
    fuzz::check(!t.data() || sheet.files[t.file].type != CueFileType::audio_file, "a data track in an audio file");
    fuzz::check(!t.indexes.empty() && t.indexes.front().number <= 1, "a track's first index above 1");
    bool has_01 = false;
    for (std::size_t k = 0; k < t.indexes.size(); ++k) {
      has_01 |= t.indexes[k].number == 1;
      if (k == 0) continue;
      fuzz::check(t.indexes[k].number == t.indexes[k - 1].number + 1, "index numbers that do not count up");
      fuzz::check(t.indexes[k].frame >= t.indexes[k - 1].frame, "index times that go back");
    }
    fuzz::check(has_01, "a track without INDEX 01");
    fuzz::check(t.start_frame() >= t.first_frame(), "INDEX 01 before the first index");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CueSheet sheet;
  if (const Outcome parsed = parse_cue_sheet(text, "fuzz.cue", sheet); !parsed.ok()) {
    const std::string& error = parsed.message;
    fuzz::check(error.rfind("fuzz.cue:", 0) == 0, "an error without the cue's name");
    const std::size_t colon = error.find(':', 9);
    fuzz::check(colon != std::string::npos && colon > 9, "an error without a line number");
    const long line = std::stol(error.substr(9, colon - 9));
    long lines = 1;
    for (char c : text) lines += c == '\n';
    fuzz::check(line >= 1 && line <= lines, "an error line outside the text");
    fuzz::check(error.compare(colon, 11, ": expected ") == 0, "an error that does not say what was expected");
    fuzz::check(error.find('\n') == std::string::npos, "an error of more than one line");
    return 0;
  }
  check_rules(sheet);
  // Names with a double quote cannot be written back in quotes.
  for (const CueFile& f : sheet.files)
    if (f.name.find('"') != std::string::npos) return 0;
  CueSheet again;
  fuzz::check(parse_cue_sheet(written_back(sheet), "again.cue", again).ok(), "the written-back sheet refused");
  fuzz::check(same(sheet, again), "the written-back sheet reads differently");
  return 0;
}
