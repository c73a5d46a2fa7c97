// bndtool's options as its user meets them: the overview of --help, each
// command's own --help, what the parser takes and refuses, and the manual
// page's SYNOPSIS and OPTIONS, which bndtool_man makes from the same table.
// Each is read back here and held against the others.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/tool_run.h"

#ifdef BNDTOOL_EXE

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> command_words = {"extract", "list", "pack", "gallery", "unpack", "inject"};

std::string text_of(const fs::path& p) {
  const fixture::Bytes b = fixture::read_file(p);
  return std::string(b.begin(), b.end());
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

std::string help_of(const std::vector<std::string>& args) {
  fixture::TempDir work;
  const fixture::ToolRun run = fixture::run_bndtool(args, work.path);
  EXPECT_EQ(run.code, 0) << run.err;
  return run.out;
}

// One row of a help's list of options: "  -o, --output DIR   extract: ...".
struct Row {
  std::vector<std::string> spellings;  // "-o", "--output"
  std::string value;                   // "DIR", or empty
  std::set<std::string> commands;      // as the overview names them; empty: every command
};

std::vector<Row> options_of(const std::string& help) {
  std::vector<Row> rows;
  bool in_list = false;
  for (const std::string& line : lines_of(help)) {
    if (line == "Options:") {
      in_list = true;
    } else if (line.empty()) {
      in_list = false;
    }
    if (!in_list || line.rfind("  -", 0) != 0) continue;
    const std::size_t gap = line.find("  ", 2);
    std::istringstream tag(line.substr(2, gap - 2));
    Row row;
    for (std::string word; tag >> word;) {
      if (word.back() == ',') word.pop_back();
      if (word[0] == '-') {
        row.spellings.push_back(word);
      } else {
        row.value = word;
      }
    }
    std::smatch m;
    const std::string text = line.substr(line.find_first_not_of(' ', gap));
    if (std::regex_search(text, m, std::regex(R"(^([a-z]+(?:, [a-z]+)*): )"))) {
      std::istringstream words(m[1].str());
      for (std::string w; std::getline(words, w, ',');) row.commands.insert(w.substr(w[0] == ' ' ? 1 : 0));
    }
    rows.push_back(row);
  }
  return rows;
}

// The options a command's own help lists, by spelling, with their values.
std::map<std::string, std::string> spellings_of(const std::string& command) {
  std::map<std::string, std::string> spellings;
  for (const Row& row : options_of(help_of({command, "--help"})))
    for (const std::string& s : row.spellings) spellings[s] = row.value;
  return spellings;
}

// A value each value name of the help takes.
std::string value_for(const std::string& name) {
  static const std::map<std::string, std::string> values = {
      {"DIR", "d"}, {"OUT.BND", "x.BND"}, {"IMAGE", "i.iso"}, {"NEW_IMAGE", "n.iso"}, {"F", "png"}, {"N", "2"},
      {"INSIDE", "MJ.BND"}, {"FILE", "p.xdelta"}};
  const auto it = values.find(name);
  EXPECT_NE(it, values.end()) << "no value known for " << name;
  return it == values.end() ? "" : it->second;
}

std::string hint(const std::string& message) {
  return "bndtool: " + message + "\nTry 'bndtool --help' for more information.\n";
}

// The words of a usage line: "ARCHIVE", "[-o DIR]", "-o OUT.BND",
// "(-o NEW_IMAGE | --in-place)".
std::vector<std::string> usage_of(const std::string& help) {
  std::string usage;
  for (const std::string& line : lines_of(help)) {
    if (line.empty()) break;
    usage += " " + line;
  }
  std::vector<std::string> words;
  const std::regex word(R"(\[[^\]]*\]|\([^)]*\)|-\S+(?: [A-Z][A-Z_.]*)?|\S+)");
  for (auto it = std::sregex_iterator(usage.begin(), usage.end(), word); it != std::sregex_iterator(); ++it)
    words.push_back((*it)[0]);
  EXPECT_GE(words.size(), 4u) << usage;
  return std::vector<std::string>(words.begin() + std::min<std::size_t>(3, words.size()), words.end());  // after "Usage: bndtool COMMAND"
}

}  // namespace

// The overview lists every row of the table with the commands that take it;
// each command's help lists exactly the options the overview gives it.
TEST(BndtoolOptions, EachCommandsHelpListsItsOwnOptionsAsTheOverviewDoes) {
  const std::vector<Row> overview = options_of(help_of({"--help"}));
  ASSERT_GE(overview.size(), 15u);
  for (const std::string& command : command_words) {
    SCOPED_TRACE(command);
    const std::string help = help_of({command, "--help"});
    EXPECT_EQ(help.rfind("Usage: bndtool " + command + " ", 0), 0u) << help;
    for (const std::string& other : command_words) {
      if (other == command) continue;
      EXPECT_EQ(help.find("bndtool " + other), std::string::npos) << help;
    }
    const std::map<std::string, std::string> own = spellings_of(command);
    std::map<std::string, std::string> expected;
    for (const Row& row : overview)
      if (row.commands.empty() || row.commands.count(command) != 0)
        for (const std::string& s : row.spellings) expected[s] = row.value;
    EXPECT_EQ(own, expected);
  }
  // "help COMMAND" is "COMMAND --help"; --help anywhere after the command too.
  EXPECT_EQ(help_of({"help", "unpack"}), help_of({"unpack", "--help"}));
  EXPECT_EQ(help_of({"unpack", "a.BND", "--force", "-h", "--frobnicate"}), help_of({"unpack", "--help"}));
}

// Every option of the overview, given to every command without an operand:
// a command whose help lists it takes it (and then misses its operand), any
// other command refuses it by name.
TEST(BndtoolOptions, TheParserTakesWhatEachHelpLists) {
  fixture::TempDir work;
  std::set<std::string> every;
  for (const Row& row : options_of(help_of({"--help"})))
    for (const std::string& s : row.spellings)
      if (s != "-h" && s != "--help" && s != "--version" && s != "--") every.insert(s);
  for (const std::string& command : command_words) {
    const std::map<std::string, std::string> own = spellings_of(command);
    const std::string operand = usage_of(help_of({command, "--help"})).at(0);
    for (const std::string& option : every) {
      SCOPED_TRACE(command + " " + option);
      if (command == "unpack" && option == "--pic") {
        // Taken, and not listed, only to be refused as --format pic is.
        const fixture::ToolRun run = fixture::run_bndtool({"unpack", "a.BND", "-o", "d", "--pic"}, work.path);
        EXPECT_EQ(run.err, hint("unpack writes png or bmp pictures"));
        continue;
      }
      const auto it = own.find(option);
      std::vector<std::string> args = {command, option};
      if (it != own.end() && !it->second.empty()) args.push_back(value_for(it->second));
      const fixture::ToolRun run = fixture::run_bndtool(args, work.path);
      EXPECT_EQ(run.code, 2);
      EXPECT_EQ(run.err, hint(it != own.end() ? "missing " + operand
                                              : "option '" + option + "' does not apply to " + command));
    }
  }
  EXPECT_TRUE(fs::is_empty(work.path));
}

// The usage line's options without brackets are the ones a command cannot do
// without: each left out, with those before it given, is the error.
TEST(BndtoolOptions, TheUsageLinesRequireWhatTheParserRequires) {
  fixture::TempDir work;
  int required = 0;
  for (const std::string& command : command_words) {
    const std::vector<std::string> usage = usage_of(help_of({command, "--help"}));
    std::vector<std::string> args = {command, "a.BND"};
    for (std::size_t i = 1; i < usage.size(); ++i) {
      const std::string& item = usage[i];
      if (item[0] == '[') continue;
      SCOPED_TRACE(command + " " + item);
      ++required;
      // "(-o NEW_IMAGE | --in-place)": missing the first (or the others).
      std::string missing = item, first = item;
      if (item[0] == '(') {
        const std::size_t bar = item.find(" | ");
        first = item.substr(1, bar - 1);
        std::string others = item.substr(bar + 3, item.size() - bar - 4);
        for (std::size_t at; (at = others.find(" | ")) != std::string::npos;) others.replace(at, 3, " or ");
        missing = first + " (or " + others + ")";
      }
      const fixture::ToolRun run = fixture::run_bndtool(args, work.path);
      EXPECT_EQ(run.code, 2);
      EXPECT_EQ(run.err, hint("missing " + missing));
      std::istringstream words(first);
      std::string option, value;
      words >> option >> value;
      args.push_back(option);
      if (!value.empty()) args.push_back(value_for(value));
    }
  }
  EXPECT_EQ(required, 5);  // pack -o, gallery -o, unpack -o, inject --into and (-o | --in-place)
  EXPECT_TRUE(fs::is_empty(work.path));
}

// The manual page's SYNOPSIS and OPTIONS are what bndtool_man makes of the
// table, byte for byte, and its options are the overview's, row by row.
TEST(BndtoolOptions, TheManualPageIsMadeFromTheTable) {
  const fs::path page = fs::path(BNDPIX_SOURCE_DIR) / "docs" / "man" / "bndtool.1";
  const fs::path tool = fs::path(BNDTOOL_EXE).parent_path() / ("bndtool_man" + fs::path(BNDTOOL_EXE).extension().string());
  fixture::TempDir work;
  const fixture::ToolRun run = fixture::run_tool(tool.string(), {page.string(), (work.path / "bndtool.1").string()}, work.path);
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string made = text_of(work.path / "bndtool.1"), text = text_of(page);
  EXPECT_EQ(made, text) << "docs/man/bndtool.1 is not what the table gives; to bring it up to date, run\n"
                        << "  build/bin/bndtool_man docs/man/bndtool.1 docs/man/bndtool.1";

  // Each .TP of OPTIONS: its spellings, then the commands that take it (none: every one).
  const std::size_t from = text.find("\n.SH OPTIONS\n"), to = text.find("\n.SH ", from + 1);
  ASSERT_NE(from, std::string::npos);
  std::vector<Row> listed;
  const std::regex spelling(R"((?:\\-)+(?:[a-z]|\\-)*)"), command(R"(\b[a-z]+\b)");
  const std::vector<std::string> section = lines_of(text.substr(from, to - from));
  for (std::size_t i = 0; i + 1 < section.size(); ++i) {
    if (section[i] != ".TP") continue;
    Row row;
    const std::string& tag = section[i + 1];
    for (auto it = std::sregex_iterator(tag.begin(), tag.end(), spelling); it != std::sregex_iterator(); ++it)
      row.spellings.push_back(std::regex_replace((*it)[0].str(), std::regex(R"(\\-)"), "-"));
    if (i + 2 < section.size() && section[i + 2].rfind(".BR ", 0) == 0 && section[i + 2].back() == ':') {
      const std::string& words = section[i + 2];
      for (auto it = std::sregex_iterator(words.begin(), words.end(), command); it != std::sregex_iterator(); ++it)
        row.commands.insert((*it)[0]);
    }
    listed.push_back(row);
  }
  const std::vector<Row> overview = options_of(help_of({"--help"}));
  ASSERT_EQ(listed.size(), overview.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    SCOPED_TRACE(overview[i].spellings.back());
    EXPECT_EQ(listed[i].spellings, overview[i].spellings);
    EXPECT_EQ(listed[i].commands, overview[i].commands);
  }
}

#endif
