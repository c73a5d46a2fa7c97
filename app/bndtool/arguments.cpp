/*
 * Turns argv into a ToolArguments or a one-line error, and holds the help text. The command word
 * is settled first, because the takes_ predicates decide from it which options are allowed. One
 * pass over the remaining words then sorts each into operand, NAME or option. Checks that need the
 * whole line, such as a missing operand, clashing choices or the final format, run only after that
 * pass. The first problem met ends the parse. Paths are stored as typed, and no file is touched
 * here.
 */
#include "arguments.h"

#include <string_view>

#include "diagnostics.h"

namespace {

// Gallery is left out because parse_arguments fixes its format to png after the loop. The takes_
// predicates are the only place that ties these options to commands: an option that is not
// admitted here ends with "does not apply to".
bool takes_format(CommandKind c) {
  return c == CommandKind::extract || c == CommandKind::list || c == CommandKind::unpack;
}
// Passing this test is not enough for --alpha and --full-range: the final format must also be png,
// which parse_arguments checks last.
bool takes_colours(CommandKind c) { return c == CommandKind::extract || c == CommandKind::gallery; }
bool takes_json(CommandKind c) { return c == CommandKind::list; }
bool takes_output(CommandKind c) {
  return c == CommandKind::extract || c == CommandKind::pack || c == CommandKind::unpack ||
         c == CommandKind::inject || c == CommandKind::gallery;
}
bool takes_path(CommandKind c) {
  return c == CommandKind::extract || c == CommandKind::list || c == CommandKind::unpack ||
         c == CommandKind::inject || c == CommandKind::gallery;
}
// unpack and inject refuse -j, so args.jobs stays 0 for them.
bool takes_jobs(CommandKind c) {
  return c == CommandKind::extract || c == CommandKind::pack || c == CommandKind::gallery;
}
bool takes_force(CommandKind c) {
  return c == CommandKind::extract || c == CommandKind::pack || c == CommandKind::unpack ||
         c == CommandKind::inject || c == CommandKind::gallery;
}
bool takes_quiet(CommandKind c) {
  return c == CommandKind::extract || c == CommandKind::pack || c == CommandKind::unpack ||
         c == CommandKind::inject || c == CommandKind::gallery;
}
bool takes_all(CommandKind c) { return c == CommandKind::list; }
// For a command admitted here, operands after the first are collected as names; for the others a
// second operand is an error.
bool takes_names(CommandKind c) { return c == CommandKind::extract; }

// A job count: a whole number from 1 to 256.
bool parse_jobs(std::string_view text, int& jobs) {
  // The length limit comes before the arithmetic, so n never exceeds 999 and cannot overflow.
  // Leading zeros count towards it: "008" gives 8, while "0008" is refused.
  if (text.empty() || text.size() > 3) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    // "12" gives 10 * 0 + 1 = 1, then 10 * 1 + 2 = 12. A sign or a space has already been refused
    // as a non-digit.
    n = 10 * n + (c - '0');
  }
  // Zero is refused because 0 in ToolArguments::jobs stands for the default count. The caller's
  // value is written only once the text has passed every test.
  if (n < 1 || n > 256) return false;
  jobs = n;
  return true;
}

// A format name, in lower or upper case.
bool parse_format(std::string_view text, OutputFormat& format) {
  // Only A to Z are lowered, by hand, so the result does not depend on the locale: "PNG" and "Png"
  // both match "png". An unknown word leaves the caller's format unchanged.
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "bmp") format = OutputFormat::bmp;
  else if (lower == "pic") format = OutputFormat::pic;
  else if (lower == "png") format = OutputFormat::png;
  else if (lower == "tim") format = OutputFormat::tim;
  else return false;
  return true;
}

// Gives the word as it is typed after --format, for the message about two formats. bmp leaves the
// switch and shares the final return, so that every path returns a string.
const char* format_word(OutputFormat f) {
  switch (f) {
    case OutputFormat::pic: return "pic";
    case OutputFormat::png: return "png";
    case OutputFormat::tim: return "tim";
    case OutputFormat::bmp: break;
  }
  return "bmp";
}

// Supplies the command's name for the "does not apply to" messages. help and version return from
// parse_arguments before such a message can arise; they are listed so that the switch covers every
// CommandKind.
const char* command_word(CommandKind c) {
  switch (c) {
    case CommandKind::extract: return "extract";
    case CommandKind::list: return "list";
    case CommandKind::pack: return "pack";
    case CommandKind::gallery: return "gallery";
    case CommandKind::unpack: return "unpack";
    case CommandKind::inject: return "inject";
    case CommandKind::help:
    case CommandKind::version: break;
  }
  return "bndtool";
}

}  // namespace

// Works in three stages: the command word, a loop over the other words, then checks on the
// complete line. On failure args may be partly filled in, so it may be used only after a true
// result. A successful parse does not clear error.
bool parse_arguments(int argc, const char* const* argv, ToolArguments& args, std::string& error) {
  args = ToolArguments{};
  // argv[1] may be read only once argc shows that it is there.
  if (argc < 2) {
    error = "missing command";
    return false;
  }
  const std::string_view first = argv[1];
  // Whatever follows a help or version word is not looked at, so "help --nonsense" still succeeds.
  if (first == "-h" || first == "--help" || first == "help") {
    args.command = CommandKind::help;
    return true;
  }
  if (first == "--version") {
    args.command = CommandKind::version;
    return true;
  }
  if (first == "extract") args.command = CommandKind::extract;
  else if (first == "list") args.command = CommandKind::list;
  else if (first == "pack") args.command = CommandKind::pack;
  else if (first == "gallery") args.command = CommandKind::gallery;
  else if (first == "unpack") args.command = CommandKind::unpack;
  else if (first == "inject") args.command = CommandKind::inject;
  else if (first.size() > 1 && first[0] == '-') {
    // Reached only by words of two or more characters that begin with '-'. A lone "-" counts as an
    // unknown command.
    error = concat({"unknown option ", in_quotes(first)});
    return false;
  } else {
    error = concat({"unknown command ", in_quotes(first)});
    return false;
  }
  const CommandKind command = args.command;

  // A flag is needed here because an empty operand is accepted as one, and args.input alone could
  // not tell it from a missing operand.
  bool operand_given = false;
  bool options_done = false;
  // Tells a format that was asked for from the bmp that ToolArguments starts with. The clash check
  // and the default of unpack both depend on the difference.
  bool format_given = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Only the first "--" is dropped. A second one finds options_done set and is taken as an
    // operand.
    if (!options_done && a == "--") {
      options_done = true;
      continue;
    }
    // An empty word and a lone "-" are operands even before "--". After it everything is, so "--
    // -x.bnd" names a file that begins with a dash.
    if (options_done || a.size() < 2 || a[0] != '-') {
      // Options may stand between the names: "extract A.BND X --force Y" gives the input A.BND and
      // the names X and Y.
      if (operand_given && takes_names(command)) {
        args.names.emplace_back(a);
        continue;
      }
      if (operand_given) {
        error = concat({"unexpected argument ", in_quotes(a)});
        return false;
      }
      args.input = std::string(a);
      operand_given = true;
      continue;
    }

    if (a == "-h" || a == "--help") {
      // Help discards everything gathered so far, but not an error already returned: "list A
      // --json --help" shows the help, while "list --nonsense --help" fails at the unknown option.
      // The same holds for --version below.
      args = ToolArguments{};
      args.command = CommandKind::help;
      return true;
    }
    if (a == "--version") {
      args = ToolArguments{};
      args.command = CommandKind::version;
      return true;
    }
    // A long option may carry its value after '='; -o may carry it joined (-oDIR).
    std::string_view name = a;
    std::string_view value;
    bool has_value = false;
    // The first '=' splits the word, so "--output=a=b" gives the value "a=b". "--output=" carries
    // an empty value, and has_value then keeps the next word from being taken as the value.
    if (a.substr(0, 2) == "--") {
      if (const std::size_t eq = a.find('='); eq != std::string_view::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        has_value = true;
      }
    } else if ((a.substr(0, 2) == "-o" || a.substr(0, 2) == "-j") && a.size() > 2) {
      // "-j4" becomes the name "-j" with the value "4". Other short options are not split, so
      // "-qx" stays whole and ends as an unknown option.
      name = a.substr(0, 2);
      value = a.substr(2);
      has_value = true;
    }

    // From here on name no longer holds a joined value, so "--jobs=4" and "--jobs 4" take the same
    // path and messages quote the option alone.
    const bool is_output = name == "-o" || name == "--output";
    const bool is_pic = name == "--pic";
    const bool is_format = name == "--format";
    const bool is_alpha = name == "--alpha";
    const bool is_full_range = name == "--full-range";
    const bool is_json = name == "--json";
    const bool is_jobs = name == "-j" || name == "--jobs";
    const bool is_force = name == "--force";
    const bool is_quiet = name == "-q" || name == "--quiet";
    const bool is_all = name == "--all";
    const bool is_path = name == "--path";
    const bool is_into = name == "--into";
    const bool is_in_place = name == "--in-place";
    const bool is_gallery = name == "--gallery";
    // --gallery, --into and --in-place must be dealt with before the unknown-option test below,
    // which does not list them and would refuse them.
    if (is_gallery) {
      if (command != CommandKind::unpack) {
        error = concat({"option ", in_quotes(name), " does not apply to ", command_word(command)});
        return false;
      }
      if (has_value) {
        error = concat({"option ", in_quotes(name), " takes no value"});
        return false;
      }
      args.gallery = true;
      continue;
    }
    // Whether the option applies is settled before its value is looked for, so "list A --into" is
    // told that the option does not apply rather than that an argument is missing.
    if ((is_into || is_in_place) && command != CommandKind::inject) {
      error = concat({"option ", in_quotes(name), " does not apply to ", command_word(command)});
      return false;
    }
    if (is_into) {
      if (!has_value) {
        if (i + 1 >= argc) {
          error = concat({"option ", in_quotes(name), " needs an argument"});
          return false;
        }
        // Moving i on keeps the loop from reading the value again as an operand. The word is taken
        // as it stands, even with a leading dash: "--into --force" stores "--force" as the image.
        value = argv[++i];
      }
      // An empty value passes here and is refused after the loop as a missing --into. When the
      // option is repeated, the last value stays.
      args.into = std::string(value);
      continue;
    }
    if (is_in_place) {
      if (has_value) {
        error = concat({"option ", in_quotes(name), " takes no value"});
        return false;
      }
      args.in_place = true;
      continue;
    }
    // Without this test a misspelt option would match none of the branches below and be dropped
    // without a word. A new option has to be added here, or be handled above as --into is.
    if (!is_output && !is_pic && !is_format && !is_alpha && !is_full_range && !is_json && !is_jobs && !is_force &&
        !is_quiet && !is_all && !is_path) {
      error = concat({"unknown option ", in_quotes(name)});
      return false;
    }
    // Each option is paired with its own predicate; at most one pair can apply, since name is a
    // single option.
    if ((is_output && !takes_output(command)) || ((is_pic || is_format) && !takes_format(command)) ||
        ((is_alpha || is_full_range) && !takes_colours(command)) || (is_json && !takes_json(command)) ||
        (is_jobs && !takes_jobs(command)) || (is_force && !takes_force(command)) || (is_quiet && !takes_quiet(command)) ||
        (is_all && !takes_all(command)) || (is_path && !takes_path(command))) {
      error = concat({"option ", in_quotes(name), " does not apply to ", command_word(command)});
      return false;
    }
    if (is_pic || is_format) {
      // This start value is what --pic means; --format overwrites it or fails.
      OutputFormat format = OutputFormat::pic;
      if (is_format) {
        if (!has_value) {
          if (i + 1 >= argc) {
            error = concat({"option ", in_quotes(name), " needs an argument"});
            return false;
          }
          value = argv[++i];
        }
        if (!parse_format(value, format)) {
          error = concat({"option ", in_quotes(name), " needs bmp, pic, png or tim, not ", in_quotes(value)});
          return false;
        }
      } else if (has_value) {
        error = concat({"option ", in_quotes(name), " takes no value"});
        return false;
      }
      // The same format may be named twice: "--pic --format=pic" passes, "--pic --format png" does
      // not. Without format_given, the initial bmp would clash with the first format asked for.
      if (format_given && format != args.format) {
        error = concat({"two formats asked for: ", format_word(args.format), " and ", format_word(format)});
        return false;
      }
      args.format = format;
      format_given = true;
      continue;
    }
    if (is_output || is_jobs || is_path) {
      if (!has_value) {
        if (i + 1 >= argc) {
          error = concat({"option ", in_quotes(name), " needs an argument"});
          return false;
        }
        value = argv[++i];
      }
      if (is_jobs) {
        // A repeated -j replaces the earlier count, so "-j 2 -j 8" gives 8.
        if (!parse_jobs(value, args.jobs)) {
          error = concat({"option ", in_quotes(name), " needs a number of jobs from 1 to 256, not ", in_quotes(value)});
          return false;
        }
        continue;
      }
      if (is_path) {
        // An empty inside_path is what args holds without --path, so an empty value would look as
        // if the option had not been given.
        if (value.empty()) {
          error = concat({"option ", in_quotes(name), " needs a path inside the disc image"});
          return false;
        }
        args.inside_path = std::string(value);
        continue;
      }
      args.output = std::string(value);
      // The checks after the loop go by this flag and not by the text, so an empty -o value still
      // counts as given.
      args.output_given = true;
      continue;
    }
    // Only the plain switches get this far. "--force=no" is refused here instead of being taken as
    // --force.
    if (has_value) {
      error = concat({"option ", in_quotes(name), " takes no value"});
      return false;
    }
    // One of these six matches per word, and repeating a switch changes nothing.
    if (is_alpha) args.alpha = true;
    if (is_full_range) args.full_range = true;
    if (is_json) args.json = true;
    if (is_force) args.force = true;
    if (is_quiet) args.quiet = true;
    if (is_all) args.all = true;
  }

  // These checks wait for the end of the loop because options and operand may come in any order.
  if (!operand_given) {
    error = command == CommandKind::pack ? "missing MANIFEST" : "missing ARCHIVE";
    return false;
  }
  if (command == CommandKind::pack && !args.output_given) {
    error = "missing -o OUT.BND";
    return false;
  }
  // The gallery shows PNG files, always.
  if (command == CommandKind::gallery) args.format = OutputFormat::png;
  // The listing commands need no output and extract has a default folder; gallery, like pack, has
  // to be told where to write.
  if (command == CommandKind::gallery && !args.output_given) {
    error = "missing -o DIR";
    return false;
  }
  // inject needs its target image first, and then one way to write the result.
  if (command == CommandKind::inject) {
    if (args.into.empty()) {
      error = "missing --into IMAGE";
      return false;
    }
    // Equal flags mean both or neither: true and true is the "choose one" message, false and false
    // the missing -o. Only one of the two set gets through.
    if (args.in_place == args.output_given) {
      error = args.in_place ? "-o and --in-place: choose one" : "missing -o NEW_IMAGE (or --in-place)";
      return false;
    }
  }
  if (command == CommandKind::unpack) {
    if (!args.output_given) {
      error = "missing -o DIR";
      return false;
    }
    // Without a format on the command line, unpack writes png. An explicit "--format bmp" sets
    // format_given and is kept.
    if (!format_given) args.format = OutputFormat::png;
    // pic and tim get through the loop because takes_format admits unpack for every format, so
    // they are refused here.
    if (args.format != OutputFormat::png && args.format != OutputFormat::bmp) {
      error = "unpack writes png or bmp pictures";
      return false;
    }
  }
  // This has to come after the format is final: gallery has been set to png by now, while "extract
  // A --alpha" still has bmp and is refused. With both switches given, the message names --alpha.
  if ((args.alpha || args.full_range) && args.format != OutputFormat::png) {
    error = concat({"option ", in_quotes(args.alpha ? "--alpha" : "--full-range"), " applies to PNG files only (--format png)"});
    return false;
  }
  return true;
}

// The text is one raw string literal with static lifetime, so the caller must not free it. It is
// not built from the predicates or limits above: a changed option, job range or default must be
// changed here by hand as well. A closing parenthesis directly followed by a double quote would
// end the literal early.
const char* usage_text() {
  return R"(Usage: bndtool extract ARCHIVE [NAME...] [-o DIR] [--format F] [--alpha] [--full-range] [-j N] [--force] [-q]
                       [--path INSIDE]
       bndtool list ARCHIVE [--format F] [--json] [--all] [--path INSIDE]
       bndtool pack MANIFEST -o OUT.BND [-j N] [--force] [-q]
       bndtool gallery ARCHIVE -o DIR [--alpha] [--full-range] [-j N] [--force] [-q]
                       [--path INSIDE]
       bndtool unpack ARCHIVE -o DIR [--format png|bmp] [--gallery] [--path INSIDE] [--force] [-q]
       bndtool inject ARCHIVE --into IMAGE (-o NEW_IMAGE | --in-place) [--path INSIDE] [--force] [-q]
       bndtool --help | --version

Pictures of a BND archive (MJ.BND) as BMP, PIC, PNG or TIM files.

ARCHIVE is the archive itself, a folder that holds MJ.BND, or the game's
disc image: a .cue sheet (with its .bin files), a raw .bin or .img without
a cue (2352, 2448 or 2336-byte sectors) or an .iso; MJ.BND is found in the
image's ISO 9660 file system, in its root or in any folder.

Commands:
  extract  write every picture of ARCHIVE into DIR, the same files the
           classic bndpix writes; DIR is created, with its parents, when
           it is missing (default: the current directory). With NAMEs
           (entry names, or shell patterns such as 'GJ*' with * ? [...]),
           only the pictures of those entries; each is the same file a
           whole run writes. Files that exist are not replaced without
           --force: the run names the first and writes nothing
  list     describe the admitted entries of ARCHIVE (all 507 directory
           records with --all), one row each: number, name, size, sector,
           form (pack, stream, not admitted, damaged), the layout in words
           and its size, the pieces (16-bit, 8-bit or other, and their size
           in pixels) and the file each becomes
  pack     build an archive from a manifest of BMP files
  gallery  write DIR/index.html and the PNG files it shows (the names
           extract --format png gives them): one page, opened from the
           disk with any browser, that shows every entry in record order
           with its name, form and layout, each picture with its size and
           file name, a screen assembled with each piece's place outlined
           and numbered, an 8-bit picture's palette (entries left over
           from earlier pictures marked) and damaged entries with the
           reason; with --alpha, pictures stand on a checkerboard.
           Opened as index.html#all it loads every image at once
  pack     build an archive from a manifest of BMP files, or from the
           folder unpack wrote (PNG, BMP and TIM pictures)
  unpack   write every entry of ARCHIVE into DIR so that pack rebuilds
           it: each TIM piece as a picture to edit (PNG: 16-bit pieces
           RGBA with the transparency as alpha, 8-bit pieces indexed;
           BMP with --format bmp), the entries' original bytes, pieces
           and entries that are no pictures as raw files, a preview of
           each composite screen, and DIR/manifest.txt. An entry whose
           pieces keep their content is packed from its original bytes.
           With --gallery, also DIR/index.html: the gallery page of these
           files, each piece linked to its file and shown with its line
           of manifest.txt (number and text)
  inject   put ARCHIVE into the disc image IMAGE in place of its MJ.BND:
           a new image (-o; for a .cue the new .cue and its .bin beside
           it), or IMAGE itself (--in-place, through a temporary file).
           Refused, with nothing written, when ARCHIVE needs more sectors
           than lie before the image's next file; CHD images are refused

Options:
  -o, --output DIR   extract: the folder for the pictures
  -o, --output FILE  pack: the archive to write
  -o, --output DIR   gallery: the folder for index.html and the pictures
  -o, --output DIR   unpack: the folder for the files (needed)
  -o, --output IMAGE inject: the new disc image
  --into IMAGE       inject: the disc image to put the archive into
  --in-place         inject: rewrite IMAGE itself
  --gallery          unpack: write DIR/index.html, the page of the files
  --format F         the files to write: bmp (the default), pic, png or
                     tim (below); list shows the names of those files
  --pic              the same as --format pic
  --alpha            extract (PNG), gallery: the PlayStation's
                     transparency as alpha
  --full-range       extract (PNG), gallery: 5-bit colour components
                     over 0..255
  --json             list: one JSON document instead of the table
  --force            extract, pack: replace files that exist
  -q, --quiet        extract, pack: print nothing but errors
  --all              list: every directory record
  --path INSIDE      extract, list: the archive's path inside the disc
                     image (DATA/MJ.BND), when the image holds several
                     files named MJ.BND or the archive has another name
  -j, --jobs N       how many pictures are encoded and written at once
                     (extract) or compressed at once (pack); the files and
                     messages are the same for every N; default: the
                     processors the process may use, at most 8 (extract)
                     or 16 (pack)
  -h, --help         show this help and exit
  --version          show the version and exit
  --                 end of options: what follows is the operand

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
  extract and pack draw a progress bar on standard error when that is a
  terminal (nothing when it is not). extract ends with one line on
  standard output: how many pictures were written where and how many
  entries were damaged; pack with the archive's name.
  Errors and damaged entries are reported on standard error as
  "bndtool: ...".

Names in --json:
  The names in the archive are raw bytes. In the JSON document every name
  and file name is a string in which each byte stands for the character
  of the same number (U+0000 to U+00FF, as in ISO 8859-1); bytes below
  0x20 and from 0x7F up are written as \u00XX escapes, so the document is
  plain ASCII. Encoding a string as Latin-1 gives the bytes back exactly.
  Each record also carries "name_hex", its name as hexadecimal digits.

Exit status:
  0  success
  1  something failed (the archive could not be read or found in the
     image, a file could not be written), or an entry was damaged
     (extract, list and gallery)
  2  a wrong command line
)";
}
