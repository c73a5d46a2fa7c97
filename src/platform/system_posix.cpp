#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "platform/system.h"

bool replace_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

bool path_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }
