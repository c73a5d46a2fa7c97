/*
 * Keeps the process's set of unfinished files, and makes, commits and clears away temporary files.
 * Creating, committing and dropping change the disk and the set under one mutex, so
 * remove_unfinished_files, which takes that mutex for good, finds the set in step with the disk.
 * Names built by create_temporary_beside are read back by parse_temporary_name, by which
 * remove_leftovers recognises the files of dead runs. The test stop points are reached with the
 * mutex free.
 */
#include "files/temporary.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "common/paths.h"
#include "platform/system.h"
#include "platform/unicode.h"

namespace {

constexpr std::string_view name_start = ".bndpix-";
constexpr std::string_view name_end = ".tmp";
constexpr std::size_t host_bytes = 32;

// The unfinished files. Made once and never destroyed: the handling thread
// may reach it while the process is on its way out.
struct Unfinished {
  std::mutex lock;
  std::set<std::string> paths;
};

Unfinished& unfinished() {
  static Unfinished* list = new Unfinished;
  return *list;
}

std::atomic<unsigned long> temporary_count{0};

// Ten digits are enough for any 32-bit number (4294967295). Empty text is refused, so a name with
// nothing between two dashes does not pass as having a number.
bool digits_only(std::string_view text) {
  if (text.empty() || text.size() > 10) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

// Worked out once, on the first call, so that the names a run writes and the names it compares in
// remove_leftovers carry the same host. The limit and the replacement go byte by byte: a two-byte
// UTF-8 letter becomes two '_'.
std::string host_in_names() {
  static const std::string host = [] {
    std::string made;
    for (const char c : host_name()) {
      if (made.size() == host_bytes) break;
      const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      made += kept ? c : '_';
    }
    return made.empty() ? std::string("host") : made;
  }();
  return host;
}

std::string folder_prefix_of(const std::string& path) {
#ifdef _WIN32
  const std::size_t cut = path.find_last_of("\\/:");
#else
  const std::size_t cut = path.rfind('/');
#endif
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::FILE* create_unfinished(const std::string& path) {
  Unfinished& list = unfinished();
  std::lock_guard<std::mutex> hold(list.lock);
  // Listed before the next step can interrupt: created and listed under one lock.
  std::FILE* f = create_new_file(path);
  if (f) {
    // The insert can throw for lack of memory. The file is then taken away again, so that none
    // exists unlisted. drop_unfinished cannot be used here: it would lock the mutex this thread
    // already holds.
    try {
      list.paths.insert(path);
    } catch (...) {
      std::fclose(f);
      remove_file(path);
      errno = ENOMEM;
      return nullptr;
    }
  }
  return f;
}

std::FILE* create_temporary_beside(const std::string& path, std::string& temporary) {
  const std::string start = folder_prefix_of(path) + std::string(name_start) + host_in_names() + "-" +
                            std::to_string(process_id()) + "-";
  // The count is shared by all threads and goes up on every attempt, so a collision moves on to
  // another name. An error other than EEXIST ends the loop, and its errno is what the caller gets.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = start + std::to_string(temporary_count++) + std::string(name_end);
    errno = 0;
    if (std::FILE* f = create_unfinished(temporary)) return f;
    if (errno != EEXIST) break;
  }
  if (errno == 0) errno = EEXIST;
  temporary.clear();
  return nullptr;
}

// Rename and erase happen under one lock, so the interrupt's thread finds either a listed
// temporary or a finished file. Both stop points stay outside the inner block: a thread held there
// for good would otherwise keep the lock from remove_unfinished_files.
bool commit_temporary(const std::string& temporary, const std::string& path, bool replace) {
  test_stop_point(StopPoint::rename);
  {
    Unfinished& list = unfinished();
    std::lock_guard<std::mutex> hold(list.lock);
    errno = 0;
    if (!(replace ? replace_file(temporary, path) : move_to_new_name(temporary, path))) {
      if (errno == 0) errno = replace ? EIO : EEXIST;
      return false;
    }
    list.paths.erase(temporary);
  }
  test_stop_point(StopPoint::file_finished);
  return true;
}

void remove_on_interrupt(const std::string& path) {
  Unfinished& list = unfinished();
  std::lock_guard<std::mutex> hold(list.lock);
  list.paths.insert(path);
}

void finished(const std::string& path) {
  {
    Unfinished& list = unfinished();
    std::lock_guard<std::mutex> hold(list.lock);
    list.paths.erase(path);
  }
  test_stop_point(StopPoint::file_finished);
}

void drop_unfinished(const std::string& path) {
  Unfinished& list = unfinished();
  std::lock_guard<std::mutex> hold(list.lock);
  remove_file(path);
  list.paths.erase(path);
}

void remove_unfinished_files() {
  Unfinished& list = unfinished();
  // Taken for good: the process ends with the lock held, so that no thread
  // creates or puts a file in place after the removal.
  list.lock.lock();
  for (const std::string& path : list.paths) remove_file(path);
  list.paths.clear();
}

// Read from the right, because a host may contain '-' itself: .bndpix-my-pc-412-7.tmp gives count
// 7, then pid 412, and leaves my-pc as the host. An empty host is refused. host and pid are set
// only when the whole name fits.
bool parse_temporary_name(const std::string& name, std::string& host, unsigned long& pid) {
  std::string_view rest(name);
  if (rest.size() <= name_start.size() + name_end.size() || rest.substr(0, name_start.size()) != name_start ||
      rest.substr(rest.size() - name_end.size()) != name_end)
    return false;
  rest = rest.substr(name_start.size(), rest.size() - name_start.size() - name_end.size());
  const std::size_t count_at = rest.rfind('-');
  if (count_at == std::string_view::npos || !digits_only(rest.substr(count_at + 1))) return false;
  rest = rest.substr(0, count_at);
  const std::size_t pid_at = rest.rfind('-');
  if (pid_at == std::string_view::npos || pid_at == 0 || !digits_only(rest.substr(pid_at + 1))) return false;
  host = std::string(rest.substr(0, pid_at));
  pid = std::strtoul(std::string(rest.substr(pid_at + 1)).c_str(), nullptr, 10);
  return true;
}

int remove_leftovers(const std::string& folder) {
  namespace fs = std::filesystem;
  const std::string here = folder.empty() ? std::string(".") : folder;
  std::vector<std::string> names;
  if (!list_folder(here, names)) return 0;
  int removed = 0;
  const unsigned long own = process_id();
  for (const std::string& name : names) {
    std::string host;
    unsigned long pid = 0;
    if (!parse_temporary_name(name, host, pid)) continue;
    // A process id means something only on its own machine, so the host is compared before the
    // process is looked up. This run's own files are passed over, as its threads may still be
    // writing them.
    if (host != host_in_names() || pid == own || !process_is_gone(pid)) continue;
    const fs::path path = fs_path(here) / fs_path(name);
    std::error_code kind;
    // symlink_status does not follow links, so a link with a fitting name is left alone even when
    // it points to a regular file.
    if (!fs::is_regular_file(fs::symlink_status(path, kind)) || kind) continue;
    if (remove_file(path_text(path))) ++removed;
  }
  return removed;
}

namespace {

struct StopPlan {
  bool armed = false;
  StopPoint point = StopPoint::file_finished;
  unsigned long nth = 1;
  SelfSignal signal = SelfSignal::interrupt;
  bool hold = false;
};

// The plan stays unarmed unless the variable holds one of the known forms. first-picture keeps the
// default nth of 1, and nth-picture:3 sets it to 3. An unknown signal text leaves the default,
// interrupt.
StopPlan read_stop_plan() {
  StopPlan plan;
  const char* at = std::getenv("BNDPIX_TEST_STOP_AT");
  if (!at) return plan;
  const std::string_view where(at);
  constexpr std::string_view nth = "nth-picture:";
  if (where == "first-picture") {
    plan.armed = true;
  } else if (where.substr(0, nth.size()) == nth && digits_only(where.substr(nth.size()))) {
    plan.armed = true;
    plan.nth = std::strtoul(at + nth.size(), nullptr, 10);
  } else if (where == "final-rename") {
    plan.armed = true;
    plan.point = StopPoint::rename;
  }
  if (const char* s = std::getenv("BNDPIX_TEST_STOP_SIGNAL")) {
    const std::string_view which(s);
    if (which == "TERM") plan.signal = SelfSignal::terminate;
    else if (which == "STOP") plan.signal = SelfSignal::stop;
    else if (which == "KILL") plan.signal = SelfSignal::kill;
    else if (which == "HOLD") plan.hold = true;
  }
  return plan;
}

std::atomic<unsigned long> files_finished{0};
std::atomic<bool> renamed_once{false};

}  // namespace

void test_stop_point(StopPoint point) {
  // The environment is read once, on the first call. The increment gives each thread its own
  // number and the exchange returns false to one thread only, so threads that arrive together do
  // not both stop the run.
  static const StopPlan plan = read_stop_plan();
  if (!plan.armed || point != plan.point) return;
  if (point == StopPoint::file_finished && ++files_finished != plan.nth) return;
  if (point == StopPoint::rename && renamed_once.exchange(true)) return;
  // The run can no longer end by itself, and nothing is locked here: only
  // an interrupt from outside ends it.
  if (plan.hold)
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  signal_self(plan.signal);
}
