#include "arguments.h"

#include <string_view>

#include "diagnostics.h"
#include "options.h"

namespace {

// A word of the command line that begins with '-', as an option's name and
// the value written with it: a long option may carry its value after '='
// (--output=DIR), a short one that takes a value joined to it (-oDIR).
struct Written {
  std::string_view name{}, value{};
  bool has_value = false;
};

Written split(std::string_view word) {
  if (word.substr(0, 2) == "--") {
    if (const std::size_t eq = word.find('='); eq != std::string_view::npos) return {word.substr(0, eq), word.substr(eq + 1), true};
    return {word};
  }
  if (word.size() > 2)
    for (const Option& o : options())
      if (o.short_name != nullptr && o.value != nullptr && word.substr(0, 2) == o.short_name)
        return {word.substr(0, 2), word.substr(2), true};
  return {word};
}

// The row of `name` for `command`, or nullptr; `known` tells whether any
// command takes an option of that name.
const Option* find_option(const Written& w, CommandKind command, bool& known) {
  known = false;
  for (const Option& o : options()) {
    if (o.set == nullptr || (o.whole && w.has_value) || !o.spelt(w.name)) continue;
    known = true;
    if (o.commands.has(command)) return &o;
  }
  return nullptr;
}

// The options a command cannot do without: its required rows, and one of
// each either group.
bool check_required(const ToolArguments& args, CommandKind command, std::string& error) {
  for (const UsageItem& item : usage_items(command)) {
    if (item.use == Use::required && !item.rows[0]->given(args)) {
      error = concat({"missing ", usage_form(*item.rows[0])});
      return false;
    }
    if (item.use != Use::either) continue;
    std::string chosen, others;
    int given = 0;
    for (const Option* o : item.rows) {
      if (o->given(args)) {
        ++given;
        chosen += concat({chosen.empty() ? "" : " and ", o->short_name != nullptr ? o->short_name : o->long_name});
      }
      if (o != item.rows[0]) others += concat({others.empty() ? "" : " or ", usage_form(*o)});
    }
    if (given == 1) continue;
    error = given == 0 ? concat({"missing ", usage_form(*item.rows[0]), " (or ", others, ")"}) : chosen + ": choose one";
    return false;
  }
  return true;
}

}  // namespace

bool parse_arguments(int argc, const char* const* argv, ToolArguments& args, std::string& error) {
  args = ToolArguments{};
  if (argc < 2) {
    error = "missing command";
    return false;
  }
  const std::string_view first = argv[1];
  if (first == "help") {
    // "bndtool help extract" is "bndtool extract --help".
    if (const Command* c = argc > 2 ? find_command(argv[2]) : nullptr) args.help_topic = c->kind;
    return true;
  }
  if (const Command* c = find_command(first)) {
    args.command = c->kind;
  } else if (first.size() > 1 && first[0] == '-') {
    // Before a command only --help and --version, as written whole.
    bool known = false;
    if (const Option* o = find_option({first}, CommandKind::help, known)) return o->set(args, first, {}, error);
    error = concat({"unknown option ", in_quotes(first)});
    return false;
  } else {
    error = concat({"unknown command ", in_quotes(first)});
    return false;
  }
  const CommandKind command = args.command;
  const Command& info = command_of(command);

  bool operand_given = false;
  bool options_done = false;
  for (int i = 2; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (!options_done && a == "--") {
      options_done = true;
      continue;
    }
    if (options_done || a.size() < 2 || a[0] != '-') {
      if (!operand_given) {
        args.input = std::string(a);
        operand_given = true;
      } else if (info.more != nullptr) {
        args.names.emplace_back(a);
      } else {
        error = concat({"unexpected argument ", in_quotes(a)});
        return false;
      }
      continue;
    }

    Written w = split(a);
    bool known = false;
    const Option* option = find_option(w, command, known);
    if (option == nullptr) {
      error = known ? concat({"option ", in_quotes(w.name), " does not apply to ", info.word})
                    : concat({"unknown option ", in_quotes(w.name)});
      return false;
    }
    if (option->value != nullptr && !w.has_value) {
      if (i + 1 >= argc) {
        error = concat({"option ", in_quotes(w.name), " needs an argument"});
        return false;
      }
      w.value = argv[++i];
    } else if (option->value == nullptr && w.has_value) {
      error = concat({"option ", in_quotes(w.name), " takes no value"});
      return false;
    }
    if (!option->set(args, w.name, w.value, error)) return false;
    if (args.command != command) return true;  // --help or --version: the rest is not read
  }

  if (!operand_given) {
    error = concat({"missing ", info.operand});
    return false;
  }
  if (!check_required(args, command, error)) return false;
  // The gallery shows PNG files, always; unpack writes PNG files unless asked for BMP.
  if (command == CommandKind::gallery) args.format = OutputFormat::png;
  if (command == CommandKind::unpack) {
    if (!args.format_given) args.format = OutputFormat::png;
    if (args.format != OutputFormat::png && args.format != OutputFormat::bmp) {
      error = "unpack writes png or bmp pictures";
      return false;
    }
  }
  if ((args.alpha || args.full_range) && args.format != OutputFormat::png) {
    error = concat({"option ", in_quotes(args.alpha ? "--alpha" : "--full-range"), " applies to PNG files only (--format png)"});
    return false;
  }
  if (args.no_checksum && args.patch.empty()) {
    error = "option '--no-checksum' applies to a patch only (--patch FILE)";
    return false;
  }
  return true;
}
