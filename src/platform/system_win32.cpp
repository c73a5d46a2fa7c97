/*
 * Each function wraps one Win32 call in its ANSI form; the two moves differ only in the replace
 * flag, and the cause of a failure stays with GetLastError.
 */
#include <windows.h>

#include "platform/system.h"

bool replace_file(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// Without MOVEFILE_REPLACE_EXISTING the move fails where `to` exists.
bool move_to_new_name(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), 0) != 0;
}

bool path_exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

unsigned long process_id() { return GetCurrentProcessId(); }
