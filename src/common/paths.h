// std::filesystem paths from the tool's own text and back. Paths inside the
// tool are UTF-8 (platform/unicode.h); on Windows the C++ library reads a
// path made from a narrow string in the ANSI code page, which would turn
// every name outside that code page into question marks, so every path the
// tool hands to std::filesystem is made here, and every path it shows or
// keeps is taken back here. Elsewhere a path's bytes are the text's.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

inline std::filesystem::path fs_path(std::string_view text) {
#ifdef _WIN32
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
#else
  return std::filesystem::path(std::string(text));
#endif
}

inline std::string path_text(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string u = path.u8string();
  return std::string(u.begin(), u.end());
#else
  return path.string();
#endif
}

// The same with '/' between the parts on every system.
inline std::string generic_path_text(const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string u = path.generic_u8string();
  return std::string(u.begin(), u.end());
#else
  return path.generic_string();
#endif
}
