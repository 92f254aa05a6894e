# What the tests need of the machine they run on, as the generated header test_machine.h gives
# it to them:
# - TALMOR_FAKETIME_LIBRARY: libfaketime of the target architecture (Debian's multiarch
#   directory), preloaded into the built program to date it;
# - TALMOR_PROGRAM_LAUNCHER: the command that starts a program of the target architecture, in
#   front of the program's path (the emulator of a cross build, qemu-user; empty natively);
# - TALMOR_PRELOAD_SETTING: the environment entry, up to the library's path, that preloads a
#   library into the started program (through qemu-user's QEMU_SET_ENV under the emulator, so
#   that the emulator itself does not load it);
# - TALMOR_CHROMIUM: the browser that loads the web page (empty when the test is not listed).
# A test that cannot apply to the target is not listed (TALMOR_TEST_FILTER): the tests that date
# the built program when this target's libfaketime cannot date it (the DatedBinaryTest and
# DatedConcurrency suites), the tests that mount a file system (SmallDisk) when the build
# is not made by root, and the test that remounts a btrfs image (Remount) unless the build is
# made by root, natively, where mkfs.btrfs is found, and the test that loads the web page in a
# browser (Browser) unless chromium is found, natively.
set(talmor_launcher "")
set(talmor_preload "LD_PRELOAD=")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 talmor_emulator)
  find_program(talmor_emulator_path "${talmor_emulator}" REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(talmor_launcher "\"${talmor_emulator_path}\"")
  list(LENGTH CMAKE_CROSSCOMPILING_EMULATOR talmor_emulator_words)
  if(talmor_emulator_words GREATER 1)
    list(SUBLIST CMAKE_CROSSCOMPILING_EMULATOR 1 -1 talmor_emulator_arguments)
    foreach(argument IN LISTS talmor_emulator_arguments)
      string(APPEND talmor_launcher ", \"${argument}\"")
    endforeach()
  endif()
  if(talmor_emulator MATCHES "qemu-[^/]*$")
    set(talmor_preload "QEMU_SET_ENV=LD_PRELOAD=")
  endif()
endif()

set(talmor_test_filters "")
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # No libfaketime: the tests that date the built program are not listed.
  set(TALMOR_FAKETIME_LIBRARY "")
  set(TALMOR_FAKETIME_DATES OFF)
  list(APPEND talmor_test_filters "DatedBinaryTest.*" "DatedConcurrency.*")
else()
  find_file(TALMOR_FAKETIME_LIBRARY libfaketime.so.1
    PATHS "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/faketime" /usr/lib/faketime
          /usr/local/lib/faketime
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH
    DOC "libfaketime of the target architecture, which the tests preload to date the program")
  if(NOT TALMOR_FAKETIME_LIBRARY)
    message(FATAL_ERROR
      "The tests date the built program with libfaketime, which is not installed for "
      "${CMAKE_LIBRARY_ARCHITECTURE}: apt-get install libfaketime (libfaketime:ARCH for a cross "
      "build), or set TALMOR_FAKETIME_LIBRARY, or build the program alone with -DTALMOR_TESTS=OFF.")
  endif()
  # With a 64-bit time_t on a 32-bit target the C library's time() is __time64, which only a
  # libfaketime made for it intercepts (bookworm's armhf one does not).
  set(TALMOR_FAKETIME_DATES ON)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    execute_process(COMMAND "${CMAKE_NM}" -D --defined-only "${TALMOR_FAKETIME_LIBRARY}"
                    OUTPUT_VARIABLE talmor_faketime_symbols RESULT_VARIABLE talmor_nm_failed)
    if(talmor_nm_failed OR NOT talmor_faketime_symbols MATCHES "[ \t]__time64\n")
      set(TALMOR_FAKETIME_DATES OFF)
      list(APPEND talmor_test_filters "DatedBinaryTest.*" "DatedConcurrency.*")
      message(STATUS "libfaketime does not intercept __time64: the tests that date the built "
                     "program are not listed; the in-process tests date the runs")
    endif()
  endif()
endif()

execute_process(COMMAND id -u OUTPUT_VARIABLE talmor_user OUTPUT_STRIP_TRAILING_WHITESPACE)
if(talmor_user STREQUAL "0")
  set(talmor_root ON)
else()
  set(talmor_root OFF)
endif()
option(TALMOR_ROOT_TESTS "List the tests that mount a file system (they need root)" ${talmor_root})
if(NOT TALMOR_ROOT_TESTS)
  list(APPEND talmor_test_filters "SmallDisk.*")
endif()
# The remount test makes btrfs images and mounts them on loop devices with the host's own tools,
# which a cross build's tests, run under an emulator, cannot do.
find_program(TALMOR_MKFS_BTRFS mkfs.btrfs PATHS /usr/sbin /sbin NO_CMAKE_FIND_ROOT_PATH
             DOC "mkfs.btrfs (btrfs-progs), which the remount test needs")
if(NOT TALMOR_ROOT_TESTS OR NOT TALMOR_MKFS_BTRFS OR CMAKE_CROSSCOMPILING)
  list(APPEND talmor_test_filters "Remount.*")
endif()
# The browser test loads the page in headless Chromium (Debian's chromium), which runs on the
# build machine itself, not under a cross build's emulator.
find_program(TALMOR_CHROMIUM chromium PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH
             DOC "chromium, which the test of the web page in a browser needs")
set(talmor_chromium "")
if(TALMOR_CHROMIUM AND NOT CMAKE_CROSSCOMPILING)
  set(talmor_chromium "${TALMOR_CHROMIUM}")
else()
  list(APPEND talmor_test_filters "Browser.*")
endif()
set(TALMOR_TEST_FILTER "")
if(talmor_test_filters)
  list(JOIN talmor_test_filters ":" TALMOR_TEST_FILTER)
  set(TALMOR_TEST_FILTER "-${TALMOR_TEST_FILTER}")
endif()

file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/test_machine/test_machine.h" CONTENT [=[
// Generated by cmake/test_machine.cmake: what the tests need of the machine they run on.
#pragma once

#define TALMOR_FAKETIME_LIBRARY "@TALMOR_FAKETIME_LIBRARY@"
#define TALMOR_PROGRAM_LAUNCHER {@talmor_launcher@}
#define TALMOR_PRELOAD_SETTING "@talmor_preload@"
#define TALMOR_CHROMIUM "@talmor_chromium@"
]=] @ONLY)
