#include "files/names.h"

#include <cstdint>

#include "platform/unicode.h"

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

namespace {

bool device_base(std::string_view base) {
  while (!base.empty() && (base.back() == ' ' || base.back() == '.')) base.remove_suffix(1);
  if (base.size() != 3 && base.size() != 4) return false;
  char upper[4] = {};
  for (std::size_t i = 0; i < base.size(); ++i)
    upper[i] = base[i] >= 'a' && base[i] <= 'z' ? static_cast<char>(base[i] - 'a' + 'A') : base[i];
  const std::string_view word(upper, base.size());
  if (word == "NUL" || word == "CON" || word == "AUX" || word == "PRN") return true;
  return word.size() == 4 && (word.substr(0, 3) == "COM" || word.substr(0, 3) == "LPT") && word[3] >= '1' &&
         word[3] <= '9';
}

std::string_view base_of(std::string_view file) { return file.substr(0, file.find('.')); }

}  // namespace

std::string device_safe_name(std::string_view file) {
  const std::string_view base = base_of(file);
  std::string safe(file);
  if (device_base(base)) safe.insert(base.size(), 1, '_');
  return safe;
}

bool renamed_from_device_name(std::string_view file, std::string_view name, std::string& device_form) {
  const std::string_view base = base_of(file);
  if (base.empty() || base.back() != '_' || !device_base(base.substr(0, base.size() - 1))) return false;
  std::string own(name);
  for (char& c : own)
    if (unsafe_name_byte(static_cast<unsigned char>(c))) c = '_';
  if (own.substr(0, base.size()) == base) return false;
  device_form = std::string(file);
  device_form.erase(base.size() - 1, 1);
  return true;
}

std::string output_path(std::string_view prefix, std::string_view name, int index, std::string_view extension) {
  std::string file(name);
  file += index_characters(index);
  for (char& c : file)
    if (unsafe_name_byte(static_cast<unsigned char>(c))) c = '_';
  file += extension;
#ifdef _WIN32
  file = device_safe_name(file);
#endif
  // The entry's bytes as the system's narrow calls named the file: on
  // Windows decoded in the ANSI code page, so that a folder extracted before
  // still matches; the path is UTF-8 from here on.
  file = name_from_system_bytes(file);
  std::string path(prefix);
  path += file;
  return path;
}
