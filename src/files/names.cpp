/*
 * Builds output paths from a prefix, a name, two index characters and an extension.
 */
#include "files/names.h"

#include <cstdint>

static char digit_character(unsigned value) {
  // Computed on 8 bits; the 7 that turns 10..15 into A..F is added when the
  // code, read as a signed byte, lies past '9'.
  auto code = static_cast<std::uint8_t>(48 + value);
  // Value 10 gives 58, then 65 for 'A'. From value 80 on, the code is 128 or more, reads as
  // negative and gets no 7.
  if (static_cast<std::int8_t>(code) > 57) code = static_cast<std::uint8_t>(code + 7);
  return static_cast<char>(code);
}

std::string index_characters(int index) {
  if (index < 0) return {};
  std::string chars;
  chars += digit_character(static_cast<unsigned>(index / 16));
  chars += digit_character(static_cast<unsigned>(index % 16));
  return chars;
}

bool unsafe_name_byte(unsigned char b) {
  if (b < 0x20 || b == 0x7F || b == '/' || b == '\\' || b == ':') return true;
#ifdef _WIN32
  if (b == '<' || b == '>' || b == '"' || b == '|' || b == '?' || b == '*') return true;
#endif
  return false;
}

std::string output_path(std::string_view prefix, std::string_view name, int index, std::string_view extension) {
  std::string file(name);
  file += index_characters(index);
  // Only the name and index are changed; the prefix may contain folder separators and, like the
  // extension, is added as it is.
  for (char& c : file)
    if (unsafe_name_byte(static_cast<unsigned char>(c))) c = '_';
  std::string path(prefix);
  path += file;
  path += extension;
  return path;
}
