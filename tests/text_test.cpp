// The message helpers: names shown safely, numbers grouped, names compared
// without case whatever the locale.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "common/text.h"

TEST(Text, LowersAsciiLettersOnlyWhateverTheLocale) {
  // A locale whose tolower maps bytes above 0x7F (Latin-1 É to é) must not
  // change a name: the archive's names are bytes, not text of the locale.
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = old ? old : "C";
  std::setlocale(LC_CTYPE, "en_US.ISO-8859-1");
  EXPECT_EQ(ascii_lower("MJ.BND;1"), "mj.bnd;1");
  EXPECT_EQ(ascii_lower("Data/Game@[Z]\xC9\xFF"), "data/game@[z]\xC9\xFF");
  EXPECT_EQ(ascii_lower(std::string("A\0B", 3)), std::string("a\0b", 3));
  std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(Text, ShowsControlBytesAsQuestionMarksAndGroupsThousands) {
  EXPECT_EQ(printable(std::string("a\0b\x1F\x7F\x80", 6)), "a?b??\x80");
  EXPECT_EQ(quote_name("x\ny"), "'x?y'");
  for (const auto& [n, text] : {std::pair{0ull, "0"}, {999ull, "999"}, {1000ull, "1,000"}, {69812224ull, "69,812,224"}})
    EXPECT_EQ(grouped(n), text);
}

// What the input names is shown bounded: a name of 100,000 bytes, or a list
// of 100,000 names, makes a message of about a kilobyte.
TEST(Text, NamesAndListsFromTheInputAreShownBounded) {
  const std::string long_name(100000, 'A');
  const std::string quoted = quote_name(long_name);
  EXPECT_LT(quoted.size(), 1100u);
  EXPECT_EQ(quoted.substr(quoted.size() - 20), "...' (100,000 bytes)");
  EXPECT_EQ(quote_name(std::string(1024, 'B')), "'" + std::string(1024, 'B') + "'");
  const std::vector<std::string> names(100000, "MJ.BND");
  const std::string list = listed(names, 10);
  EXPECT_EQ(list, "MJ.BND, MJ.BND, MJ.BND, MJ.BND, MJ.BND, MJ.BND, MJ.BND, MJ.BND, MJ.BND, MJ.BND and 99,990 more");
  EXPECT_EQ(listed({"a", "b"}, 10), "a and b");
}

// A path is shown as typed where it is UTF-8; what is no character, and
// every control character, byte by byte as \xhh. Names of the archive keep
// their own form.
TEST(Text, PathsShowTheirCharactersAndEscapeOnlyWhatIsNoTextOrControl) {
  const struct {
    std::string path, shown;
    bool utf8;
  } cases[] = {
      {"Spiele \xE2\x80\x93 \xC3\x9Cr\xC3\xBCn \xE6\x97\xA5\xE6\x9C\xAC/a b", "Spiele \xE2\x80\x93 \xC3\x9Cr\xC3\xBCn \xE6\x97\xA5\xE6\x9C\xAC/a b",
       true},
      {"\xC2\xA0\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF\\x", "\xC2\xA0\xF0\x9D\x84\x9E\xF4\x8F\xBF\xBF\\x", true},  // NBSP, U+1D11E, U+10FFFF
      {std::string("a\0b\x1B[m\x7F", 7), "a\\x00b\\x1b[m\\x7f", true},                                  // C0 controls, DEL
      {"\xC2\x80\xC2\x85\xC2\x9F", "\\xc2\\x80\\xc2\\x85\\xc2\\x9f", true},                              // C1 controls
      {"\xC0\xAF\xE0\x80\xAF\xF0\x80\x80\xAF", "\\xc0\\xaf\\xe0\\x80\\xaf\\xf0\\x80\\x80\\xaf", false},  // overlong '/'
      {"\xED\xA0\x80\xED\xBF\xBF", "\\xed\\xa0\\x80\\xed\\xbf\\xbf", false},                            // surrogates
      {"\xF4\x90\x80\x80\xF5\xFF", "\\xf4\\x90\\x80\\x80\\xf5\\xff", false},                            // past U+10FFFF
      {"x\xE2\x80", "x\\xe2\\x80", false},                                                            // cut short
      {"\xE2\x80y\xE2\x80\x93", "\\xe2\\x80y\xE2\x80\x93", false},  // what follows a cut one is itself
      {"\x80\x93\x82\xA0", "\\x80\\x93\\x82\\xa0", false},          // lone continuations, Shift-JIS
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(shown_path(c.path), c.shown);
    EXPECT_EQ(quote_path(c.path), "'" + c.shown + "'");
    EXPECT_EQ(is_utf8(c.path), c.utf8);
  }
  // An entry's name as before: bytes from 0x80 as they are, control bytes as '?'.
  EXPECT_EQ(quote_name("\x82\xA0\x1B"), "'\x82\xA0?'");
}

// A long path is cut as a long name is, but never inside a character.
TEST(Text, LongPathsAreCutBetweenCharacters) {
  const std::string sun = "\xE6\x97\xA5";  // three bytes
  for (std::size_t lead = 997; lead <= 1000; ++lead) {
    SCOPED_TRACE(lead);
    std::string path(lead, 'a');
    while (path.size() < 2000) path += sun;
    const std::string quoted = quote_path(path);
    const std::string shown = quoted.substr(1, quoted.find("...'") - 1);
    EXPECT_TRUE(is_utf8(shown));
    EXPECT_EQ(path.rfind(shown, 0), 0u);
    EXPECT_GE(shown.size(), 998u);
    EXPECT_LE(shown.size(), 1000u);
    EXPECT_EQ(quoted.substr(quoted.find("...'")), "...' (" + grouped(path.size()) + " bytes)");
  }
}
