# Installs the board kits under the documentation, with the program's installed path in place
# of /usr/bin/talmor and the documentation's in place of /usr/share/doc/talmor in every file. Run by `cmake --install`, where CMAKE_INSTALL_PREFIX is the
# prefix in force. The files are written afresh, so they get an install's own modes (0644).
if(IS_ABSOLUTE "${talmor_bin_dir}")
  set(bin "${talmor_bin_dir}")
else()
  set(bin "${CMAKE_INSTALL_PREFIX}/${talmor_bin_dir}")
endif()
if(NOT IS_ABSOLUTE "${talmor_doc_dir}")
  set(talmor_doc_dir "${CMAKE_INSTALL_PREFIX}/${talmor_doc_dir}")
endif()

set(boards "${talmor_source_dir}/examples/boards")
file(GLOB_RECURSE kit_files RELATIVE "${boards}" "${boards}/*")
list(SORT kit_files)
foreach(name IN LISTS kit_files)
  file(READ "${boards}/${name}" text)
  string(REPLACE "/usr/bin/talmor" "${bin}/talmor" text "${text}")
  string(REPLACE "/usr/share/doc/talmor" "${talmor_doc_dir}" text "${text}")
  file(WRITE "${talmor_work_dir}/${name}" "${text}")
  get_filename_component(directory "${name}" DIRECTORY)
  file(INSTALL "${talmor_work_dir}/${name}" DESTINATION "${talmor_doc_dir}/examples/boards/${directory}")
endforeach()
