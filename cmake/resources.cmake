# The Windows resources of the executables: a version resource and an
# application manifest, from the templates in app/resources/, compiled by
# windres through CMake's RC language. Other systems have no such thing, and
# the function does nothing there.
#
#   bndpix_add_resources(TARGET DESCRIPTION [DIALOG])
#
# DESCRIPTION becomes the FileDescription that Explorer shows; DIALOG marks
# a program that opens a window of its own (bndpix's open-file dialog),
# whose manifest then declares its DPI awareness. The version is
# PROJECT_VERSION, the one that `bndtool --version` prints.
include_guard(GLOBAL)

if(WIN32)
  enable_language(RC)
endif()

function(bndpix_add_resources target description)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 2 arg "DIALOG" "" "")

  set(BNDPIX_RC_NAME ${target})
  set(BNDPIX_RC_DESCRIPTION "${description}")
  # Windows' numeric versions have four parts; the missing ones are 0.
  set(numbers "")
  foreach(part MAJOR MINOR PATCH TWEAK)
    set(n "${PROJECT_VERSION_${part}}")
    if(n STREQUAL "")
      set(n 0)
    endif()
    list(APPEND numbers ${n})
  endforeach()
  list(JOIN numbers "," BNDPIX_RC_VERSION_COMMAS)
  list(JOIN numbers "." BNDPIX_RC_VERSION_DOTS)

  set(BNDPIX_RC_DPI "")
  if(arg_DIALOG)
    # The dialog drawn at the screen's resolution, not scaled up and
    # blurred: per monitor where the system's dialogs follow a move to
    # another one (Windows 10 1703 on), at the primary screen's elsewhere.
    string(CONCAT BNDPIX_RC_DPI
      "      <dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true</dpiAware>\n"
      "      <dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
      "PerMonitorV2, system</dpiAwareness>\n")
  endif()

  set(dir ${CMAKE_BINARY_DIR}/resources/${target})
  set(BNDPIX_RC_MANIFEST ${dir}/${target}.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/app/resources/app.manifest.in ${BNDPIX_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/app/resources/version.rc.in ${dir}/${target}.rc @ONLY)
  target_sources(${target} PRIVATE ${dir}/${target}.rc)
  # windres reads the manifest itself: a change to it alone must rebuild the resource.
  set_property(SOURCE ${dir}/${target}.rc APPEND PROPERTY OBJECT_DEPENDS ${BNDPIX_RC_MANIFEST})
endfunction()
