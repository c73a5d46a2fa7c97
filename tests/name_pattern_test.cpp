// Entry name patterns, as `bndtool extract ARCHIVE NAME...` takes them.
#include <gtest/gtest.h>

#include <string>

#include "common/name_pattern.h"

// Runs a table of patterns and names through matches_pattern and compares each verdict with the
// expected one. The rows pin that a pattern must cover the whole name, that case counts, that *
// also matches nothing while ? takes exactly one byte, and that a bracket set without its closing
// bracket stands for its own characters.
TEST(NamePattern, ShellStyleMatching) {
  struct Case {
    const char* pattern;
    std::string name;
    bool match;
  };
  const Case cases[] = {
      {"GJ01D", "GJ01D", true},   {"GJ01D", "GJ01", false},   {"GJ01", "GJ01D", false},  {"gj01d", "GJ01D", false},
      {"GJ*", "GJ01D", true},     {"GJ*", "GJ", true},        {"GJ*", "XGJ", false},     {"*", "", true},
      {"*D", "GJ01D", true},      {"*0*", "GJ01D", true},     {"*1*1*", "A1B1", true},   {"*1*1*", "A1B", false},
      {"?J01D", "GJ01D", true},   {"G?", "G", false},         {"??", "ab", true},        {"", "", true},
      {"[GA]J*", "AJ7", true},    {"[GA]J*", "BJ7", false},   {"GJ0[1-3]*", "GJ02A", true},
      {"GJ0[!1-3]*", "GJ02A", false}, {"GJ0[!1-3]*", "GJ05A", true}, {"[]]", "]", true},
      {"[a-", "[a-", true},       {"a[", "a[", true},         {"T*E*", "TITLE", true},
      // Raw bytes, as Shift-JIS names hold them.
      {"\x83*", "\x83\x41\x83\x43", true}, {"?\x41*", "\x83\x41", true}, {"[\x80-\xff]*", "\x93\x8c", true},
  };
  // The message shows pattern and name, since one loop serves every row.
  for (const Case& c : cases) EXPECT_EQ(matches_pattern(c.pattern, c.name), c.match) << c.pattern << " / " << c.name;
}
