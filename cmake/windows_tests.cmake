# The test suite of the 32-bit Windows cross build (cmake/mingw-i686.cmake),
# included by tests/CMakeLists.txt. It provides what a native build takes
# from the system:
#
# - GoogleTest, compiled here with the MinGW compilers from the sources that
#   Debian ships in its `googletest` package (/usr/src/googletest), as
#   GTest::gtest and GTest::gtest_main;
# - the emulator that runs the test programs: Wine, in a 32-bit prefix of the
#   build folder's own (wine-prefix/), made once at build time, with drive Q:
#   mapped to the folder wine-drive-q/, where the classic end-to-end tests put
#   the archive that `bndpix q` reads as Q:\MJ.BND; each test runs through
#   cmake/wine_test.sh, which starts it once more when Wine itself crashed;
# - BNDPIX_TEST_HOST_ROOT, the drive under which Wine shows the host's root
#   ("Z:"), which the tests put before the host paths compiled into them;
# - BNDPIX_TEST_RECORDS_DIR, the folder where a native build recorded what the
#   Linux programs said of its outputs (BNDPIX_NATIVE_RECORDS, by default the
#   test-records/ folder of a native build/ beside this one), which the tests
#   read back instead of starting those programs.
#
# Without the sources the tests are left out with a warning; without Wine
# (and no CMAKE_CROSSCOMPILING_EMULATOR) they are built but not registered
# with CTest.
include_guard(GLOBAL)

set(BNDPIX_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for the cross-compiled tests")
set(BNDPIX_WINDOWS_TESTS_OK OFF)
if(NOT TARGET GTest::gtest)
  if(NOT EXISTS ${BNDPIX_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(WARNING "No GoogleTest sources in ${BNDPIX_GOOGLETEST_SOURCE} (Debian: apt-get install googletest): "
                    "the Windows build is configured without its tests.")
    return()
  endif()
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${BNDPIX_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Not our code: built with its own warnings, not ours.
  foreach(t gtest gtest_main)
    set_property(TARGET ${t} PROPERTY COMPILE_OPTIONS -w)
  endforeach()
  if(NOT TARGET GTest::gtest)  # the sources' own aliases, in releases from 1.11 on
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
set(BNDPIX_WINDOWS_TESTS_OK ON)

# Wine, unless an emulator was chosen on the command line.
set(BNDPIX_TEST_HOST_ROOT "")
set(bndpix_wine_prefix ${CMAKE_BINARY_DIR}/wine-prefix)
set(bndpix_wine_drive_q ${CMAKE_BINARY_DIR}/wine-drive-q)
set(bndpix_own_wine OFF)
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(BNDPIX_WINE NAMES wine)
  if(BNDPIX_WINE)
    set(bndpix_own_wine ON)
    # WINEDLLOVERRIDES: no menu entries, no offer to install Mono or Gecko.
    set(bndpix_wine_command
        /usr/bin/env WINEPREFIX=${bndpix_wine_prefix} WINEARCH=win32 WINEDEBUG=-all
        WINEDLLOVERRIDES=winemenubuilder.exe,mscoree,mshtml=d ${BNDPIX_WINE})
    # Through cmake/wine_test.sh, which starts a run once more when Wine
    # itself crashed, and notes it in wine-sigsegv.log.
    set(CMAKE_CROSSCOMPILING_EMULATOR
        /bin/sh ${CMAKE_SOURCE_DIR}/cmake/wine_test.sh ${CMAKE_BINARY_DIR}/wine-sigsegv.log ${bndpix_wine_command})
  endif()
endif()
list(GET CMAKE_CROSSCOMPILING_EMULATOR -1 bndpix_emulator_program)
if(bndpix_emulator_program MATCHES "wine[^/]*$")
  set(BNDPIX_TEST_HOST_ROOT "Z:")
endif()

# The prefix: made by the first program that Wine runs in it, which must not
# be several tests at once. So it is made here, before the test program's
# discovery runs, and the drive letter is added once it stands.
if(bndpix_own_wine)
  get_filename_component(bndpix_wine_dir ${BNDPIX_WINE} DIRECTORY)
  find_program(BNDPIX_WINESERVER NAMES wineserver HINTS ${bndpix_wine_dir} /usr/lib/wine)
  set(stamp ${bndpix_wine_prefix}/.bndpix-ready)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${bndpix_wine_drive_q}
    COMMAND ${bndpix_wine_command} wineboot -i
    COMMAND /usr/bin/env WINEPREFIX=${bndpix_wine_prefix} ${BNDPIX_WINESERVER} -w
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${bndpix_wine_drive_q} ${bndpix_wine_prefix}/dosdevices/q:
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    COMMENT "Making the 32-bit Wine prefix for the tests (wine-prefix/)"
    VERBATIM)
  add_custom_target(wine_prefix DEPENDS ${stamp})
endif()

set(BNDPIX_NATIVE_RECORDS ${CMAKE_SOURCE_DIR}/build/test-records
    CACHE PATH "The test-records folder of a native build, whose recorded outputs the Windows tests read")
set(BNDPIX_TEST_RECORDS_DIR ${BNDPIX_TEST_HOST_ROOT}${BNDPIX_NATIVE_RECORDS})
