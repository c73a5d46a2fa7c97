# PNG output through libspng, over zlib: the target bndpix::spng.
#
# Native builds take Debian's libspng-dev (and zlib through it) by pkg-config.
#
# The i686 Windows cross build takes the static libspng that
# ci/mingw_libspng.sh compiles from Debian's source package into
# BNDPIX_MINGW_DEPS (cmake/mingw_deps.cmake), and
# Debian's MinGW zlib (libz-mingw-w64-dev) as a static library, so that the
# executables still need no DLL of their own.

if(CMAKE_CROSSCOMPILING AND WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/mingw_deps.cmake)
  find_path(BNDPIX_SPNG_INCLUDE_DIR spng.h PATHS "${BNDPIX_MINGW_DEPS}/include"
            NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(BNDPIX_SPNG_LIBRARY NAMES libspng.a PATHS "${BNDPIX_MINGW_DEPS}/lib"
               NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  find_library(BNDPIX_MINGW_ZLIB NAMES libz.a)
  if(NOT BNDPIX_SPNG_INCLUDE_DIR OR NOT BNDPIX_SPNG_LIBRARY)
    message(FATAL_ERROR "no libspng for the Windows build in ${BNDPIX_MINGW_DEPS}: "
                        "run 'bash ci/mingw_libspng.sh' first")
  endif()
  if(NOT BNDPIX_MINGW_ZLIB)
    message(FATAL_ERROR "no static MinGW zlib (libz.a): apt-get install libz-mingw-w64-dev")
  endif()
  add_library(bndpix_spng INTERFACE)
  target_include_directories(bndpix_spng INTERFACE "${BNDPIX_SPNG_INCLUDE_DIR}")
  target_compile_definitions(bndpix_spng INTERFACE SPNG_STATIC)
  target_link_libraries(bndpix_spng INTERFACE "${BNDPIX_SPNG_LIBRARY}" "${BNDPIX_MINGW_ZLIB}")
  add_library(bndpix::spng ALIAS bndpix_spng)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(BNDPIX_SPNG REQUIRED IMPORTED_TARGET GLOBAL spng)
  add_library(bndpix::spng ALIAS PkgConfig::BNDPIX_SPNG)
endif()
