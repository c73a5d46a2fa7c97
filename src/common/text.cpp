#include "common/text.h"

#include <algorithm>

std::string grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

std::string printable(std::string_view text) {
  std::string s;
  for (char c : text) s += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
  return s;
}

namespace {
constexpr std::size_t longest_shown = 1024, cut_at = 1000;
}  // namespace

std::string shown_cut(std::string_view text) {
  if (text.size() <= longest_shown) return printable(text);
  return printable(text.substr(0, cut_at)) + "... (" + grouped(text.size()) + " bytes)";
}

std::string quote_name(std::string_view text) {
  std::string s(1, '\'');
  if (text.size() <= longest_shown) {
    s += printable(text);
    s += '\'';
    return s;
  }
  s += printable(text.substr(0, cut_at));
  s += "...' (";
  s += grouped(text.size());
  s += " bytes)";
  return s;
}

std::string listed(const std::vector<std::string>& names, std::size_t most) {
  std::string out;
  const std::size_t shown = std::min(names.size(), most);
  for (std::size_t i = 0; i < shown; ++i) {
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
