# BNDPIX_MINGW_DEPS: the one folder that holds the libraries built for the
# Windows cross build, where ci/mingw_libspng.sh (libspng) and
# ci/mingw_codecs.sh (liblzma, libFLAC, libzstd) both install:
# DIR/include and DIR/lib. Default: build-mingw-deps/ of the source tree,
# where both scripts install when given no folder.
include_guard(GLOBAL)

set(BNDPIX_MINGW_DEPS "${CMAKE_SOURCE_DIR}/build-mingw-deps" CACHE PATH
    "Where ci/mingw_libspng.sh and ci/mingw_codecs.sh installed the libraries of the Windows build")

# The codecs once had a folder option of their own; a build folder
# configured then still has it in its cache. It no longer counts.
if(DEFINED CACHE{BNDPIX_MINGW_CODECS})
  if(NOT BNDPIX_MINGW_CODECS STREQUAL BNDPIX_MINGW_DEPS)
    message(WARNING "BNDPIX_MINGW_CODECS (${BNDPIX_MINGW_CODECS}) is ignored: the codecs' libraries are "
                    "looked for in BNDPIX_MINGW_DEPS (${BNDPIX_MINGW_DEPS}), with libspng")
  endif()
  unset(BNDPIX_MINGW_CODECS CACHE)
endif()
