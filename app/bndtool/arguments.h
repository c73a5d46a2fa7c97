// The command line of bndtool: a command word, then its options and
// operands in any order; "--" ends the options. What each option is and
// which commands take it is one table (options.h), which the parser, the
// help texts and the manual page's option lists are all made from.
#pragma once

#include <string>
#include <vector>

#include "common/run_context.h"

enum class CommandKind { help, version, extract, list, pack, unpack, inject, gallery };

struct ToolArguments {
  CommandKind command = CommandKind::help;
  CommandKind help_topic = CommandKind::help;  // help: the command whose help to show (help: the overview)
  std::string input;          // extract, list: ARCHIVE; pack: MANIFEST
  std::string output;         // -o: extract's DIR, pack's OUT.BND
  bool output_given = false;
  OutputFormat format = OutputFormat::bmp;  // --format NAME, or --pic (extract, list)
  bool format_given = false;
  bool alpha = false;         // --alpha: STP as alpha in PNG files
  bool full_range = false;    // --full-range: 5-bit components spread over 0..255 in PNG files
  bool json = false;          // --json
  std::string inside_path;    // --path: extract, list: the archive's path inside a disc image
  int jobs = 0;               // -j, --jobs: 0 for the default (the processors the process may use)
  std::vector<std::string> names;  // extract: the entry names or patterns after ARCHIVE (none: every entry)
  bool force = false;         // --force: replace files that exist
  bool quiet = false;         // -q, --quiet: only errors
  bool all = false;           // list --all: every record, not only the admitted entries
  bool compact = false;       // pack --compact: every stream compressed again, the entries laid out tight
  bool nearest = false;       // pack --nearest: a colour an 8-bit piece's table lacks takes its nearest
  std::string into;           // inject --into IMAGE: the disc image
  bool in_place = false;      // inject --in-place: rewrite IMAGE itself
  std::string patch;          // inject --patch FILE: a patch of IMAGE instead of a new image
  bool no_checksum = false;   // inject --no-checksum: the patch's windows without their Adler-32
  bool relocate = false;      // inject --relocate: an archive that does not fit goes after the data track
  bool gallery = false;       // unpack --gallery: DIR/index.html beside the files
};

// True with `args` filled in; false with `error`, one line that says what is
// wrong with the command line (the caller adds the program name and a hint).
bool parse_arguments(int argc, const char* const* argv, ToolArguments& args, std::string& error);

// The text of --help: the overview for CommandKind::help, else the usage
// and options of that command alone.
std::string help_text(CommandKind topic);
