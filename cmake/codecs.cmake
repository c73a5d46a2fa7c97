# The compression libraries that CHD disc images need: zlib (deflate),
# liblzma (LZMA), libFLAC and libzstd, linked into the CHD reader (src/chd).
#
# Linux: Debian's -dev packages (zlib1g-dev liblzma-dev libflac-dev
# libzstd-dev), all required. The i686 Windows build links them statically:
# zlib from Debian's libz-mingw-w64-dev, the other three as ci/mingw_codecs.sh
# builds them from Debian's source packages into BNDPIX_MINGW_DEPS
# (cmake/mingw_deps.cmake), beside libspng. There a missing library is not
# fatal: the build goes on without it, a CHD that needs its codec is refused
# with a message that names it, and the tests that need it are left out
# (tests/CMakeLists.txt).
# Once per build: what it finds holds for every folder below the top one.
include_guard(GLOBAL)

if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/mingw_deps.cmake)
  list(APPEND CMAKE_FIND_ROOT_PATH "${BNDPIX_MINGW_DEPS}")
  list(APPEND CMAKE_PREFIX_PATH "${BNDPIX_MINGW_DEPS}")
  # Static archives only: the executables need no DLL beside the system's.
  set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
endif()

find_package(ZLIB REQUIRED)

# bndpix_find_codec(NAME HEADER LIBRARY DEFINE [STATIC_DEFINE]): where a
# library is; sets BNDPIX_CODEC_<NAME> when found.
function(bndpix_find_codec name header library define)
  find_path(BNDPIX_${name}_INCLUDE ${header})
  find_library(BNDPIX_${name}_LIBRARY NAMES ${library})
  if(BNDPIX_${name}_INCLUDE AND BNDPIX_${name}_LIBRARY)
    set(defines ${define})
    if(WIN32 AND ARGC GREATER 4)
      # The headers declare dllimport unless told the library is static.
      list(APPEND defines ${ARGV4})
    endif()
    set(BNDPIX_CODEC_${name} ${defines} PARENT_SCOPE)
    message(STATUS "CHD codecs: ${name} from ${BNDPIX_${name}_LIBRARY}")
  elseif(WIN32)
    message(WARNING "CHD codecs: no ${name} in ${BNDPIX_MINGW_DEPS} (run ci/mingw_codecs.sh); "
                    "CHD images that need it will be refused")
  else()
    message(FATAL_ERROR "CHD codecs: ${name} not found (${header}, lib${library}); install it with ci/deps.sh")
  endif()
endfunction()

bndpix_find_codec(LZMA lzma.h lzma BNDPIX_HAVE_LZMA LZMA_API_STATIC)
bndpix_find_codec(FLAC FLAC/stream_decoder.h FLAC BNDPIX_HAVE_FLAC FLAC__NO_DLL)
bndpix_find_codec(ZSTD zstd.h zstd BNDPIX_HAVE_ZSTD)

# Gives `target` (bnd_chd, or another build of the core) the codecs found.
function(bndpix_use_codecs target)
  target_link_libraries(${target} PRIVATE ZLIB::ZLIB)
  foreach(name LZMA FLAC ZSTD)
    if(BNDPIX_CODEC_${name})
      target_include_directories(${target} PRIVATE ${BNDPIX_${name}_INCLUDE})
      target_link_libraries(${target} PRIVATE ${BNDPIX_${name}_LIBRARY})
      target_compile_definitions(${target} PRIVATE ${BNDPIX_CODEC_${name}})
    endif()
  endforeach()
endfunction()

