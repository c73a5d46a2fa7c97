// The commands and options of bndtool, each described once.
//
// An option is a row: its spellings, the value it takes, the commands that
// take it, how a command's usage line shows it, one line of what it does,
// and what it sets in ToolArguments. One spelling may have several rows for
// different commands (-o is a folder for extract, the archive for pack).
// The parser (arguments.cpp), the help texts (help.cpp) and the manual
// page's SYNOPSIS and OPTIONS (bndtool_man.cpp) are all read from here, so
// none of them can say what another does not.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"

// A set of commands. CommandKind::help stands for the place before any
// command word ("bndtool --help").
class CommandSet {
 public:
  constexpr CommandSet(std::initializer_list<CommandKind> kinds) {
    for (CommandKind k : kinds) bits_ |= bit(k);
  }
  constexpr bool has(CommandKind k) const { return (bits_ & bit(k)) != 0; }
  constexpr bool covers(CommandSet other) const { return (bits_ & other.bits_) == other.bits_; }

 private:
  static constexpr unsigned bit(CommandKind k) { return 1u << static_cast<unsigned>(k); }
  unsigned bits_ = 0;
};

struct Command {
  CommandKind kind;
  const char* word;     // "extract"
  const char* operand;  // what it needs first: "ARCHIVE"
  const char* more;     // the further operands it takes, any number: "NAME"; nullptr: none
  const char* text;     // what it does, for the help
};

// How a command's usage line shows an option.
enum class Use {
  optional,  // [-o DIR]
  required,  // -o DIR: a command line without it is wrong
  either,    // (-o NEW_IMAGE | --in-place): the rows of one command next to each other, exactly one given
  listed,    // not in the usage line, only among the options (--pic, --help)
  hidden,    // taken, shown nowhere
};

struct Option {
  const char* short_name;  // "-o", or nullptr
  const char* long_name;   // "--output"
  const char* value;       // the value it takes, "DIR"; nullptr: none
  CommandSet commands;
  Use use;
  const char* text;        // what it does, one line
  // Takes the option into `args`; `value` is empty for an option without
  // one, `name` the spelling used. False, with `error`, for a wrong value.
  // No function: "--", which the parser reads itself.
  bool (*set)(ToolArguments& args, std::string_view name, std::string_view value, std::string& error);
  // For required and either rows: whether `args` has it.
  bool (*given)(const ToolArguments& args) = nullptr;
  // Only as written whole: "--help=x" is no --help but an unknown option.
  bool whole = false;

  bool spelt(std::string_view name) const {
    return (short_name != nullptr && name == short_name) || name == long_name;
  }
};

std::span<const Command> commands();
std::span<const Option> options();

// The command spelt `word`, or nullptr.
const Command* find_command(std::string_view word);
// The command of `kind` (one of the six).
const Command& command_of(CommandKind kind);

// The commands that take every option of this set (the six).
inline constexpr CommandSet every_command{CommandKind::extract, CommandKind::list,   CommandKind::pack,
                                          CommandKind::gallery, CommandKind::unpack, CommandKind::inject};

// "-o DIR", "--in-place": the first spelling and the value, as messages
// and usage lines show an option.
std::string usage_form(const Option& option);
// "-o, --output DIR": every spelling, as the lists of options show it.
std::string list_form(const Option& option);
// "extract, gallery": the commands of a row, in the order of commands().
std::string command_words(const Option& option);

// One item of a command's usage line: an optional, required or either group.
struct UsageItem {
  Use use;
  std::vector<const Option*> rows;  // one, or the rows of an either group
};
std::vector<UsageItem> usage_items(CommandKind command);

// The rows shown in lists of options: for `command` (or every row but the
// hidden ones for CommandKind::help, the overview).
std::vector<const Option*> listed_options(CommandKind command);
