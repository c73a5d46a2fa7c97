// bndtool_man PAGE OUT: the manual page PAGE with its SYNOPSIS and OPTIONS
// sections made from bndtool's tables of commands and options (options.h),
// written to OUT (which may be PAGE). The rest of the page is kept as it
// is. A test checks that docs/man/bndtool.1 comes back unchanged, so the
// page says what the program does; after a change to the tables,
//   build/bin/bndtool_man docs/man/bndtool.1 docs/man/bndtool.1
// brings it up to date. Not installed: a tool of the build.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "options.h"
#include "text_layout.h"
#include "common/text.h"

namespace {

// Text as roff shows it literally: a backslash is \e, and the hyphens of an
// option (a word that begins with '-') are \- so that they stay
// hyphen-minus signs, where the hyphen of "8-bit" is left to the typesetter.
std::string roff(std::string_view text) {
  std::string r;
  bool in_option = false;
  char before = ' ';
  for (char c : text) {
    if (c == ' ') in_option = false;
    const bool word_start = !((before >= 'a' && before <= 'z') || (before >= 'A' && before <= 'Z') ||
                              (before >= '0' && before <= '9'));
    if (c == '-' && (in_option || word_start)) {
      in_option = true;
      r += "\\-";
    } else if (c == '\\') {
      r += "\\e";
    } else {
      r += c;
    }
    before = c;
  }
  return r;
}

// Whether `word` is a value or an operand of the usage lines ("N", "IMAGE"),
// or a path in one ("DIR/index.html").
bool is_placeholder(std::string_view word) {
  const std::string_view head = word.substr(0, word.find('/'));
  for (const Option& o : options())
    if (o.value != nullptr && head == o.value) return true;
  for (const Command& c : commands())
    if (head == c.operand || (c.more != nullptr && head == c.more)) return true;
  return false;
}

// A sentence of the tables as roff text lines of at most 80 bytes, the
// values and operands in it in italics as in the synopsis.
std::string text_lines(std::string_view text) {
  std::vector<std::string> shown;
  for (const std::string& word : words_of(text)) {
    const std::size_t lead = word.find_first_not_of('(');
    const std::size_t tail = word.find_last_not_of(",.;:)");
    const bool value = lead != std::string::npos && tail != std::string::npos && lead <= tail &&
                       is_placeholder(std::string_view(word).substr(lead, tail + 1 - lead));
    shown.push_back(value ? concat({word.substr(0, lead), "\\fI", ascii_lower(word.substr(lead, tail + 1 - lead)), "\\fP",
                                    word.substr(tail + 1)})
                          : roff(word));
  }
  std::string out;
  append_words(out, shown, 0, 0, 80);
  return out;
}

// One font macro of runs in alternating fonts ('B', 'I', 'R'), of text
// already in roff: ".BR \-o , \-\-output", each argument with a space in quotes.
using Runs = std::vector<std::pair<char, std::string>>;
std::string macro(const Runs& runs) {
  std::string line = ".";
  line += runs[0].first;
  if (runs.size() > 1) line += runs[1].first;
  for (const auto& [font, text] : runs)
    line += text.find(' ') == std::string::npos ? concat({" ", text}) : concat({" \"", text, "\""});
  return line + "\n";
}

// The synopsis: one usage line a command, as "bndtool --help" shows them.
std::string synopsis() {
  std::string out;
  for (const Command& c : commands()) {
    out += concat({".B bndtool ", c.word, "\n.I ", ascii_lower(c.operand), "\n"});
    if (c.more != nullptr) out += macro({{'R', "["}, {'I', ascii_lower(c.more)}, {'R', "...]"}});
    for (const UsageItem& item : usage_items(c.kind)) {
      const char* open = item.use == Use::optional ? "[" : item.use == Use::either ? "(" : "";
      const char* close = item.use == Use::optional ? "]" : item.use == Use::either ? ")" : "";
      for (std::size_t i = 0; i < item.rows.size(); ++i) {
        const Option& o = *item.rows[i];
        const bool last = i + 1 == item.rows.size();
        Runs name;
        if (i > 0) name.push_back({'R', "| "});
        else if (*open != '\0') name.push_back({'R', open});
        name.push_back({'B', roff(o.short_name != nullptr ? o.short_name : o.long_name)});
        Runs value;
        if (o.value != nullptr) value.push_back({'I', ascii_lower(o.value)});
        Runs& end = o.value != nullptr ? value : name;
        if (last && *close != '\0') end.push_back({'R', close});
        out += macro(name);
        if (!value.empty()) out += macro(value);
      }
    }
    out += ".br\n";
  }
  Runs ending;
  for (const Option& o : options()) {
    if (!o.commands.has(CommandKind::help)) continue;
    if (!ending.empty()) ending.push_back({'R', " | "});
    ending.push_back({'B', roff(o.long_name)});
  }
  out += ".B bndtool\n" + macro(ending);
  out += ".br\n.B bndtool\n.I command\n.B \\-\\-help\n";
  return out;
}

// The options: a tagged paragraph each, its spellings, the commands that
// take it (unless every one does) and what it does.
std::string option_list() {
  std::string out;
  for (const Option* o : listed_options(CommandKind::help)) {
    out += ".TP\n";
    std::vector<std::string> names;
    if (o->short_name != nullptr) names.push_back(roff(o->short_name));
    names.push_back(roff(o->long_name));
    Runs tag;
    for (std::size_t i = 0; i < names.size(); ++i) {
      const bool last = i + 1 == names.size();
      tag.push_back({'B', names[i]});
      if (o->value != nullptr) tag.push_back({'I', concat({" ", ascii_lower(o->value), last ? "" : "\\fR, "})});
      else if (!last) tag.push_back({'R', ", "});
    }
    out += macro(tag);
    std::string text = o->text;
    if (!o->commands.covers(every_command)) {
      Runs words;
      for (const Command& c : commands()) {
        if (!o->commands.has(c.kind)) continue;
        if (!words.empty()) words.push_back({'R', ", "});
        words.push_back({'B', c.word});
      }
      words.push_back({'R', ":"});
      out += macro(words);
    } else {
      text = capitalised(text);
    }
    out += text_lines(text + ".");
  }
  return out;
}

// Replaces the body of the section `name` of `page` (from its .SH line to
// the next) with `body`; false when the page has no such section.
bool replace_section(std::string& page, const std::string& name, const std::string& body) {
  const std::string head = concat({"\n.SH ", name, "\n"});
  const std::size_t start = page.find(head);
  if (start == std::string::npos) return false;
  const std::size_t from = start + head.size();
  std::size_t to = page.find("\n.SH ", from);
  to = to == std::string::npos ? page.size() : to + 1;
  page.replace(from, to - from, body);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: bndtool_man PAGE OUT\n", stderr);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) {
    std::fprintf(stderr, "bndtool_man: cannot read '%s'\n", argv[1]);
    return 1;
  }
  if (!replace_section(page, "SYNOPSIS", synopsis()) || !replace_section(page, "OPTIONS", option_list())) {
    std::fprintf(stderr, "bndtool_man: '%s' lacks a SYNOPSIS or OPTIONS section\n", argv[1]);
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << page;
  out.close();
  if (!out) {
    std::fprintf(stderr, "bndtool_man: cannot write '%s'\n", argv[2]);
    return 1;
  }
  return 0;
}
