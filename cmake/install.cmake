# What `cmake --install` puts where, and the packages CPack makes of it.
# Included by the top-level CMakeLists.txt once the programs are defined.
#
# Linux and the like (GNU layout under the prefix):
#   bin/bndpix, bin/bndtool
#   share/man/man1/bndpix.1, share/man/man1/bndtool.1   (docs/man/)
#   share/doc/bndpix/README.md, performance.md, robustness.md
# `cpack` there makes a Debian package, bndpix_VERSION_ARCH.deb, its
# dependencies found by dpkg-shlibdeps (a .tar.gz where there is no dpkg).
#
# Windows (the MinGW cross build): one folder to unpack anywhere, the
# programs at its top, where bndpix writes its pictures:
#   bndpix.exe, bndtool.exe, README.md, docs/*.md
# `cpack` makes bndpix-VERSION-win32.zip of it.
include_guard(GLOBAL)
include(GNUInstallDirs)

set(bndpix_programs bndpix)
if(TARGET bndtool)
  list(APPEND bndpix_programs bndtool)
endif()

set(bndpix_doc_files ${CMAKE_SOURCE_DIR}/docs/performance.md ${CMAKE_SOURCE_DIR}/docs/robustness.md)
if(WIN32)
  install(TARGETS ${bndpix_programs} RUNTIME DESTINATION . COMPONENT programs)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION . COMPONENT programs)
  install(FILES ${bndpix_doc_files} DESTINATION docs COMPONENT programs)
else()
  install(TARGETS ${bndpix_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  install(FILES ${CMAKE_SOURCE_DIR}/docs/man/bndpix.1 ${CMAKE_SOURCE_DIR}/docs/man/bndtool.1
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT programs)
  install(FILES ${CMAKE_SOURCE_DIR}/README.md ${bndpix_doc_files} DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT programs)
endif()

# Only our own files go into the packages (not GoogleTest's, say).
set(CPACK_COMPONENTS_ALL programs)
set(CPACK_COMPONENTS_ALL_IN_ONE_PACKAGE ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)

set(CPACK_PACKAGE_NAME bndpix)
set(CPACK_PACKAGE_VENDOR "bndpix developers")
set(CPACK_PACKAGE_CONTACT "bndpix developers <bndpix@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pictures of the archive MJ.BND as BMP and PIC files")
set(CPACK_PACKAGE_DESCRIPTION
    "bndpix extracts every picture from MJ.BND, the data archive of a
PlayStation game, and writes each one as a Windows BMP or an X68000 PIC
file: single pictures, packs of pictures and screens reassembled from
their pieces. bndtool extracts, lists and builds such archives from the
command line.")
set(CPACK_RESOURCE_FILE_README ${CMAKE_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME bndpix-${PROJECT_VERSION}-win32)
  # It unpacks into a folder of its own, bndpix-VERSION-win32/.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  # A Debian package where dpkg is at home, a tarball elsewhere (macOS, say).
  find_program(BNDPIX_DPKG dpkg)
  if(BNDPIX_DPKG)
    set(CPACK_GENERATOR DEB)
  else()
    set(CPACK_GENERATOR TGZ)
  endif()
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # bndpix_VERSION_ARCH.deb
  set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  find_program(BNDPIX_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(BNDPIX_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  endif()
endif()
include(CPack)
