// One run at a time in an output folder. A run that writes into a folder
// holds, for its whole length, an exclusive lock on a file of its own
// there, `.bndpix.lock`, which holds "HOST PID" of the run; a second run
// finds the lock taken and is refused at once, naming the first. The file
// is removed when the run ends, an interrupted run too (the interrupt
// handler removes it; on Windows the system does when its handle closes).
// Once the lock is taken, the leftovers of runs of this machine that were
// killed outright are removed from the folder (files/temporary.h).
//
// Where the file system has no locks the run goes on without one, and
// says so; where the lock file cannot be made at all (a folder the user
// may not write), the run goes on too, and its own writes fail there with
// their own messages.
#pragma once

#include <string>

#include "common/report.h"
#include "platform/system.h"

class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock of `folder` ("" for the current folder). A failure when
  // another run holds it: "'out' is in use by another run (process 1234 on
  // HOST)". `note` gets one line for the user, or stays empty.
  Outcome take(const std::string& folder, std::string& note);

  // The same, waiting for the run that holds the lock to end: for classic
  // bndpix, whose folder is its executable's and whose console is fixed,
  // so that a second run waits its turn instead of failing.
  Outcome take_in_turn(const std::string& folder, std::string& note);

  // Lets the lock go and removes its file before the end of the run (for a
  // run that takes away the folder it made).
  void release();

 private:
  Outcome take(const std::string& folder, bool wait, std::string& note);
  std::string path_;
  FileLock lock_;
  bool held_ = false;
};

// The name of the lock file in a folder.
inline constexpr const char* folder_lock_name = ".bndpix.lock";
