// What a Linux program (Debian's Python with Pillow, an image tool) says of
// files that a test made, on both builds of the tests.
//
// The native build starts the program and records its answer in
// BNDPIX_TEST_RECORDS, under the running test's name and the number of the
// call within it, with a digest of the files it was given (their names and
// bytes). The Windows build, which cannot start Linux programs, reads that
// answer back instead, provided its own files are byte for byte those the
// native build gave: different files are a failure of the test (the Windows
// build wrote something else); a missing record skips it, with the reason.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fixture {

struct LinuxAnswer {
  bool answered = false;  // false: the test has been skipped or failed; the caller returns
  int exit_code = -1;
  std::string out;        // standard output (with standard error when the command merges it)
};

// `command` goes to the shell (native build only); `inputs` are the files it reads.
LinuxAnswer ask_linux_program(const std::string& command, const std::vector<std::filesystem::path>& inputs);

// Whether the running test can have its Linux programs' answers: always on
// the native build; on Windows when the native build recorded any for it.
bool linux_answers_available();
std::string records_of_this_test();  // where they would be

}  // namespace fixture

// At the top of a test that asks Linux programs: on Windows without the
// native build's records, the test is skipped with the reason.
#define SKIP_WITHOUT_LINUX_ANSWERS()                                                      \
  if (!fixture::linux_answers_available())                                                \
  GTEST_SKIP() << "needs Linux programs; the native build recorded no answers for it at " \
               << fixture::records_of_this_test() << " (run the native tests first)"
