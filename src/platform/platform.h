// What the tools take from the platform: their own path, the open-file
// dialog that picks the archive when no drive letter is given, and the
// number of processors a run may keep busy.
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
