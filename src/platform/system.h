// The few system services the pipeline needs that the C++ library does not
// give the same way everywhere.
#pragma once

#include <cstdio>
#include <string>

// Moves `from` onto `to`, replacing a file `to` that exists. False, with
// errno set where the platform sets it, when it cannot.
bool replace_file(const std::string& from, const std::string& to);

// Moves `from` to `to` when nothing at all stands at `to` (a link counts as
// something); false when something does, or when the move fails. One
// system call where the platform has one, so that the common case of a new
// name costs no separate look-up.
bool move_to_new_name(const std::string& from, const std::string& to);

// Creates a new file at `path` and opens it for writing ("wb"), never
// opening one that exists: anything at all at `path`, a link (which is not
// followed) included, makes it fail with errno EEXIST. Null with errno set.
std::FILE* create_new_file(const std::string& path);

// Whether a new file may take the name `path` from what stands there now
// (a file or a link is replaced, never written through): 0 when it may,
// else the errno that creating a file there gives, as a folder or a file
// the user may not write refuse it.
int replace_refusal(const std::string& path);

// Whether anything at all stands at `path` (a link is not followed).
bool path_exists(const std::string& path);

// The running process's id, to keep temporary names of two runs apart.
unsigned long process_id();

// The name of this machine as the system gives it (empty when it gives
// none), for the names of temporary files and the lock of a folder, which
// tell a run of this machine from one of another that writes into a shared
// folder.
std::string host_name();

// True only when no process `pid` runs on this machine: POSIX kill(pid, 0)
// failing with ESRCH; on Windows no process to open, or one that has ended.
// A process that is there but not ours counts as running.
bool process_is_gone(unsigned long pid);

// Makes SIGINT, SIGTERM and SIGHUP (on Windows Ctrl-C, Ctrl-Break and the
// console's closing) end the run this way: `on_interrupt` is called on a
// thread of its own (never inside a signal handler, so it may take locks
// and remove files), `line` is written to standard error, and the process
// then ends by that same signal (its default action restored and the
// signal raised again; on Windows the exit code of Ctrl-C), so that a shell
// loop around the run stops too. To be called from main before any thread
// is started: on POSIX the signals are blocked in the calling thread, and
// so in every thread started after it, and only the handling thread waits
// for them (sigwait). A signal that the run was started with ignored
// (nohup, a background job) stays ignored.
void install_interrupt_handler(void (*on_interrupt)(), const char* line);

// The signal a test sends itself at a chosen point of a run.
enum class SelfSignal { interrupt, terminate, stop, kill };

// Sends `which` to this process, as a user would from outside; for
// interrupt and terminate, the calling thread then waits for the handler
// above to end the process and never returns. stop returns once the
// process is continued. On Windows interrupt and terminate call the console
// handler as Ctrl-C would (on the calling thread), stop suspends every
// thread of the process until another resumes it, kill ends it at once.
void signal_self(SelfSignal which);

// What stands at a path that is opened for reading.
enum class FileKind { regular, directory, fifo, character_device, block_device, socket, other };

// Opens `path` for reading ("rb") without waiting for a writer or a device
// (O_NONBLOCK, cleared again once the kind is known), and tells in `kind`
// what it opened (fstat of the open file, so that nothing can be swapped in
// between). The file is returned only when it is a regular file, or a
// block device where `block_devices` allows it; else null with errno
// EINVAL (a folder: the errno its read gives, EISDIR; EACCES on Windows)
// and `kind` set. Null with errno set, and `kind` other, when it
// cannot be opened at all.
std::FILE* open_for_reading(const std::string& path, bool block_devices, FileKind& kind);

// The lock on a folder's lock file, held for a run's whole length.
struct FileLock {
#ifdef _WIN32
  void* handle = nullptr;
#else
  int fd = -1;
#endif
};

enum class LockResult {
  taken,        // the lock is this run's; `text` was written into the file
  held,         // another run holds it; `text` is what that run wrote there
  unsupported,  // the file system has no locks (ENOLCK, ENOTSUP): nothing is locked, but
                // unlock_file is still to be called, to remove the file
  failed,       // the lock file could not be opened (errno set); nothing is held
};

// Opens or creates the lock file `path` (never through a link), takes an
// exclusive lock on it without waiting, checks that the file locked is
// still the one at that name (another run may have removed it between the
// open and the lock: then it starts again), and writes `text` into it.
// With `wait`, a lock another run holds is waited for (F_SETLKW; on
// Windows the open is tried again every 50 ms) instead of given up.
// POSIX: fcntl(F_OFD_SETLK) on Linux, F_SETLK elsewhere; Windows: the file
// opened without sharing writes, and removed by the system when it is
// closed (FILE_FLAG_DELETE_ON_CLOSE).
LockResult lock_file(const std::string& path, const std::string& text, bool wait, FileLock& lock,
                     std::string& holder);

// Removes the lock file and lets the lock go (the name first, so that a run
// waiting on the old file finds it no longer at the name).
void unlock_file(const std::string& path, FileLock& lock);

// Moves `from` to `to` only when nothing stands at `to`, as
// move_to_new_name does, by a hard link and the removal of `from`: the way
// of file systems that refuse renameat2's RENAME_NOREPLACE. EEXIST when
// something stands at `to`. Windows' own move refuses an existing name
// already; there it is that move.
bool move_by_link(const std::string& from, const std::string& to);

// What stands at `path`, links followed (other when nothing does).
FileKind kind_of_path(const std::string& path);
