#include "arguments.h"

#include <string_view>

#include "diagnostics.h"

namespace {

bool takes_pic(CommandKind c) { return c == CommandKind::extract || c == CommandKind::list; }
bool takes_json(CommandKind c) { return c == CommandKind::list; }
bool takes_output(CommandKind c) { return c == CommandKind::extract || c == CommandKind::pack; }
bool takes_jobs(CommandKind c) { return c == CommandKind::extract || c == CommandKind::list || c == CommandKind::pack; }

// A job count: a whole number from 1 to 256.
bool parse_jobs(std::string_view text, int& jobs) {
  if (text.empty() || text.size() > 3) return false;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    n = 10 * n + (c - '0');
  }
  if (n < 1 || n > 256) return false;
  jobs = n;
  return true;
}

const char* command_word(CommandKind c) {
  switch (c) {
    case CommandKind::extract: return "extract";
    case CommandKind::list: return "list";
    case CommandKind::pack: return "pack";
    case CommandKind::help:
    case CommandKind::version: break;
  }
  return "bndtool";
}

}  // namespace

bool parse_arguments(int argc, const char* const* argv, ToolArguments& args, std::string& error) {
  args = ToolArguments{};
  if (argc < 2) {
    error = "missing command";
    return false;
  }
  const std::string_view first = argv[1];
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
  else if (first.size() > 1 && first[0] == '-') {
    error = concat({"unknown option ", in_quotes(first)});
    return false;
  } else {
    error = concat({"unknown command ", in_quotes(first)});
    return false;
  }
  const CommandKind command = args.command;

  bool operand_given = false;
  bool options_done = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (!options_done && a == "--") {
      options_done = true;
      continue;
    }
    if (options_done || a.size() < 2 || a[0] != '-') {
      if (operand_given) {
        error = concat({"unexpected argument ", in_quotes(a)});
        return false;
      }
      args.input = std::string(a);
      operand_given = true;
      continue;
    }

    if (a == "-h" || a == "--help") {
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
    if (a.substr(0, 2) == "--") {
      if (const std::size_t eq = a.find('='); eq != std::string_view::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        has_value = true;
      }
    } else if ((a.substr(0, 2) == "-o" || a.substr(0, 2) == "-j") && a.size() > 2) {
      name = a.substr(0, 2);
      value = a.substr(2);
      has_value = true;
    }

    const bool is_output = name == "-o" || name == "--output";
    const bool is_pic = name == "--pic";
    const bool is_json = name == "--json";
    const bool is_jobs = name == "-j" || name == "--jobs";
    if (!is_output && !is_pic && !is_json && !is_jobs) {
      error = concat({"unknown option ", in_quotes(name)});
      return false;
    }
    if ((is_output && !takes_output(command)) || (is_pic && !takes_pic(command)) ||
        (is_json && !takes_json(command)) || (is_jobs && !takes_jobs(command))) {
      error = concat({"option ", in_quotes(name), " does not apply to ", command_word(command)});
      return false;
    }
    if (is_output || is_jobs) {
      if (!has_value) {
        if (i + 1 >= argc) {
          error = concat({"option ", in_quotes(name), " needs an argument"});
          return false;
        }
        value = argv[++i];
      }
      if (is_jobs) {
        if (!parse_jobs(value, args.jobs)) {
          error = concat({"option ", in_quotes(name), " needs a number of jobs from 1 to 256, not ", in_quotes(value)});
          return false;
        }
        continue;
      }
      args.output = std::string(value);
      args.output_given = true;
      continue;
    }
    if (has_value) {
      error = concat({"option ", in_quotes(name), " takes no value"});
      return false;
    }
    if (is_pic) args.pic = true;
    if (is_json) args.json = true;
  }

  if (!operand_given) {
    error = command == CommandKind::pack ? "missing MANIFEST" : "missing ARCHIVE";
    return false;
  }
  if (command == CommandKind::pack && !args.output_given) {
    error = "missing -o OUT.BND";
    return false;
  }
  return true;
}

const char* usage_text() {
  return R"(Usage: bndtool extract ARCHIVE [-o DIR] [--pic] [-j N]
       bndtool list ARCHIVE [--pic] [--json]
       bndtool pack MANIFEST -o OUT.BND [-j N]
       bndtool --help | --version

Pictures of a BND archive (MJ.BND) as BMP or PIC files.

Commands:
  extract  write every picture of ARCHIVE into DIR, the same files the
           classic bndpix writes; DIR is created, with its parents, when
           it is missing (default: the current directory)
  list     describe the 507 directory records of ARCHIVE, one row each:
           number, name, size, sector, form (pack, stream, not admitted,
           damaged), layout kind, the pieces (16-bit, 8-bit or other, and
           their size in pixels) and the files extract would write
  pack     build an archive from a manifest of BMP files

Options:
  -o, --output DIR   extract: the folder for the pictures
  -o, --output FILE  pack: the archive to write
  --pic              PIC files instead of BMP; list shows the .PIC names
                     (without it, the .BMP names)
  --json             list: one JSON document instead of the table
  -j, --jobs N       how many pictures are encoded and written at once
                     (extract) or compressed at once (pack); the files and
                     messages are the same for every N; default: the
                     processors the process may use, at most 8 (extract)
                     or 16 (pack)
  -h, --help         show this help and exit
  --version          show the version and exit
  --                 end of options: what follows is the operand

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
  1  something failed (the archive could not be read, a file could not be
     written), or an entry was damaged (extract and list)
  2  a wrong command line
)";
}
