// Plain text for the help and the manual page: words, lines, case
// (lower case: ascii_lower, common/text.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The words of `text`, split at spaces.
std::vector<std::string> words_of(std::string_view text);

// Appends `words` to `out`, whose last line is `at` characters long, a space
// between each two, and breaks the line before a word that would make it
// longer than `width`; each new line is indented to `column`. Ends with a
// line break.
void append_words(std::string& out, const std::vector<std::string>& words, std::size_t at, std::size_t column,
                  std::size_t width);

// The text with its first byte in upper case, when it is an ASCII letter.
std::string capitalised(std::string_view text);
