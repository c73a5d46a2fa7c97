#include "common/name_pattern.h"

namespace {

// Whether byte `c` is in the set at pattern[i] ('[' already passed); on
// return `i` is just past the closing ']'. False with `valid` false when the
// set has no closing ']' (the '[' then stands for itself).
bool in_set(std::string_view p, std::size_t& i, unsigned char c, bool& valid) {
  std::size_t j = i;
  bool negated = false;
  if (j < p.size() && (p[j] == '!' || p[j] == '^')) negated = true, ++j;
  bool found = false;
  bool first = true;
  while (j < p.size() && (p[j] != ']' || first)) {
    first = false;
    unsigned char lo = static_cast<unsigned char>(p[j]), hi = lo;
    if (j + 2 < p.size() && p[j + 1] == '-' && p[j + 2] != ']') {
      hi = static_cast<unsigned char>(p[j + 2]);
      j += 2;
    }
    if (lo <= c && c <= hi) found = true;
    ++j;
  }
  valid = j < p.size();
  if (valid) i = j + 1;
  return found != negated;
}

}  // namespace

bool matches_pattern(std::string_view p, std::string_view name) {
  // The classic two-cursor match: on a mismatch, the last '*' takes one
  // more byte and the match resumes after it.
  std::size_t i = 0, n = 0;
  std::size_t star = std::string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (i < p.size() && p[i] == '*') {
      star = ++i;
      star_n = n;
      continue;
    }
    if (i < p.size()) {
      const unsigned char c = static_cast<unsigned char>(name[n]);
      if (p[i] == '?') {
        ++i, ++n;
        continue;
      }
      if (p[i] == '[') {
        std::size_t j = i + 1;
        bool valid = false;
        const bool hit = in_set(p, j, c, valid);
        if (valid && hit) {
          i = j, ++n;
          continue;
        }
        if (!valid && c == '[') {
          ++i, ++n;
          continue;
        }
      } else if (static_cast<unsigned char>(p[i]) == c) {
        ++i, ++n;
        continue;
      }
    }
    if (star == std::string_view::npos) return false;
    i = star;
    n = ++star_n;
  }
  while (i < p.size() && p[i] == '*') ++i;
  return i == p.size();
}
