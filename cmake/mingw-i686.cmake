# Cross build for 32-bit Windows with Debian's MinGW-w64 i686 compilers:
#
#   cmake -S . -B build-mingw -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#   cmake --build build-mingw
#   ctest --test-dir build-mingw        (the tests, under Wine: cmake/windows_tests.cmake)
#
# The executables are linked statically (C and C++ runtimes, and the POSIX
# threads runtime of the -posix compilers), so each .exe needs nothing beside
# itself but the system's own DLLs (kernel32, msvcrt, comdlg32).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(mingw_triple i686-w64-mingw32)

# The -posix variants carry the complete C++ library (std::thread and friends
# included); fall back to the plain names where only those are installed.
find_program(mingw_cxx NAMES ${mingw_triple}-g++-posix ${mingw_triple}-g++ REQUIRED)
find_program(mingw_cc NAMES ${mingw_triple}-gcc-posix ${mingw_triple}-gcc)
find_program(mingw_windres NAMES ${mingw_triple}-windres)
set(CMAKE_CXX_COMPILER ${mingw_cxx})
if(mingw_cc)
  set(CMAKE_C_COMPILER ${mingw_cc})
endif()
if(mingw_windres)
  set(CMAKE_RC_COMPILER ${mingw_windres})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
