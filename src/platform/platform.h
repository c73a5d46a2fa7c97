// What the classic tool takes from the platform: its own path, and the
// open-file dialog that picks the archive when no drive letter is given.
// Windows has the real services (platform_win32.cpp); elsewhere they have
// portable stand-ins (platform_posix.cpp, console_dialog_posix.cpp).
#pragma once

#include <string>

// The full path of the running executable (Windows: GetModuleFileNameA;
// Linux: /proc/self/exe; macOS: _NSGetExecutablePath, then realpath).
// `argv0` is the fallback when the platform cannot tell.
std::string module_path(const char* argv0);

// Asks the user for the archive. True with the chosen file's full path;
// false when the user cancelled or the dialog failed.
bool open_file_dialog(std::string& path);
