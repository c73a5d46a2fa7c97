// Text and paths on Windows: UTF-8 inside, UTF-16 at the system's calls.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>

#include <cerrno>
#include <cwchar>
#include <io.h>

#include "platform/unicode.h"

namespace {

// Paths from this length on take the `\\?\` form. The old limit is 260
// characters with the terminating NUL; a folder must leave room for an 8.3
// name (12 more), so 248 is where CreateDirectoryW's plain form ends.
constexpr std::size_t long_path_from = 248;

// Two calls: the first, without a buffer, only measures, and the second fills a string of that
// size. The length is passed explicitly, so `text` needs no terminating NUL and none is counted.
// Empty text returns early because the system call rejects a length of 0. With flags 0, malformed
// bytes do not make the call fail; if it fails for another reason, the result is an empty string.
std::wstring convert(UINT code_page, std::string_view text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The same measuring and filling in the other direction. The two null arguments leave the
// replacement of unmappable characters to the system's default, and CP_UTF8 accepts nothing but
// null there.
std::string convert_back(UINT code_page, std::wstring_view text) {
  if (text.empty()) return {};
  const int n =
      WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

std::wstring wide_from_utf8(std::string_view text) { return convert(CP_UTF8, text); }

std::string utf8_from_wide(std::wstring_view text) { return convert_back(CP_UTF8, text); }

std::wstring system_path(const std::string& path) {
  std::wstring wide = wide_from_utf8(path);
  // The length counts UTF-16 units, not the bytes of `path`. A path already in the long form must
  // not get a second prefix.
  if (wide.size() < long_path_from || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  // The long form is taken as it stands, with no '/' turned into '\' and no
  // "." or ".." resolved: the full path from the system does both first.
  const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  // When the full path cannot be had, the plain one goes on to the file call, which then reports
  // its own error.
  if (n == 0) return wide;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
  // The measuring call counts the terminating NUL and the filling call does not: a full path of
  // 300 characters gives n = 301 and got = 300. A result of n or more means that the path no
  // longer fits, as when the current folder changed between the calls.
  if (got == 0 || got >= n) return wide;
  full.resize(got);
  // Tested before the share form below, because these prefixes begin with two backslashes too and
  // would be taken for a server name.
  if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0) return full;
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\...
  return L"\\\\?\\" + full;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  // argv serves only when the system cannot split the wide command line; its bytes are then passed
  // on unconverted.
  if (!wide) return {argv, argv + argc};
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) args.push_back(utf8_from_wide(wide[i]));
  // One block holds the pointers and the strings, so it is freed once, after every argument has
  // been copied.
  LocalFree(wide);
  return args;
}

std::FILE* open_file(const std::string& path, const char* mode) {
  return _wfopen(system_path(path).c_str(), wide_from_utf8(mode).c_str());
}

bool remove_file(const std::string& path) {
  if (DeleteFileW(system_path(path).c_str())) return true;
  const DWORD why = GetLastError();
  // Any reason other than a missing file or folder is reported as EACCES.
  errno = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
  return false;
}

bool write_text(std::FILE* stream, std::string_view text) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD console_mode = 0;
  // GetConsoleMode succeeds only on a console handle, which makes it the test for one. Files and
  // pipes fail it and get the UTF-8 bytes through stdio.
  if (h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &console_mode))
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  // What the stream still buffers goes first, so that the order holds.
  std::fflush(stream);
  const std::wstring wide = wide_from_utf8(text);
  DWORD written = 0;
  // `written` counts UTF-16 units, so it is compared with the converted text and not with `text`:
  // an "é" is 2 bytes there but 1 unit here.
  return WriteConsoleW(h, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr) &&
         written == wide.size();
}

std::string name_from_system_bytes(std::string_view bytes) { return utf8_from_wide(convert(CP_ACP, bytes)); }

std::string name_from_written_text(std::string_view text) {
  if (text.empty()) return {};
  // A strict check without output: the flag makes the call return 0 at the first malformed
  // sequence. A lone byte E9 before a "." is no UTF-8, so that name is read in the code page,
  // while plain ASCII passes.
  const bool utf8 = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                        nullptr, 0) > 0;
  return utf8 ? std::string(text) : name_from_system_bytes(text);
}

std::string system_bytes_from_text(std::string_view text) { return convert_back(CP_ACP, wide_from_utf8(text)); }

bool list_folder(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  std::wstring pattern = system_path(path);
  // `C:\pics` becomes `C:\pics\*`, and `C:\` gets no second separator. An empty path becomes `*`,
  // the current folder. The separator added is a backslash because the long form does not accept
  // '/' as one.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found;
  const HANDLE h = FindFirstFileW(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD why = GetLastError();
    if (why == ERROR_FILE_NOT_FOUND) return true;  // a folder with not even "." (a drive's root)
    errno = why == ERROR_PATH_NOT_FOUND ? ENOENT : why == ERROR_DIRECTORY ? ENOTDIR : why == ERROR_ACCESS_DENIED ? EACCES : EIO;
    return false;
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(utf8_from_wide(name));
  } while (FindNextFileW(h, &found));
  // Read before FindClose, which may replace it. The loop also ends on an error, and only
  // ERROR_NO_MORE_FILES means that the folder was read to its end; otherwise `names` holds just a
  // part.
  const DWORD why = GetLastError();
  FindClose(h);
  if (why != ERROR_NO_MORE_FILES) {
    errno = EIO;
    return false;
  }
  return true;
}
