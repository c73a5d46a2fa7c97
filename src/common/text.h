// Small text helpers for messages and pages: names shown safely, numbers
// grouped, names compared without case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// 69812224 -> "69,812,224".
std::string grouped(std::uint64_t n);

// An entry's name between single quotes, control bytes shown as '?'. What
// comes from the input may be of any length: past 1,024 bytes only its
// first 1,000 are shown, then "..." and its length, so that no message
// grows with its input.
std::string quote_name(std::string_view text);

// A path between single quotes as shown_path shows it, cut as quote_name
// cuts (never inside a character).
std::string quote_path(std::string_view text);

// A path as the user typed it: its characters as they are where it is
// UTF-8, each byte that is not part of a character (overlong forms,
// surrogates, F5..FF, cut sequences) and each byte of a control character
// (U+0000..U+001F, U+007F, U+0080..U+009F) as \xhh.
std::string shown_path(std::string_view text);

// Whether `text` is UTF-8 throughout: shortest forms, no surrogates,
// nothing past U+10FFFF, no sequence cut short.
bool is_utf8(std::string_view text);

// The length of the UTF-8 character at text[at], 0 when none starts there;
// its code point in `code`.
std::size_t utf8_char(std::string_view text, std::size_t at, char32_t& code);

// `text` as printable() shows it, past 1,024 bytes cut to its first 1,000,
// "..." and its length: quote_name without the quotes.
std::string shown_cut(std::string_view text);

// Names for a message, joined by ", ": the first `most`, then "and N more".
std::string listed(const std::vector<std::string>& names, std::size_t most);

// `text` with control bytes (below 0x20, and 0x7F) shown as '?': a name
// from the archive made safe to show on a terminal.
std::string printable(std::string_view text);

// Bytes nobody checked as readable text, for a message or a page: printable
// ASCII as it is, a backslash as \\, every other byte as \xHH.
std::string shown_bytes(std::string_view raw);

// `text` with A-Z as a-z and every other byte as it is, whatever the locale
// (file names compared without case: ISO 9660 names, extensions).
std::string ascii_lower(std::string_view text);
