/*
 * Breaks help text into words and sets them again as indented lines, counting widths in bytes.
 */
#include "text_layout.h"

std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    // Leading or doubled spaces give an empty stretch, which is dropped here.
    if (end > start) words.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

void append_words(std::string& out, const std::vector<std::string>& words, std::size_t at, std::size_t column,
                  std::size_t width) {
  bool first = true;
  for (const std::string& word : words) {
    // From column 10 with width 16, a 5-byte word still fits and a 6-byte one breaks. The first
    // word is never moved, however long.
    if (!first && at + 1 + word.size() > width) {
      out += '\n';
      out.append(column, ' ');
      at = column;
    } else if (!first) {
      out += ' ';
      ++at;
    }
    out += word;
    at += word.size();
    first = false;
  }
  out += '\n';
}

std::string capitalised(std::string_view text) {
  std::string s(text);
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}
