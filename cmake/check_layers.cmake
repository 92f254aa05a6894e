# The layers' include rule, checked at every build: a file in a layer's folder includes headers
# of that folder and of the folders below it only, and no folder but host/ includes a platform
# header. Run as `cmake -DSOURCE_DIR=... -DSTAMP=... -P check_layers.cmake`; any breach stops
# the build with one line per include.
#
# From the top down; each folder may include what its list names (and itself).
set(layer_run       run reset bulletins inputs files host base)
set(layer_bulletins bulletins inputs files host base)
set(layer_reset     reset files host base)
set(layer_inputs    inputs files host base)
set(layer_files     files host base)
set(layer_host      host base)
set(layer_base      base)
set(layers run bulletins reset inputs files host base)
# Headers of one operating system: only the host seam sees them (its tests too, and the tests
# of the folders above where they build real fixtures: those are not checked for this).
set(platform_headers "windows\\.h|unistd\\.h|fcntl\\.h|sys/[a-z_]+\\.h|dirent\\.h|pwd\\.h|grp\\.h|io\\.h")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "check_layers.cmake needs SOURCE_DIR, the folder that holds the layers")
endif()

set(breaches "")
foreach(layer IN LISTS layers)
  file(GLOB sources "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    get_filename_component(file_name "${source}" NAME)
    string(REGEX MATCH "_test\\.cpp$" is_test "${file_name}")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
      string(REGEX MATCH "^([a-z_]+)/" prefix "${header}")
      if(prefix)
        string(REGEX REPLACE "/$" "" folder "${prefix}")
        list(FIND layers "${folder}" is_layer)
        list(FIND layer_${layer} "${folder}" allowed)
        if(is_layer GREATER_EQUAL 0 AND allowed LESS 0)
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
