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
