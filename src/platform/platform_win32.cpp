// The platform services on Windows: the module's own path, the processors
// the process may use, the system's open-file dialog, files by their path
// and the console window.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <commdlg.h>

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstring>

#include "platform/open_dialog.h"
#include "platform/platform.h"
#include "platform/unicode.h"

namespace {

// The size of the structure as Windows 4.00 defined it: everything up to and
// including lpTemplateName, without the later pvReserved, dwReserved and
// FlagsEx. The dialog reads only the members that this size covers.
constexpr DWORD struct_size_400 = offsetof(OPENFILENAMEW, lpTemplateName) + sizeof(LPCWSTR);

#ifndef _WIN64
static_assert(struct_size_400 == open_dialog_struct_size_32bit, "OPENFILENAMEW 4.00 is 76 bytes in a 32-bit build");
#endif
static_assert(OFN_HIDEREADONLY == ofn_hide_readonly && OFN_PATHMUSTEXIST == ofn_path_must_exist &&
                  OFN_FILEMUSTEXIST == ofn_file_must_exist,
              "the dialog flags match the system's");
static_assert(sizeof open_dialog_filter == open_dialog_description_bytes + 1 + 6 + 1 + 1,
              "description, NUL, MJ.BND, NUL, NUL");

}  // namespace

std::string module_path(const char* argv0) {
  // GetModuleFileNameW fills the buffer to its end, without a terminating
  // NUL on older systems, when the path does not fit: grow it until it does.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return argv0 ? argv0 : "";
    if (n < path.size()) {
      path.resize(n);
      return utf8_from_wide(path);
    }
    path.resize(path.size() * 2);
  }
}

int available_processors() {
  // One bit per processor of the process's group that it may run on.
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return 1;
  const int n = static_cast<int>(std::bitset<sizeof(DWORD_PTR) * 8>(process_mask).count());
  return std::max(n, 1);
}

int default_job_count() { return std::min(available_processors(), max_default_jobs); }

bool open_file_dialog(std::string& path) {
  wchar_t file[open_dialog_file_bytes] = {};  // an empty text when the dialog opens

  // The filter's description is written in code page 932 whatever the
  // system's own: it reads the same on every system.
  wchar_t filter[sizeof open_dialog_filter] = {};
  MultiByteToWideChar(932, 0, open_dialog_filter, static_cast<int>(sizeof open_dialog_filter), filter,
                      static_cast<int>(sizeof open_dialog_filter));

  OPENFILENAMEW ofn;
  std::memset(&ofn, 0, sizeof ofn);  // no owner, title, initial folder, hook or template
  ofn.lStructSize = struct_size_400;
  ofn.lpstrFilter = filter;
  ofn.nFilterIndex = open_dialog_filter_index;
  ofn.lpstrFile = file;
  ofn.nMaxFile = static_cast<DWORD>(open_dialog_file_bytes);
  ofn.Flags = open_dialog_flags;

  // Zero: the user cancelled, or the dialog failed (a path longer than the
  // buffer included).
  if (!GetOpenFileNameW(&ofn)) return false;
  path = utf8_from_wide(file);
  return true;
}

bool names_existing_file(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool console_is_own_window() {
  // Room for two: a second process (the command prompt that started this
  // one) is all it takes to share the console. Zero: no console at all.
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) != 1) return false;
  // GetConsoleMode fails on a handle that is not a console: a file or pipe.
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
