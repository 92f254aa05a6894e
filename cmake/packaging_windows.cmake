# The release archive for Windows (`cd build-windows-x64 && cpack`): a ZIP holding talmor.exe,
# the README, the licence, the manual as text, the example door and the Windows scheduling
# files, in one folder `talmor`, as C:\Program Files\talmor names it; the archive's own name
# gives the version and the architecture. The board kits go in their Windows form
# (cmake/windows_boards.cmake). Its text files have CR LF line ends, which every
# Notepad shows.
find_program(GROFF_PROGRAM groff REQUIRED)
find_program(SED_PROGRAM sed REQUIRED)

# The manual page as plain text with CR LF line ends, which every Notepad shows: no bold or
# underline by overstriking (-P-cbou), nothing but ASCII.
set(manual "${CMAKE_CURRENT_BINARY_DIR}/TALMOR.TXT")
add_custom_command(
  OUTPUT "${manual}"
  COMMAND "${GROFF_PROGRAM}" -man -Tascii -P-cbou "${CMAKE_CURRENT_SOURCE_DIR}/man/talmor.1"
          | "${SED_PROGRAM}" "s/$/\\r/" > "${manual}"
  DEPENDS man/talmor.1
  VERBATIM)
add_custom_target(manual_text ALL DEPENDS "${manual}")

set(windows_texts "")
foreach(text README.md LICENSE)
  set(windows_text "${CMAKE_CURRENT_BINARY_DIR}/crlf/${text}")
  add_custom_command(
    OUTPUT "${windows_text}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/crlf"
    COMMAND "${SED_PROGRAM}" "s/\\r\\?$/\\r/" "${CMAKE_CURRENT_SOURCE_DIR}/${text}" > "${windows_text}"
    DEPENDS "${text}"
    VERBATIM)
  list(APPEND windows_texts "${windows_text}")
endforeach()
add_custom_target(windows_texts ALL DEPENDS ${windows_texts})

install(TARGETS talmor RUNTIME DESTINATION .)
install(FILES ${windows_texts} "${manual}" DESTINATION .)
install(DIRECTORY examples/door DESTINATION examples)
install(DIRECTORY examples/schedule/windows DESTINATION examples/schedule)
# The board kits in their Windows form, made from examples/boards when the archive is made.
install(CODE "
  set(talmor_source_dir \"${CMAKE_CURRENT_SOURCE_DIR}\")
  set(talmor_work_dir \"${CMAKE_CURRENT_BINARY_DIR}/windows-boards\")
  include(\"${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows_boards.cmake\")")

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(architecture x64)
else()
  set(architecture x86)
endif()
set(CPACK_PACKAGE_NAME talmor)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "talmor-${PROJECT_VERSION}-windows-${architecture}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_PACKAGING_INSTALL_PREFIX /talmor)
set(CPACK_STRIP_FILES ON)
include(CPack)
