// The tool's own files while they are written: temporary names, the files
// a run has not finished, and what a run ends with when it is interrupted.
//
// A temporary file stands beside the name it will take (in the same folder,
// so that the rename stays on one file system) under a name of one rule:
//
//   .bndpix-HOST-PID-N.tmp
//
// HOST is this machine's name made safe for a file name (letters, digits
// and '-' kept, any other byte '_', at most 32 bytes, "host" when there is
// none), PID the process id, N a count of the process. The name is created
// exclusively (O_CREAT|O_EXCL; CreateFile CREATE_NEW on Windows), and the
// next count is tried on a collision. A file of this rule whose HOST is
// this machine and whose PID no longer runs is a leftover of a run that
// was killed outright; remove_leftovers takes those away.
//
// Every file a run creates and has not finished (a temporary, or a new
// file written under its own name) is in one list from its creation until
// it is put in place or removed. On an interrupt the handling thread
// removes every file in the list, and no file is created or put in place
// after that.
#pragma once

#include <cstdio>
#include <string>

// This machine's name as it appears in temporary names.
std::string host_in_names();

// The folder part of `path` with its separator ("" for a bare name).
std::string folder_prefix_of(const std::string& path);

// Creates a new file exclusively at `path` and lists it as unfinished.
// Null, with errno set, as create_new_file.
std::FILE* create_unfinished(const std::string& path);

// Creates a fresh temporary file beside `path` (`temporary` gets its name),
// listed as unfinished until commit_temporary or drop_unfinished. Null,
// with errno set, when it cannot.
std::FILE* create_temporary_beside(const std::string& path, std::string& temporary);

// Puts the finished temporary file onto `path` and takes it off the list.
// `replace`: whatever stands at `path` (a file, a link) is replaced; else
// only a name where nothing stands is taken (EEXIST otherwise). False, with
// errno set, and the temporary still listed, when it cannot.
bool commit_temporary(const std::string& temporary, const std::string& path, bool replace);

// Lists a file this run made some other way (a folder's lock file), so that
// an interrupt removes it too.
void remove_on_interrupt(const std::string& path);

// Takes a file off the list: it is finished where it stands.
void finished(const std::string& path);

// Removes an unfinished file and takes it off the list.
void drop_unfinished(const std::string& path);

// Removes every unfinished file of the run, and holds every later creation
// or commit back for good: what the interrupt handler calls, from its own
// thread, before the process ends.
void remove_unfinished_files();

// Removes from `folder` the temporary files of runs of this machine whose
// process no longer runs; nothing else (another machine's, a running
// process's, a file of any other name, anything but a regular file).
// Returns how many it removed.
int remove_leftovers(const std::string& folder);

// Whether `name` (a file name without folder) follows the rule; `host` and
// `pid` get its parts.
bool parse_temporary_name(const std::string& name, std::string& host, unsigned long& pid);

// The points of a run where a test may stop it: BNDPIX_TEST_STOP_AT names
// one (first-picture, nth-picture:N, final-rename), BNDPIX_TEST_STOP_SIGNAL
// the signal sent (INT, the default, TERM, STOP or KILL), or HOLD: the
// thread that reaches the point waits there for good, so that the run ends
// only by an interrupt from outside. A file is counted when it reaches its
// name finished; final-rename is the moment before the first temporary
// file is renamed onto its name.
enum class StopPoint { file_finished, rename };
void test_stop_point(StopPoint point);
