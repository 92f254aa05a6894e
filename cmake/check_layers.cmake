# The layers' include rule, checked at every build: a file in a layer's folder includes headers
# of that folder and of the folders below it only, and no folder but host/ includes a platform
# header. Run as `cmake -DSOURCE_DIR=... -DSTAMP=... -P check_layers.cmake`; any breach stops
# the build with one line per include.
#
# From the top down; each folder may include what its list names (and itself). The file layer
# is folders of one idea each, layers among themselves; `files` itself would be a file put
# directly in files/ (none is), above them.
set(file_layers files files/recovery files/deletion files/text files/locks files/journal
                files/paths)
set(layer_run       run reset bulletins inputs ${file_layers} host base)
set(layer_bulletins bulletins inputs ${file_layers} host base)
set(layer_reset     reset ${file_layers} host base)
set(layer_inputs    inputs ${file_layers} host base)
set(layer_files     ${file_layers} host base)
set(layer_files_recovery files/recovery files/text files/locks files/journal files/paths host base)
set(layer_files_deletion files/deletion files/text files/locks files/journal files/paths host base)
set(layer_files_text     files/text files/locks files/journal files/paths host base)
set(layer_files_locks    files/locks files/journal files/paths host base)
set(layer_files_journal  files/journal files/paths host base)
set(layer_files_paths    files/paths host base)
set(layer_host      host base)
set(layer_base      base)
set(layers run bulletins reset inputs ${file_layers} host base)
# Headers of one operating system: only the host seam sees them (its tests too, and the tests
# of the folders above where they build real fixtures: those are not checked for this).
set(platform_headers "windows\\.h|unistd\\.h|fcntl\\.h|sys/[a-z_]+\\.h|dirent\\.h|pwd\\.h|grp\\.h|io\\.h")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers.cmake needs SOURCE_DIR, the folder that holds the layers")
endif()

# The layer of a folder or a header: its folder, or the nearest folder above it, that is one.
function(layer_of path result)
  set(folder "${path}")
  while(folder)
    list(FIND layers "${folder}" found)
    if(found GREATER_EQUAL 0)
      set(${result} "${folder}" PARENT_SCOPE)
      return()
    endif()
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  set(${result} "" PARENT_SCOPE)
endfunction()

set(breaches "")
# A source in a folder that is no layer would be checked by nothing.
file(GLOB_RECURSE all_sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
foreach(source IN LISTS all_sources)
  get_filename_component(folder "${source}" DIRECTORY)
  list(FIND layers "${folder}" is_layer)
  if(is_layer LESS 0)
    string(APPEND breaches "${source} is in no layer's folder\n")
  endif()
endforeach()
foreach(layer IN LISTS layers)
  string(REPLACE "/" "_" layer_list "layer_${layer}")
  file(GLOB sources "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    get_filename_component(file_name "${source}" NAME)
    string(REGEX MATCH "_test\\.cpp$" is_test "${file_name}")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
      get_filename_component(header_folder "${header}" DIRECTORY)
      layer_of("${header_folder}" folder)
      if(folder)
        list(FIND ${layer_list} "${folder}" allowed)
        if(allowed LESS 0)
          string(APPEND breaches "${layer}/${file_name} includes ${header}, of a layer above it\n")
        endif()
      endif()
      if(NOT layer STREQUAL "host" AND NOT is_test AND header MATCHES "^(${platform_headers})$")
        string(APPEND breaches "${layer}/${file_name} includes ${header}, which only host/ may\n")
      endif()
    endforeach()
  endforeach()
endforeach()

if(breaches)
  message(FATAL_ERROR "Includes that break the layers:\n${breaches}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
