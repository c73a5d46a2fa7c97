// Tests that rest on what only POSIX systems have (/dev/full, ulimit, mount
// namespaces, pseudo-terminals, byte-exact file names) end themselves on
// Windows as skipped, with the reason:
//
//   SKIP_ON_WINDOWS("needs /dev/full");
#pragma once

#include <gtest/gtest.h>

#ifdef _WIN32
#define SKIP_ON_WINDOWS(reason) GTEST_SKIP() << "on Windows: " << (reason)
#else
#define SKIP_ON_WINDOWS(reason) static_cast<void>(0)
#endif
