// What the tools take from the platform: their own path, the open-file
// dialog that picks the archive when no drive letter is given, whether a
// path names a file, whether the console window is the program's own, and
// the number of processors a run may keep busy.
// Windows has the real services (platform_win32.cpp); elsewhere they have
// portable stand-ins (platform_posix.cpp, console_dialog_posix.cpp).
#pragma once

#include <string>

// The full path of the running executable, in UTF-8 (Windows: GetModuleFileNameW;
// Linux: /proc/self/exe; macOS: _NSGetExecutablePath, then realpath).
// `argv0` is the fallback when the platform cannot tell.
std::string module_path(const char* argv0);

// Asks the user for the archive. True with the chosen file's full path;
// false when the user cancelled or the dialog failed.
bool open_file_dialog(std::string& path);

// True when `path` names something that exists and is no folder (a link is
// followed: its target counts). Windows: GetFileAttributesA, on the
// narrow path as it stands; elsewhere stat().
bool names_existing_file(const std::string& path);

// True when the console window closes with this program: Windows opened it
// for the program alone (started from Explorer, by a double click or a file
// dropped onto it: GetConsoleProcessList names this process only) and
// standard output is that console, not redirected. Such a window would
// vanish with the run's last words, so the caller may wait before it ends.
// False when started from a command prompt (which shares its console), with
// standard output redirected, and outside Windows.
bool console_is_own_window();

// The processors this process may run on: its CPU affinity (Linux:
// sched_getaffinity; Windows: GetProcessAffinityMask), so that `taskset -c 0`
// or a one-processor affinity on Windows makes it 1. Where the platform has
// no affinity, the processors the system has. Always at least 1.
int available_processors();

// The job count of a run when none is asked for: the available processors,
// at most max_default_jobs (see docs/performance.md for what more threads
// gain or cost; a command with other needs may cap them otherwise).
constexpr int max_default_jobs = 8;
int default_job_count();
