/*
 * Appends strings to a JSON document in plain ASCII by two routes: append_json_string takes each
 * byte as a character, while append_json_text decodes UTF-8 and escapes whole characters. Both add
 * the quotes themselves, so a caller writes none around them.
 */
#include "json.h"

#include "common/text.h"

namespace {
constexpr char hex[] = "0123456789abcdef";

void append_unit(std::string& out, char32_t unit) {
  out += "\\u";
  // Four digits, the highest first. Bits above the lowest 16 are dropped, so a larger code must be
  // split before it comes here.
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 15];
}

}  // namespace

void append_json_string(std::string& out, std::string_view bytes) {
  out += '"';
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b >= 0x7F) {
      out += "\\u00";
      out += hex[b >> 4];
      out += hex[b & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

void append_json_text(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    const std::size_t n = utf8_char(text, at, code);
    // The position has to move on here too, or the loop would never end.
    if (n == 0) {  // not UTF-8 after all: the byte as its Latin-1 character
      code = static_cast<unsigned char>(text[at]);
      ++at;
    } else {
      at += n;
    }
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (code >= 0x20 && code < 0x7F) {
      out += static_cast<char>(code);
    } else if (code > 0xFFFF) {
      // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D, its lower ten, 0x200,
      // give DE00.
      append_unit(out, 0xD800 + ((code - 0x10000) >> 10));
      append_unit(out, 0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      append_unit(out, code);
    }
  }
  out += '"';
}

std::string hex_digits(std::string_view bytes) {
  std::string digits;
  digits.reserve(2 * bytes.size());
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    digits += hex[b >> 4];
    digits += hex[b & 15];
  }
  return digits;
}
