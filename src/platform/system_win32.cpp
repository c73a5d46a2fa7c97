#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>

#include "platform/system.h"
#include "platform/unicode.h"

bool replace_file(const std::string& from, const std::string& to) {
  return MoveFileExW(system_path(from).c_str(), system_path(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

// Without MOVEFILE_REPLACE_EXISTING the move fails where `to` exists.
bool move_to_new_name(const std::string& from, const std::string& to) {
  return MoveFileExW(system_path(from).c_str(), system_path(to).c_str(), 0) != 0;
}

bool move_by_link(const std::string& from, const std::string& to) { return move_to_new_name(from, to); }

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
  // exists, and follows no link or reparse point there. Shared for deletion
  // (and reading): an interrupt removes the file while a worker still has
  // it open, and the name goes with the last handle, at the process's end
  // at the latest; without it the removal fails and the file stays.
  const HANDLE h = CreateFileW(system_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    DeleteFileW(system_path(path).c_str());
    errno = EMFILE;
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "wb");
  if (!f) {
    const int e = errno;
    _close(fd);
    DeleteFileW(system_path(path).c_str());
    errno = e;
  }
  return f;
}

int replace_refusal(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  // fopen's answer for both: a folder, or a file marked read-only.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EACCES;
  if (attributes & FILE_ATTRIBUTE_READONLY) return EACCES;
  return 0;
}

bool path_exists(const std::string& path) { return GetFileAttributesW(system_path(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

unsigned long process_id() { return GetCurrentProcessId(); }

std::string host_name() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!GetComputerNameW(name, &size)) return {};
  return utf8_from_wide(std::wstring_view(name, size));
}

bool process_is_gone(unsigned long pid) {
  if (pid == 0) return false;
  const HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
  if (!h) return GetLastError() == ERROR_INVALID_PARAMETER;
  // A process that has ended but whose handle someone still holds.
  const bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

namespace {

void (*interrupt_action)() = nullptr;
const char* interrupt_line = "";

// Called by the system on a thread of its own. The process ends here with
// Ctrl-C's exit code; returning would let the system end it with the
// temporary files still there.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  if (interrupt_action) interrupt_action();
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), interrupt_line, static_cast<DWORD>(std::strlen(interrupt_line)),
            &written, nullptr);
  ExitProcess(static_cast<UINT>(CONTROL_C_EXIT));
  return TRUE;
}

}  // namespace

void install_interrupt_handler(void (*on_interrupt)(), const char* line) {
  interrupt_action = on_interrupt;
  interrupt_line = line;
  SetConsoleCtrlHandler(on_console_event, TRUE);
}

namespace {

// Every thread of the process held, this one too, until another process
// resumes it (NtResumeProcess): what SIGSTOP is on POSIX. Windows has no
// call of its own for it outside ntdll.
void suspend_self() {
  using Suspend = LONG(NTAPI*)(HANDLE);
  const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  const FARPROC found = ntdll ? GetProcAddress(ntdll, "NtSuspendProcess") : nullptr;
  if (found) reinterpret_cast<Suspend>(reinterpret_cast<void (*)()>(found))(GetCurrentProcess());
}

}  // namespace

void signal_self(SelfSignal which) {
  switch (which) {
    case SelfSignal::interrupt: on_console_event(CTRL_C_EVENT); break;
    case SelfSignal::terminate: on_console_event(CTRL_BREAK_EVENT); break;
    case SelfSignal::stop: suspend_self(); return;
    case SelfSignal::kill: break;
  }
  TerminateProcess(GetCurrentProcess(), 1);
}

std::FILE* open_for_reading(const std::string& path, bool block_devices, FileKind& kind) {
  kind = FileKind::other;
  const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    kind = FileKind::directory;
    errno = EACCES;  // fopen's answer for a folder
    return nullptr;
  }
  // Opening a pipe or a device does not wait on Windows; its kind is known
  // once it is open.
  const HANDLE h = CreateFileW(system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = errno_of(GetLastError());
    return nullptr;
  }
  switch (GetFileType(h)) {
    case FILE_TYPE_DISK: kind = FileKind::regular; break;
    case FILE_TYPE_CHAR: kind = FileKind::character_device; break;
    case FILE_TYPE_PIPE: kind = FileKind::fifo; break;
    default: kind = FileKind::other; break;
  }
  static_cast<void>(block_devices);  // a drive is read through its files on Windows
  if (kind != FileKind::regular) {
    CloseHandle(h);
    errno = EINVAL;
    return nullptr;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    errno = EMFILE;
    return nullptr;
  }
  std::FILE* f = _fdopen(fd, "rb");
  if (!f) {
    const int e = errno;
    _close(fd);
    errno = e;
  }
  return f;
}

LockResult lock_file(const std::string& path, const std::string& text, bool wait, FileLock& lock,
                     std::string& holder) {
  // No sharing of writes, and gone with its last handle: the file itself is
  // the lock, and a run that ends in any way removes it.
  HANDLE h = INVALID_HANDLE_VALUE;
  for (;;) {
    h = CreateFileW(system_path(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE || !wait) break;
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) break;
    Sleep(50);
  }
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
      errno = errno_of(error);
      return LockResult::failed;
    }
    const HANDLE reader = CreateFileW(system_path(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (reader != INVALID_HANDLE_VALUE) {
      char block[512];
      DWORD got = 0;
      if (ReadFile(reader, block, sizeof block, &got, nullptr)) holder.assign(block, got);
      CloseHandle(reader);
    }
    return LockResult::held;
  }
  DWORD written = 0;
  SetEndOfFile(h);
  WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  lock.handle = h;
  return LockResult::taken;
}

void unlock_file(const std::string&, FileLock& lock) {
  if (!lock.handle) return;
  CloseHandle(static_cast<HANDLE>(lock.handle));
  lock.handle = nullptr;
}

FileKind kind_of_path(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileKind::other;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return FileKind::directory;
  return FileKind::regular;
}
