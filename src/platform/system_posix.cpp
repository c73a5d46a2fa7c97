#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/system.h"

bool replace_file(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

namespace {

// BNDPIX_TEST_RENAME=link makes every move to a new name take the way of a
// file system without RENAME_NOREPLACE, so that the tests reach it where
// the real one has the flag.
bool rename_by_link_only() {
  static const bool set = [] {
    const char* v = std::getenv("BNDPIX_TEST_RENAME");
    return v && std::strcmp(v, "link") == 0;
  }();
  return set;
}

}  // namespace

bool move_to_new_name(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (!rename_by_link_only()) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // File systems without the flag say EINVAL; old kernels ENOSYS.
    if (errno != EINVAL && errno != ENOSYS) return false;
  }
#endif
  return move_by_link(from, to);
}

bool move_by_link(const std::string& from, const std::string& to) {
  // link fails with EEXIST on any name that exists, a dangling link too, in
  // the one system call: nothing is looked at first and replaced after.
  if (link(from.c_str(), to.c_str()) != 0) return false;
  unlink(from.c_str());
  return true;
}

std::FILE* create_new_file(const std::string& path) {
  // O_EXCL with O_CREAT fails on any name that exists, a dangling link too.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* f = fdopen(fd, "wb");
  if (!f) {
    const int e = errno;
    close(fd);
    unlink(path.c_str());
    errno = e;
  }
  return f;
}

int replace_refusal(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return 0;
  if (S_ISDIR(st.st_mode)) return EISDIR;
  // A file that the user could not open for writing is not theirs to replace.
  if (S_ISREG(st.st_mode) && access(path.c_str(), W_OK) != 0 && errno == EACCES) return EACCES;
  return 0;
}

bool path_exists(const std::string& path) {
  struct stat st;
  // A dangling link still counts, because lstat reports on the link itself.
  return lstat(path.c_str(), &st) == 0;
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }

std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

bool process_is_gone(unsigned long pid) {
  if (pid == 0 || pid > static_cast<unsigned long>(INT32_MAX)) return false;
  return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

namespace {

void (*interrupt_action)() = nullptr;
const char* interrupt_line = "";

// The handling thread: every other thread has the signals blocked, so one
// sent to the process waits here. What it then does runs on an ordinary
// thread, not in a handler.
void wait_for_signals(sigset_t set) {
  int which = 0;
  while (sigwait(&set, &which) != 0) {
  }
  interrupt_action();
  const std::size_t length = std::strlen(interrupt_line);
  for (std::size_t done = 0; done < length;) {
    const ssize_t n = write(STDERR_FILENO, interrupt_line + done, length - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Death by the signal itself, as the shell expects of an interrupted
  // program: its default action, unblocked in this thread, raised here.
  struct sigaction plain = {};
  plain.sa_handler = SIG_DFL;
  sigemptyset(&plain.sa_mask);
  sigaction(which, &plain, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, which);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(which);
  _exit(128 + which);
}

}  // namespace

void install_interrupt_handler(void (*on_interrupt)(), const char* line) {
  interrupt_action = on_interrupt;
  interrupt_line = line;
  sigset_t set;
  sigemptyset(&set);
  for (const int which : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now = {};
    if (sigaction(which, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
    sigaddset(&set, which);
  }
  if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return;
  std::thread(wait_for_signals, set).detach();
}

void signal_self(SelfSignal which) {
  switch (which) {
    case SelfSignal::interrupt: kill(getpid(), SIGINT); break;
    case SelfSignal::terminate: kill(getpid(), SIGTERM); break;
    case SelfSignal::stop: kill(getpid(), SIGSTOP); return;
    case SelfSignal::kill: kill(getpid(), SIGKILL); break;
  }
  // The handling thread ends the process; this one does nothing more.
  for (;;) pause();
}

std::FILE* open_for_reading(const std::string& path, bool block_devices, FileKind& kind) {
  kind = FileKind::other;
  // O_NONBLOCK: a FIFO with no writer, or a device, must not hold the open.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    const int e = errno;
    close(fd);
    errno = e;
    return nullptr;
  }
  if (S_ISREG(st.st_mode)) kind = FileKind::regular;
  else if (S_ISDIR(st.st_mode)) kind = FileKind::directory;
  else if (S_ISFIFO(st.st_mode)) kind = FileKind::fifo;
  else if (S_ISCHR(st.st_mode)) kind = FileKind::character_device;
  else if (S_ISBLK(st.st_mode)) kind = FileKind::block_device;
  else if (S_ISSOCK(st.st_mode)) kind = FileKind::socket;
  if (kind != FileKind::regular && !(kind == FileKind::block_device && block_devices)) {
    close(fd);
    errno = kind == FileKind::directory ? EISDIR : EINVAL;
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  std::FILE* f = nullptr;
  if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) f = fdopen(fd, "rb");
  if (!f) {
    const int e = errno;
    close(fd);
    errno = e;
  }
  return f;
}

namespace {

std::string read_all(int fd) {
  std::string text;
  char block[256];
  for (off_t at = 0; text.size() < 4096;) {
    const ssize_t n = pread(fd, block, sizeof block, at);
    if (n <= 0) break;
    text.append(block, static_cast<std::size_t>(n));
    at += n;
  }
  return text;
}

}  // namespace

LockResult lock_file(const std::string& path, const std::string& text, bool wait, FileLock& lock,
                     std::string& holder) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return LockResult::failed;
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    // Where there are locks of the open file (Linux), a lock belongs to
    // this open alone: no other descriptor's close lets it go, and a second
    // lock in the same process is refused as one of another process is.
#ifdef F_OFD_SETLK
    const int set = wait ? F_OFD_SETLKW : F_OFD_SETLK;
#else
    const int set = wait ? F_SETLKW : F_SETLK;
#endif
    int locked = 0;
    while ((locked = fcntl(fd, set, &whole)) != 0 && errno == EINTR) {
    }
    if (locked != 0) {
      const int e = errno;
      if (e == EACCES || e == EAGAIN) {
        holder = read_all(fd);
        close(fd);
        return LockResult::held;
      }
      if (e == ENOLCK || e == ENOTSUP || e == EOPNOTSUPP || e == EINVAL) {
        // Kept open unlocked, so that unlock_file removes the file at the end.
        lock.fd = fd;
        return LockResult::unsupported;
      }
      close(fd);
      errno = e;
      return LockResult::failed;
    }
    // The run before may have removed the file between our open and our
    // lock: what we hold must be what the name shows now.
    struct stat held, named;
    if (fstat(fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino && S_ISREG(held.st_mode)) {
      if (ftruncate(fd, 0) == 0) {
        const ssize_t n = pwrite(fd, text.data(), text.size(), 0);
        static_cast<void>(n);  // the text is for a reader's message; the lock holds without it
      }
      lock.fd = fd;
      return LockResult::taken;
    }
    close(fd);
  }
  errno = EAGAIN;
  return LockResult::failed;
}

void unlock_file(const std::string& path, FileLock& lock) {
  if (lock.fd < 0) return;
  struct stat held, named;
  if (fstat(lock.fd, &held) == 0 && lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
      held.st_ino == named.st_ino)
    unlink(path.c_str());
  close(lock.fd);
  lock.fd = -1;
}

FileKind kind_of_path(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return FileKind::other;
  if (S_ISREG(st.st_mode)) return FileKind::regular;
  if (S_ISDIR(st.st_mode)) return FileKind::directory;
  if (S_ISFIFO(st.st_mode)) return FileKind::fifo;
  if (S_ISCHR(st.st_mode)) return FileKind::character_device;
  if (S_ISBLK(st.st_mode)) return FileKind::block_device;
  if (S_ISSOCK(st.st_mode)) return FileKind::socket;
  return FileKind::other;
}
