// Placeholder until the portable platform layer lands.
#include "platform/platform.h"

std::string module_path(const char* argv0) { return argv0 ? argv0 : ""; }

bool open_file_dialog(std::string& path) {
  (void)path;
  return false;
}
