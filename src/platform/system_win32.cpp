#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "platform/system.h"

bool replace_file(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// Without MOVEFILE_REPLACE_EXISTING the move fails where `to` exists.
bool move_to_new_name(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(), 0) != 0;
}

namespace {

// The errno the C library gives for the same failure of its own calls.
int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_INVALID_NAME: return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY: return ENOMEM;
    default: return EACCES;
  }
}

}  // namespace

std::FILE* create_new_file(const std::string& path) {
  // The C library has no exclusive mode; CREATE_NEW fails on any name that
  // exists, and follows no link or reparse point there.
  const HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileA(path.c_str());
    errno = EMFILE;
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (!f) {
    const int e = errno;
    _close(fd);
    DeleteFileA(path.c_str());
    errno = e;
  }
  return f;
}

int replace_refusal(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  // fopen's answer for both: a folder, or a file marked read-only.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EACCES;
  if (attributes & FILE_ATTRIBUTE_READONLY) return EACCES;
  return 0;
}

bool path_exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

unsigned long process_id() { return GetCurrentProcessId(); }
