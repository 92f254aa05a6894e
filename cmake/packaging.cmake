# Installation: the program, its manual page, the README, the scheduling examples, the
# logrotate snippet and the systemd template units. The Debian package (debian/, built by dpkg-buildpackage) installs
# the same through debhelper's CMake build system, with the changelog and copyright from debian/.
include(GNUInstallDirs)

# Where the systemd units go, under the install prefix unless absolute; Debian 12 keeps a
# package's units in /lib/systemd/system.
set(TALMOR_SYSTEMD_UNIT_DIR "lib/systemd/system"
    CACHE STRING "Directory of the systemd template units talmor@.service and talmor@.timer")

# gzip -n leaves out the name and time stamp, so that the page is the same whenever it is built.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(compressed "${CMAKE_CURRENT_BINARY_DIR}/compressed")
add_custom_command(
  OUTPUT "${compressed}/talmor.1.gz"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${compressed}"
  COMMAND "${GZIP_PROGRAM}" -9 -n -c "${CMAKE_CURRENT_SOURCE_DIR}/man/talmor.1" > "${compressed}/talmor.1.gz"
  DEPENDS man/talmor.1
  VERBATIM)
add_custom_target(compressed_documents ALL DEPENDS "${compressed}/talmor.1.gz")

install(TARGETS talmor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES "${compressed}/talmor.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The example door, for a dry run at once: talmor -n -C /usr/share/doc/talmor/examples/door ...
install(DIRECTORY examples/door DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The logrotate snippet for the logs of --log, for the operator to copy to /etc/logrotate.d
# with the door owner's name in it: not installed there, where it would rotate a directory
# that may not exist under a user that may not exist.
install(FILES examples/logrotate/talmor DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/logrotate)
# The scheduling examples and the units name the program where this install puts it (they say
# /usr/bin/talmor, the Debian package's path): worked out when installing, so that
# `cmake --install --prefix` is followed too.
install(CODE "
  set(talmor_source_dir \"${CMAKE_CURRENT_SOURCE_DIR}\")
  set(talmor_work_dir \"${CMAKE_CURRENT_BINARY_DIR}/schedule\")
  set(talmor_bin_dir \"${CMAKE_INSTALL_BINDIR}\")
  set(talmor_doc_dir \"${CMAKE_INSTALL_DOCDIR}\")
  set(talmor_unit_dir \"${TALMOR_SYSTEMD_UNIT_DIR}\")
  include(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/install_schedule.cmake\")")
# The board kits (examples/boards), which name the program the same way.
install(CODE "
  set(talmor_source_dir \"${CMAKE_CURRENT_SOURCE_DIR}\")
  set(talmor_work_dir \"${CMAKE_CURRENT_BINARY_DIR}/boards\")
  set(talmor_bin_dir \"${CMAKE_INSTALL_BINDIR}\")
  set(talmor_doc_dir \"${CMAKE_INSTALL_DOCDIR}\")
  include(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/install_boards.cmake\")")
