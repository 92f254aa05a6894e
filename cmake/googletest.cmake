# GoogleTest and GoogleMock as the targets GTest::gtest, GTest::gtest_main and GTest::gmock.
# A native build uses Debian's built libraries (libgtest-dev, libgmock-dev); a cross build
# compiles them from Debian's sources (googletest, in /usr/src/googletest) with the cross
# compiler, since the build machine's libraries are of the wrong architecture.
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

set(TALMOR_GOOGLETEST_SOURCE /usr/src/googletest
    CACHE PATH "GoogleTest's sources, built for a cross build (Debian: googletest)")
if(NOT EXISTS "${TALMOR_GOOGLETEST_SOURCE}/CMakeLists.txt")
  message(FATAL_ERROR "A cross build with tests compiles GoogleTest from its sources, which are "
                      "not in ${TALMOR_GOOGLETEST_SOURCE}: install Debian's googletest, set "
                      "TALMOR_GOOGLETEST_SOURCE, or configure with -DTALMOR_TESTS=OFF.")
endif()

set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
# Its headers are system headers to the tests; this project's warnings are on the targets that
# link talmor_warnings, which GoogleTest's do not.
add_subdirectory("${TALMOR_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest"
                 EXCLUDE_FROM_ALL SYSTEM)

# Newer GoogleTest sources make these names themselves.
foreach(talmor_gtest_library gtest gtest_main gmock)
  if(NOT TARGET GTest::${talmor_gtest_library})
    add_library(GTest::${talmor_gtest_library} ALIAS ${talmor_gtest_library})
  endif()
endforeach()
