/*
 * Writes byte strings into JSON text, either escaped or as plain hex digits, without interpreting
 * their encoding.
 */
#include "json.h"

namespace {
constexpr char hex[] = "0123456789abcdef";
}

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
