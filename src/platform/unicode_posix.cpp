// Text and paths on POSIX systems: the bytes as they are.
#include "platform/unicode.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool remove_file(const std::string& path) { return std::remove(path.c_str()) == 0; }

bool write_text(std::FILE* stream, std::string_view text) {
  // An empty text counts as written, since 0 bytes asked and 0 written are equal. True means that
  // stdio took the bytes, which may still sit in its buffer.
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

std::string name_from_system_bytes(std::string_view bytes) { return std::string(bytes); }

std::string name_from_written_text(std::string_view text) { return std::string(text); }

std::string system_bytes_from_text(std::string_view text) { return std::string(text); }

bool list_folder(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = opendir(path.c_str());
  if (!dir) return false;
  // readdir returns null both at the end of the folder and on an error, and only errno tells them
  // apart. So errno is cleared before each call, here for the first and in the loop for the next.
  errno = 0;
  while (const dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.emplace_back(entry->d_name);
    errno = 0;
  }
  // Kept before closedir, which may change errno. On failure the names read so far stay in
  // `names`.
  const int failed = errno;
  closedir(dir);
  errno = failed;
  return failed == 0;
}
