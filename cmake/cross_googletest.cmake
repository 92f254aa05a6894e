# GoogleTest and GoogleMock for a cross build, compiled from Debian's sources (the googletest
# package, /usr/src/googletest) by the cross compiler, since the host's libgtest cannot link
# into a program for another machine. Gives the targets that find_package(GTest) gives a
# native build: GTest::gtest, GTest::gtest_main, GTest::gmock and GTest::gmock_main.
set(TALMOR_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH
    "GoogleTest's sources, for builds whose compiler cannot use the host's libgtest")
if(NOT EXISTS "${TALMOR_GOOGLETEST_SOURCES}/CMakeLists.txt")
  message(FATAL_ERROR "A cross build needs GoogleTest's sources in ${TALMOR_GOOGLETEST_SOURCES}"
                      " (apt-get install googletest), or TALMOR_TESTS=OFF")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory("${TALMOR_GOOGLETEST_SOURCES}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
foreach(library gtest gtest_main gmock gmock_main)
  if(NOT TARGET GTest::${library})
    add_library(GTest::${library} ALIAS ${library})
  endif()
  # It is built with its own warning options, not the program's.
  set_property(TARGET ${library} PROPERTY COMPILE_OPTIONS "")
  # Its headers are system headers to the tests, so that our warnings do not look into them.
  get_target_property(directories ${library} INTERFACE_INCLUDE_DIRECTORIES)
  set_target_properties(${library} PROPERTIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${directories}")
endforeach()
