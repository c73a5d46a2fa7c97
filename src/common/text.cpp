/*
 * Turns numbers, names, paths and raw bytes into text for messages. The quoting functions share
 * quoted_cut, which bounds the length and leaves the escaping to the function it is given.
 * utf8_char is the one place that decides what a valid character is; is_utf8, shown_path and the
 * cut in quoted_cut all rely on it. No state is kept between calls.
 */
#include "common/text.h"

#include <algorithm>

std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: in "12345" at i = 2, three
    // are left, giving "12,345". Without i > 0, "123" would start with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string printable(std::string_view text) {
  std::string s;
  // Where char is signed, bytes from 0x80 up are negative; without the cast they would all become
  // '?'.
  for (char c : text) s += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return s;
}

namespace {
constexpr std::size_t longest_shown = 1024, cut_at = 1000;

// `text` shown by `show` between single quotes, past 1,024 bytes cut to its
// first 1,000 (fewer when `keep_whole` says that would split a character),
// "..." after them and its length after the closing quote.
std::string quoted_cut(std::string_view text, std::string (*show)(std::string_view), bool keep_whole) {
  std::string s(1, '\'');
  // Past this test the text has more than 1,024 bytes, so text[end] below exists.
  if (text.size() <= longest_shown) return s.append(show(text)).append(1, '\'');
  std::size_t end = cut_at;
  // Back from a continuation byte to the start of its character, if one
  // starts at most three bytes before.
  if (keep_whole)
    for (std::size_t back = 1; back <= 3 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80; ++back) {
      char32_t code = 0;
      // Only a character that reaches past the cut moves it. With a three-byte character at 998,
      // back = 1 finds no start at 999, back = 2 finds length 3 > 2, and the cut falls to 998.
      if (utf8_char(text, end - back, code) > back) {
        end -= back;
        break;
      }
      if ((static_cast<unsigned char>(text[end - back]) & 0xC0) != 0x80) break;
    }
  return s.append(show(text.substr(0, end))).append("...' (").append(grouped(text.size())).append(" bytes)");
}

}  // namespace

std::string shown_cut(std::string_view text) {
  if (text.size() <= longest_shown) return printable(text);
  return printable(text.substr(0, cut_at)) + "... (" + grouped(text.size()) + " bytes)";
}

std::string quote_name(std::string_view text) { return quoted_cut(text, printable, false); }

std::string quote_path(std::string_view text) { return quoted_cut(text, shown_path, true); }

std::size_t utf8_char(std::string_view text, std::size_t at, char32_t& code) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // The caller must keep at below text.size(), as the first byte is read without a test.
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, least = 0x80, code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, least = 0x800, code = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, least = 0x10000, code = lead & 0x07;
  } else {
    return 0;  // a continuation byte, C0 or C1 (always overlong), F5..FF
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(at + i) & 0x3F);
  }
  // E0 80 80 gives code 0, below the least 0x800 of its length, and ED A0 80 gives the surrogate
  // D800; both are refused.
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool is_utf8(std::string_view text) {
  char32_t code = 0;
  // The length 0 must end the loop, or at would never advance.
  for (std::size_t at = 0, n = 0; at < text.size(); at += n)
    if ((n = utf8_char(text, at, code)) == 0) return false;
  return true;
}

std::string shown_path(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const std::size_t n = utf8_char(text, at, code);
    const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
    if (n > 0 && !control) {
      s.append(text.substr(at, n));
      at += n;
      continue;
    }
    // A control character shows all its bytes; a byte that starts no
    // character only itself, the next one may.
    for (const std::size_t end = at + (n > 0 ? n : 1); at < end; ++at) {
      const auto b = static_cast<unsigned char>(text[at]);
      s += "\\x";
      s += digits[b >> 4];
      s += digits[b & 15];
    }
  }
  return s;
}

std::string listed(const std::vector<std::string>& names, std::size_t most) {
  std::string out;
  const std::size_t shown = std::min(names.size(), most);
  for (std::size_t i = 0; i < shown; ++i) {
    // The last name gets " and " only when none is left out: "a, b and c", but "a, b and 1 more"
    // when most is 2.
    if (i > 0) out += (i + 1 == shown && shown == names.size()) ? " and " : ", ";
    out += names[i];
  }
  if (shown < names.size()) out += " and " + grouped(names.size() - shown) + " more";
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

std::string shown_bytes(std::string_view raw) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (const char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    // Doubling the backslash keeps a literal \x41 in the input distinct from an escaped byte.
    if (b == '\\') {
      s += "\\\\";
    } else if (b >= 0x20 && b < 0x7F) {
      s += c;
    } else {
      s += "\\x";
      s += digits[b >> 4];
      s += digits[b & 15];
    }
  }
  return s;
}
