// What the classic tool takes from Windows, with portable stand-ins elsewhere.
#pragma once

#include <string>

// The full path of the running executable (Windows: GetModuleFileNameA;
// Linux: /proc/self/exe; macOS: _NSGetExecutablePath, then realpath).
// `argv0` is the fallback when the platform cannot tell.
std::string module_path(const char* argv0);

// Asks the user for the archive. True with the chosen file's full path;
// false when the user cancelled or the dialog failed.
bool open_file_dialog(std::string& path);
