/*
 * Keeps a folder to one run through a lock file inside it. Both public takes end in the private
 * one, which builds the path, asks lock_file for the lock and sets held_ when the file is the
 * run's to remove. release acts only while held_ is set, so the destructor may follow an explicit
 * release.
 */
#include "files/folder_lock.h"

#include <sstream>

#include "common/text.h"
#include "files/temporary.h"

namespace {

std::string with_separator(const std::string& folder) {
  if (folder.empty()) return {};
#ifdef _WIN32
  const char last = folder.back();
  // "C:" gets no backslash: that would turn the drive's current folder into its root.
  if (last == '\\' || last == '/' || last == ':') return folder;
  return folder + '\\';
#else
  return folder.back() == '/' ? folder : folder + '/';
#endif
}

// "(process 1234 on HOST)" from the holder's "HOST PID", or empty.
std::string holder_text(const std::string& held) {
  std::istringstream in(held);
  std::string host;
  unsigned long pid = 0;
  // Text that is not a word and a number, an empty one included, adds nothing to the message.
  if (!(in >> host >> pid)) return {};
  return " (process " + std::to_string(pid) + " on " + printable(host) + ")";
}

}  // namespace

FolderLock::~FolderLock() { release(); }

void FolderLock::release() {
  if (!held_) return;
  unlock_file(path_, lock_);
  finished(path_);
  held_ = false;
}

Outcome FolderLock::take(const std::string& folder, std::string& note) { return take(folder, false, note); }

Outcome FolderLock::take_in_turn(const std::string& folder, std::string& note) { return take(folder, true, note); }

Outcome FolderLock::take(const std::string& folder, bool wait, std::string& note) {
  note.clear();
  const std::string shown = folder.empty() ? std::string(".") : folder;
  path_ = with_separator(folder) + folder_lock_name;
  std::string holder;
  const std::string own = host_in_names() + " " + std::to_string(process_id()) + "\n";
  switch (lock_file(path_, own, wait, lock_, holder)) {
    case LockResult::taken: break;
    case LockResult::held:
      return Outcome::failure(quote_path(shown) + " is in use by another run" + holder_text(holder));
    case LockResult::unsupported:
      note = "the file system of " + quote_path(shown) + " has no file locks; going on without one";
      break;
    // Counts as success with held_ still false, so release later leaves the path alone.
    case LockResult::failed: return {};
  }
  // The file is the run's from here (without locks too: it goes at the end,
  // so that nothing of the run is left).
  held_ = true;
  remove_on_interrupt(path_);
  remove_leftovers(folder);
  return {};
}
