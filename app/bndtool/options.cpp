/*
 * Two constant tables hold the commands and options as data, and the lookups below them walk those
 * tables from top to bottom and keep the row order in what they return. Each option row but "--"
 * points to a setter, which writes one option into ToolArguments or returns false with the message
 * in error. Required and either rows also point to a test that tells from the same ToolArguments
 * whether the option was given. A new option is therefore a row, plus a setter and a test where no
 * present one fits.
 */
#include "options.h"

#include "diagnostics.h"
#include "text_layout.h"
#include "common/text.h"
#include "extract/extraction.h"

namespace {

using K = CommandKind;

// A job count: a whole number from 1 to 256.
bool parse_jobs(std::string_view text, int& jobs) {
  // At most three characters keeps n at 999 or less, so the sum below cannot overflow. Leading
  // zeros count towards the three: "008" gives 8, while "0008" is refused.
  if (text.empty() || text.size() > 3) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = 10 * n + (c - '0');
  }
  // "0" and "257" both get this far. jobs is written only after this test, so a refused text
  // leaves the caller's value as it was.
  if (n < 1 || n > 256) return false;
  jobs = n;
  return true;
}

// A format name, in lower or upper case.
bool parse_format(std::string_view text, OutputFormat& format) {
  const std::string lower = ascii_lower(text);
  if (lower == "bmp") format = OutputFormat::bmp;
  else if (lower == "pic") format = OutputFormat::pic;
  else if (lower == "png") format = OutputFormat::png;
  else if (lower == "tim") format = OutputFormat::tim;
  else return false;
  return true;
}

// --format and --pic may both be given, and repeated, as long as they ask
// for one format.
bool choose_format(ToolArguments& args, OutputFormat format, std::string& error) {
  // format_given tells a format the user asked for from the default in args.format; without it, a
  // first --format that differs from the default would be refused. After --format png, --pic stops
  // here as a second format, while --pic --format pic passes.
  if (args.format_given && format != args.format) {
    error = concat({"two formats asked for: ", ascii_lower(format_name(args.format)), " and ", ascii_lower(format_name(format))});
    return false;
  }
  args.format = format;
  args.format_given = true;
  return true;
}

// One function for each bool member named as the template argument, all with the signature
// Option::set needs, so a plain switch gets its row without a setter of its own. Name and value
// are ignored, nothing can fail, and giving the switch twice changes nothing.
template <bool ToolArguments::*flag>
bool set_flag(ToolArguments& args, std::string_view, std::string_view, std::string&) {
  args.*flag = true;
  return true;
}

// Shared by every -o row, whether the value is a folder, an archive or an image. An empty value is
// taken and counts as given, since output_given is what has_output reads; when -o is repeated, the
// last value stays.
bool set_output(ToolArguments& args, std::string_view, std::string_view value, std::string&) {
  args.output = std::string(value);
  args.output_given = true;
  return true;
}

// No flag is kept beside the text, so an empty value leaves --into looking as if it had not been
// given: has_into tests the text alone.
bool set_into(ToolArguments& args, std::string_view, std::string_view value, std::string&) {
  args.into = std::string(value);
  return true;
}

bool set_format(ToolArguments& args, std::string_view name, std::string_view value, std::string& error) {
  OutputFormat format = OutputFormat::bmp;
  if (!parse_format(value, format)) {
    error = concat({"option ", in_quotes(name), " needs bmp, pic, png or tim, not ", in_quotes(value)});
    return false;
  }
  return choose_format(args, format, error);
}

bool set_pic(ToolArguments& args, std::string_view, std::string_view, std::string& error) {
  return choose_format(args, OutputFormat::pic, error);
}

bool set_jobs(ToolArguments& args, std::string_view name, std::string_view value, std::string& error) {
  if (parse_jobs(value, args.jobs)) return true;
  error = concat({"option ", in_quotes(name), " needs a number of jobs from 1 to 256, not ", in_quotes(value)});
  return false;
}

bool set_path(ToolArguments& args, std::string_view name, std::string_view value, std::string& error) {
  if (value.empty()) {
    error = concat({"option ", in_quotes(name), " needs a path inside the disc image"});
    return false;
  }
  args.inside_path = std::string(value);
  return true;
}

// --help and --version end the command line: what came before is dropped,
// what follows is not read.
bool set_help(ToolArguments& args, std::string_view, std::string_view, std::string&) {
  // Read before the reset, which would lose it: "extract -j 4 --help" keeps extract as the topic
  // and drops the 4. The command itself is not set, so this counts on a fresh ToolArguments
  // holding CommandKind::help, the kind for which run_command prints the topic's help.
  const CommandKind topic = args.command;
  args = ToolArguments{};
  args.help_topic = topic;
  return true;
}

bool set_version(ToolArguments& args, std::string_view, std::string_view, std::string&) {
  args = ToolArguments{};
  args.command = CommandKind::version;
  return true;
}

// has_output reads a flag and has_in_place the switch itself, but has_into and has_patch look only
// for a text that is not empty. The rows of required and either options name these four, so an
// option moved to one of those uses needs such a test too.
bool has_output(const ToolArguments& args) { return args.output_given; }
bool has_into(const ToolArguments& args) { return !args.into.empty(); }
bool has_in_place(const ToolArguments& args) { return args.in_place; }
bool has_patch(const ToolArguments& args) { return !args.patch.empty(); }

// has_patch takes an empty path for no patch at all, so the empty value has to be refused here,
// where the option is still known to have been written.
bool set_patch(ToolArguments& args, std::string_view name, std::string_view value, std::string& error) {
  if (value.empty()) {
    error = concat({"option ", in_quotes(name), " needs the patch file to write"});
    return false;
  }
  args.patch = std::string(value);
  return true;
}

// Only extract takes further operands. help and version have no row, so the functions that search
// this table do not find them. The first row is also what command_of falls back to, and row order
// is the order in which command_words names the commands.
const Command command_table[] = {
    {K::extract, "extract", "ARCHIVE", "NAME",
     "write every picture of ARCHIVE into DIR, the same files the classic bndpix writes; DIR is created, with its "
     "parents, when it is missing (default: the current directory). With NAMEs (entry names, or shell patterns "
     "such as 'GJ*' with * ? [...], matched without regard to ASCII case: gj09bm is GJ09BM), only the pictures of "
     "those entries; each is the same file a whole run writes. "
     "Files that exist are not replaced without --force: the run names the first and writes nothing"},
    {K::list, "list", "ARCHIVE", nullptr,
     "describe the admitted entries of ARCHIVE (all 507 directory records with --all), one row each: number, name, "
     "size, sector, form (pack, stream, not admitted, damaged), the layout in words and its size, the pieces "
     "(16-bit, 8-bit or other, and their size in pixels) and the file each becomes"},
    {K::pack, "pack", "MANIFEST", nullptr,
     "build an archive from a manifest of PNG, BMP and TIM pictures, or from the manifest.txt of the folder unpack "
     "wrote, which gives the archive back in its own layout: every entry whose pictures keep their content at its "
     "own sector with its own bytes, an edited one rebuilt in its place, or moved to free sectors when it grew "
     "past them. In a manifest, a name the plain form cannot hold is written hex: and the 16 hexadecimal digits of "
     "the record's eight name bytes"},
    {K::gallery, "gallery", "ARCHIVE", nullptr,
     "write DIR/index.html and the PNG files it shows (the names extract --format png gives them): one page, opened "
     "from the disk with any browser, that shows every entry in record order with its name, form and layout, each "
     "picture with its size and file name, a screen assembled with each piece's place outlined and numbered, an "
     "8-bit picture's palette (entries left over from earlier pictures marked) and damaged entries with the reason; "
     "with --alpha, pictures stand on a checkerboard. Opened as index.html#all it loads every image at once"},
    {K::unpack, "unpack", "ARCHIVE", nullptr,
     "write every entry of ARCHIVE into DIR so that pack rebuilds it byte for byte: each TIM piece as a picture to "
     "edit, under the name extract gives it (PNG: with the transparency as alpha where it needs it, 8-bit pieces "
     "indexed; BMP with --format bmp), the entries' original bytes, pieces and entries that are no pictures as raw "
     "files, a preview of each composite screen, the bytes no entry covers, and DIR/manifest.txt. Every record is "
     "kept; a later file whose name is taken gets ~2, ~3, ... before its extension. An entry whose pieces keep "
     "their content is packed from its original bytes, at its own sector. With --gallery, "
     "also DIR/index.html: the gallery page of these files, each piece linked to its file and shown with its line "
     "of manifest.txt (number and text)"},
    {K::inject, "inject", "ARCHIVE", nullptr,
     "put ARCHIVE into the disc image IMAGE in place of its MJ.BND: a new image (-o; for a .cue the new .cue and "
     "its .bin beside it), IMAGE itself (--in-place, through a temporary file), or a VCDIFF patch that turns the "
     "image's data file into the new one (--patch, for xdelta3 to apply), with the checksums of the file it "
     "applies to. When ARCHIVE needs more sectors than lie before the image's next file, it is refused with nothing "
     "written, or with --relocate put after the data track's last sector, the tracks behind it in its file moved "
     "back; CHD images are refused"},
};

constexpr CommandSet writers{K::extract, K::pack, K::gallery, K::unpack, K::inject};
constexpr CommandSet readers_of_images{K::extract, K::list, K::gallery, K::unpack, K::inject};
// Holds help besides the six commands, so a row with this set also applies before any command
// word; every_command, used for "--", does not.
constexpr CommandSet everywhere{K::help, K::extract, K::list, K::pack, K::gallery, K::unpack, K::inject};

// In the order the usage lines and the lists show them.
const Option option_table[] = {
    {"-o", "--output", "DIR", {K::extract}, Use::optional,
     "the folder for the pictures, created when missing (default: the current directory)", set_output},
    {"-o", "--output", "OUT.BND", {K::pack}, Use::required, "the archive to write", set_output, has_output},
    {"-o", "--output", "DIR", {K::gallery}, Use::required, "the folder for index.html and the pictures", set_output,
     has_output},
    {"-o", "--output", "DIR", {K::unpack}, Use::required, "the folder for the files and manifest.txt", set_output,
     has_output},
    {nullptr, "--into", "IMAGE", {K::inject}, Use::required, "the disc image to put the archive into", set_into,
     has_into},
    {"-o", "--output", "NEW_IMAGE", {K::inject}, Use::either,
     "the new disc image (for a .cue, the new .bin is written beside it)", set_output, has_output},
    {nullptr, "--in-place", nullptr, {K::inject}, Use::either, "rewrite IMAGE itself, through a temporary file",
     set_flag<&ToolArguments::in_place>, has_in_place},
    {nullptr, "--patch", "FILE", {K::inject}, Use::either,
     "write no image but a VCDIFF patch (RFC 3284) from IMAGE's data file to the new one, and print what to "
     "publish beside it: the name, size, CRC32, MD5 and SHA-1 of the file it applies to",
     set_patch, has_patch},
    {nullptr, "--relocate", nullptr, {K::inject}, Use::optional,
     "when ARCHIVE does not fit, put it in new sectors after the data track's last one, every directory record "
     "and volume size updated, the old sectors left as they were; the image grows by the archive's sectors, and a "
     "game that reads the file at a fixed sector will not find it",
     set_flag<&ToolArguments::relocate>},
    {nullptr, "--no-checksum", nullptr, {K::inject}, Use::optional,
     "the patch's windows without their Adler-32 checksum, which xdelta3 checks but some decoders (the npm "
     "package @ably/vcdiff-decoder among them) misread; the patch then no longer refuses another image",
     set_flag<&ToolArguments::no_checksum>},
    {nullptr, "--format", "F", {K::extract}, Use::optional, "the files to write: bmp (the default), pic, png or tim",
     set_format},
    {nullptr, "--format", "F", {K::list}, Use::optional,
     "the files whose names to show: bmp (the default), pic, png or tim", set_format},
    {nullptr, "--format", "F", {K::unpack}, Use::optional, "the pictures to write: png (the default) or bmp",
     set_format},
    {nullptr, "--pic", nullptr, {K::extract, K::list}, Use::listed, "the same as --format pic", set_pic},
    // unpack takes --pic only to refuse it as it refuses --format pic.
    {nullptr, "--pic", nullptr, {K::unpack}, Use::hidden, "", set_pic},
    {nullptr, "--gallery", nullptr, {K::unpack}, Use::optional,
     "also write DIR/index.html, the gallery page of the files", set_flag<&ToolArguments::gallery>},
    {nullptr, "--alpha", nullptr, {K::extract, K::gallery}, Use::optional,
     "the PlayStation's transparency as alpha (PNG files)", set_flag<&ToolArguments::alpha>},
    {nullptr, "--full-range", nullptr, {K::extract, K::gallery}, Use::optional,
     "5-bit colour components spread over 0..255, 31 giving 255 (PNG files)", set_flag<&ToolArguments::full_range>},
    {nullptr, "--json", nullptr, {K::list}, Use::optional,
     "one JSON document instead of the table, each byte of a name one Latin-1 character",
     set_flag<&ToolArguments::json>},
    {nullptr, "--all", nullptr, {K::list}, Use::optional, "every directory record, not only the admitted entries",
     set_flag<&ToolArguments::all>},
    {"-j", "--jobs", "N", {K::extract, K::gallery, K::unpack}, Use::optional,
     "how many pictures are encoded and written at once (default: the processors the process may use, at most 8); "
     "the files and messages are the same for every N",
     set_jobs},
    {nullptr, "--nearest", nullptr, {K::pack}, Use::optional,
     "in an unpacked 8-bit piece, a colour its colour table does not hold takes the table's nearest colour (the "
     "run counts them per file) instead of refusing the file: for anti-aliased text",
     set_flag<&ToolArguments::nearest>},
    {nullptr, "--compact", nullptr, {K::pack}, Use::listed,
     "compress every picture again with the strongest parse (the same pictures in fewer bytes) and, for the "
     "manifest.txt of unpack, lay the entries out tight in their order on the disc, telling the sectors saved: "
     "room for edits that grew, at the cost of time",
     set_flag<&ToolArguments::compact>},
    {"-j", "--jobs", "N", {K::pack}, Use::optional,
     "how many entries are compressed at once (default: the processors the process may use, at most 16); the "
     "archive and messages are the same for every N",
     set_jobs},
    {nullptr, "--force", nullptr, writers, Use::optional, "replace files that exist", set_flag<&ToolArguments::force>},
    {"-q", "--quiet", nullptr, writers, Use::optional, "print nothing but errors", set_flag<&ToolArguments::quiet>},
    {nullptr, "--path", "INSIDE", readers_of_images, Use::optional,
     "the archive's path inside the disc image (DATA/MJ.BND), when the image holds several files named MJ.BND or "
     "the archive has another name",
     set_path},
    {"-h", "--help", nullptr, everywhere, Use::listed, "show the help and exit (after a command: the command's own)",
     set_help, nullptr, true},
    {nullptr, "--version", nullptr, everywhere, Use::listed, "show the version and exit", set_version, nullptr, true},
    {nullptr, "--", nullptr, every_command, Use::listed, "end of options: what follows is an operand", nullptr},
};

}  // namespace

// The tables have static storage, so the spans, and the row pointers handed out by the functions
// below, stay valid for the whole run and are not to be freed.
std::span<const Command> commands() { return command_table; }
std::span<const Option> options() { return option_table; }

// An exact, case-sensitive comparison with no abbreviations: "list" is found, "List" and "li" give
// nullptr. So do "help" and "version", which have no row.
const Command* find_command(std::string_view word) {
  for (const Command& c : command_table)
    if (word == c.word) return &c;
  return nullptr;
}

const Command& command_of(CommandKind kind) {
  for (const Command& c : command_table)
    if (c.kind == kind) return c;
  // A reference has to refer to something, so a kind without a row, help or version, gets the
  // extract row and the caller cannot tell. Pass only the kinds that command_table lists.
  return command_table[0];
}

// The short spelling wins when there is one: the --jobs rows give "-j N", --into gives "--into
// IMAGE", and --in-place, with no value, just its name.
std::string usage_form(const Option& option) {
  std::string form = option.short_name != nullptr ? option.short_name : option.long_name;
  if (option.value != nullptr) form += concat({" ", option.value});
  return form;
}

std::string list_form(const Option& option) {
  std::string form = option.short_name != nullptr ? concat({option.short_name, ", "}) : std::string();
  form += option.long_name;
  if (option.value != nullptr) form += concat({" ", option.value});
  return form;
}

// help may be in a row's set but has no Command row, so it never appears in the result: for
// --version only the six words are joined.
std::string command_words(const Option& option) {
  std::string words;
  for (const Command& c : command_table)
    if (option.commands.has(c.kind)) words += concat({words.empty() ? "" : ", ", c.word});
  return words;
}

// For inject this gives seven items: --into alone, one either item with the -o, --in-place and
// --patch rows, then --relocate, --no-checksum, --force, --quiet and --path one by one. --help,
// --version and "--" are listed rows and drop out.
std::vector<UsageItem> usage_items(CommandKind command) {
  std::vector<UsageItem> items;
  for (const Option& o : option_table) {
    // Rows of other commands are skipped before the either test, so they may stand between two
    // rows of a group without splitting it.
    if (!o.commands.has(command) || o.use == Use::listed || o.use == Use::hidden) continue;
    // Only the last item is looked at. An optional or required row of the same command between two
    // either rows would split the group in two, and two separate groups placed next to each other
    // would run into one.
    if (o.use == Use::either && !items.empty() && items.back().use == Use::either)
      items.back().rows.push_back(&o);
    else
      items.push_back({o.use, {&o}});
  }
  return items;
}

// For CommandKind::help a row's set is not asked, as it would leave just --help and --version. One
// spelling can come back several times, as -o does with a row for each use.
std::vector<const Option*> listed_options(CommandKind command) {
  std::vector<const Option*> rows;
  for (const Option& o : option_table)
    if (o.use != Use::hidden && (command == CommandKind::help || o.commands.has(command))) rows.push_back(&o);
  return rows;
}
