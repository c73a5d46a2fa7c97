// The help texts, made from the tables of options.h: the usage lines, the
// commands and the options, wrapped to 80 columns.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "diagnostics.h"
#include "options.h"
#include "text_layout.h"

namespace {

// Lines of at most 79 characters fit a terminal of 80 columns.
constexpr std::size_t line_width = 79;
// Where the text of a command begins in the overview: "  extract  write...".
constexpr std::size_t command_column = 11;

// "[-o DIR]", "-o OUT.BND", "(-o NEW_IMAGE | --in-place)".
std::string usage_word(const UsageItem& item) {
  // An optional or required item shows its first row alone, so it must have at least one; the
  // remaining kind shows all its rows as alternatives.
  if (item.use == Use::optional) return concat({"[", usage_form(*item.rows[0]), "]"});
  if (item.use == Use::required) return usage_form(*item.rows[0]);
  std::string word = "(";
  // The word is longer than 1 once a spelling has followed the "(", so the bar goes between
  // spellings and not before the first.
  for (const Option* o : item.rows) word += concat({word.size() > 1 ? " | " : "", usage_form(*o)});
  return word + ")";
}

// "Usage: bndtool extract ARCHIVE [NAME...] [-o DIR] ...", continued under
// the command's operand.
void append_usage(std::string& out, const Command& c, std::string_view lead) {
  // Each item goes in as one element, inner spaces included: "[-o DIR]" is a single word here.
  std::vector<std::string> words = {c.operand};
  if (c.more != nullptr) words.push_back(concat({"[", c.more, "...]"}));
  for (const UsageItem& item : usage_items(c.kind)) words.push_back(usage_word(item));
  // The length of this start serves below both as the column already reached and as the indent of
  // the lines that continue it. "Usage: bndtool extract " is 23 characters, so they begin after 23
  // spaces.
  const std::string start = concat({lead, "bndtool ", c.word, " "});
  out += start;
  append_words(out, words, start.size(), start.size(), line_width);
}

// "  -o, --output DIR   extract: the folder for the pictures", with the
// commands named in the overview only, and only when not every command takes it.
void append_options(std::string& out, CommandKind topic) {
  const std::vector<const Option*> rows = listed_options(topic);
  // The rows are gone through twice, since the text column depends on the longest spelling. If
  // that is "-o, --output DIR", 16 characters, the texts begin at column 20.
  std::size_t column = 0;
  for (const Option* o : rows) column = std::max(column, list_form(*o).size());
  column += 4;  // two spaces before the spellings, two after the longest
  for (const Option* o : rows) {
    const std::string form = concat({"  ", list_form(*o)});
    out += form;
    // No form is longer than column - 2, so the unsigned subtraction cannot wrap and at least two
    // spaces part the spelling from its text.
    out.append(column - form.size(), ' ');
    std::string text = o->text;
    // The topic help stands for the overview, where options of different commands share one list;
    // on a command's own page the prefix would say nothing new.
    if (topic == CommandKind::help && !o->commands.covers(every_command)) text = concat({command_words(*o), ": ", text});
    append_words(out, words_of(text), column, column, line_width);
  }
}

// The raw string opens with a line break, which leaves a blank line after the usage lines, and
// ends with one, so the first command's row follows "Commands:" directly. Its lines are broken by
// hand: append_words never sees them, so an edit has to keep to the line width itself.
constexpr const char* overview_intro = R"(
Pictures of a BND archive (MJ.BND) as BMP, PIC, PNG or TIM files.

ARCHIVE is the archive itself, a folder that holds MJ.BND, or the game's
disc image: a .cue sheet (with its .bin files), a raw .bin or .img without
a cue (2352, 2448 or 2336-byte sectors), an .iso or a .chd; MJ.BND is found
in the image's ISO 9660 file system, in its root or in any folder.

Commands:
)";

// Also broken by hand and copied out as it stands. The line break it opens with sets it off from
// the option rows.
constexpr const char* overview_end = R"(
Formats:
  bmp  Windows BMP: 24-bit for 16-bit pictures and screens, 8-bit with
       the 256-colour palette for 8-bit pictures; the files the classic
       bndpix writes
  pic  X68000 PIC files, as the classic bndpix writes them with p
  png  PNG with the BMP file's pixels: RGB for 16-bit pictures and
       screens, indexed for 8-bit pictures (the same 256-colour palette,
       the same index bytes)
  tim  each 16-bit and 8-bit piece as the PlayStation TIM image it is
       stored as, a screen's pieces one by one (NAME00.TIM, NAME01.TIM,
       ...); the assembled screen and pieces of other kinds are no TIM
       and get no file (list shows them)

Colours:
  A 5-bit colour component v becomes v x 8, as in the BMP files (31 gives
  248); with --full-range it becomes (v << 3) | (v >> 2) (31 gives 255).

Transparency (--alpha, PNG):
  Bit 15 of a PlayStation colour (STP, semi-transparency) and black become
  alpha: 0x0000 (black) is transparent, alpha 0; 0x8000 (black with STP)
  is opaque black, alpha 255; any other colour has alpha 254 with STP and
  255 without. 16-bit pictures become RGBA, 8-bit ones carry a tRNS chunk.
  Back: alpha 0 is 0x0000; black with any other alpha is 0x8000; other
  colours have STP clear at alpha 255 and set at 1 to 254, so every
  16-bit value survives the way back. Without --alpha, PNG files show the
  same pixels as the BMP files.

Output:
  extract, pack, gallery and unpack draw a progress bar on standard error
  when that is a terminal (nothing when it is not). extract ends with one
  line on standard output: how many pictures were written where and how
  many entries were damaged; pack with the archive's name.
  Errors and damaged entries are reported on standard error as
  "bndtool: ...".

Names in --json:
  The names in the archive are raw bytes. In the JSON document every name
  and file name is a string in which each byte stands for the character
  of the same number (U+0000 to U+00FF, as in ISO 8859-1); bytes below
  0x20 and from 0x7F up are written as \u00XX escapes, so the document is
  plain ASCII. Encoding a string as Latin-1 gives the bytes back exactly.
  Each record also carries "name_hex", its name as hexadecimal digits.
  "archive" is ARCHIVE as typed: its characters where it is UTF-8, else
  as messages show it (bytes that are no UTF-8 as \xhh), with
  "archive_hex", its bytes as hexadecimal digits, beside it.

Exit status:
  0  success
  1  something failed (the archive could not be read or found in the
     image, a file could not be written), or an entry was damaged
     (extract, list and gallery)
  2  a wrong command line
)";

// Puts the page together from top to bottom: a usage line for each command, the general forms, the
// introduction, the command rows, the option rows and the fixed ending. Commands and options come
// from the tables, so a new table row shows up here without a change.
std::string overview() {
  std::string out;
  std::string_view lead = "Usage: ";
  for (const Command& c : commands()) {
    append_usage(out, c, lead);
    // Seven spaces, as long as "Usage: ", so that every later "bndtool" stands under the first.
    lead = "       ";
  }
  std::string ending;
  // Only options that the help command itself has are joined here, as the forms that work without
  // a command word.
  for (const Option* o : listed_options(CommandKind::help))
    if (o->commands.has(CommandKind::help)) ending += concat({ending.empty() ? "" : " | ", o->long_name});
  out += concat({lead, "bndtool ", ending, "\n", lead, "bndtool COMMAND --help\n"});
  out += overview_intro;
  for (const Command& c : commands()) {
    const std::string word = concat({"  ", c.word});
    out += word;
    // "  extract" is 9 characters and gets two spaces to reach column 11. A command word of more
    // than nine letters would make this unsigned subtraction wrap, so command_column has to grow
    // with the longest word.
    out.append(command_column - word.size(), ' ');
    append_words(out, words_of(c.text), command_column, command_column, line_width);
  }
  out += "\nOptions:\n";
  append_options(out, CommandKind::help);
  return out + overview_end;
}

}  // namespace

std::string help_text(CommandKind topic) {
  // These two have no page of their own, and are answered before command_of looks for a table row.
  if (topic == CommandKind::help || topic == CommandKind::version) return overview();
  const Command& c = command_of(topic);
  std::string out;
  append_usage(out, c, "Usage: ");
  out += '\n';
  // The table's text serves two places: the overview shows it as it is, and here it becomes a
  // sentence with a capital and a full stop.
  append_words(out, words_of(capitalised(c.text) + "."), 0, 0, line_width);
  out += "\nOptions:\n";
  append_options(out, topic);
  out += '\n';
  const char* more = "The formats, the exit status and more: bndtool --help, and the manual page bndtool(1).";
  append_words(out, words_of(more), 0, 0, line_width);
  return out;
}
