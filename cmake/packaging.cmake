# Installation and the Debian package (`cd build && cpack -G DEB`). The package follows
# Debian policy closely enough for lintian to pass it without an error or a warning: a
# machine-readable copyright file, a compressed changelog and manual page, and Depends computed
# from the binary by dpkg-shlibdeps (from dpkg-dev).
include(GNUInstallDirs)

set(TALMOR_MAINTAINER "talmor maintainers <maintainers@users.noreply.c-seed-cb9b69b9.example>"
    CACHE STRING "Maintainer of the Debian package")

# gzip -n leaves out the name and time stamp, so that the package is the same whenever it is built.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(compressed "${CMAKE_CURRENT_BINARY_DIR}/compressed")
foreach(source man/talmor.1 packaging/changelog)
  get_filename_component(name "${source}" NAME)
  add_custom_command(
    OUTPUT "${compressed}/${name}.gz"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${compressed}"
    COMMAND "${GZIP_PROGRAM}" -9 -n -c "${CMAKE_CURRENT_SOURCE_DIR}/${source}" > "${compressed}/${name}.gz"
    DEPENDS "${source}"
    VERBATIM)
  list(APPEND compressed_files "${compressed}/${name}.gz")
endforeach()
add_custom_target(compressed_documents ALL DEPENDS ${compressed_files})

install(TARGETS talmor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${compressed}/talmor.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md packaging/copyright "${compressed}/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/schedule DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME talmor)
set(CPACK_PACKAGE_CONTACT "${TALMOR_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Monthly Hall of Fame bulletin generator for BBS door games")
set(CPACK_PACKAGE_DESCRIPTION [=[
talmor is run by a bulletin board's maintenance job on the first day of
every month, in the directory of the Marplex Quiz or Zendal Quiz door game.
It takes last month's champion from the game's score file, appends that
champion to the two bulletins the board shows its callers (TALMOR.ASC in
plain text and TALMOR.ANS with ANSI colours) and deletes the game's monthly
data files, so that the game starts the new month empty.

It reads and writes the same files, byte for byte, as the MS-DOS program it
replaces. A failed run puts both bulletins back as they were and deletes
nothing.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
