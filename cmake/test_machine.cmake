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
# A test that cannot apply to the machine is not listed (TALMOR_TEST_FILTER); no test skips
# itself at run time. What a test needs is in the name of its suite, which may name more than
# one need (DatedBinaryWithBirthTimes):
# - Dated... (at its start): the built program dated by libfaketime, listed where this
#   target's libfaketime can date it;
# - AsRoot: root, with the right to give files to another user and to switch to that user
#   (a run as root does both);
# - WithBirthTimes: files with a birth time in the tests' scratch directory ($TMPDIR, else
#   /tmp, as configure sees it);
# - WithSetUserId: a set-user-ID program of root's that the tests make in their scratch
#   directory runs with root's rights: root and other users, natively (a cross build's
#   emulator starts such a program with its own rights);
# - OnATerminal: a pseudo-terminal;
# - SmallDisk: root with the right to mount a tmpfs;
# - Remount: root, mkfs.btrfs and a loop mount that works, natively;
# - Browser: chromium, natively.
# Root, other users, birth times, a terminal and a tmpfs mount are tried here, on this machine,
# by a probe built for the target and run as the tests will run (under the emulator of a cross
# build), as the user who configures: a build that another user tests is configured again by
# that user. A cross build without an emulator lists none of them. The loop mount is tried with
# the host's own tools; chromium is only looked for. A listed test that finds its need missing
# at run time fails at once and says which. Configure names each suite it leaves out, with what
# would list it (talmor_left_out).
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
set(talmor_left_out "")
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
  # No libfaketime: the tests that date the built program are not listed.
  set(TALMOR_FAKETIME_LIBRARY "")
  set(TALMOR_FAKETIME_DATES OFF)
  list(APPEND talmor_test_filters "Dated*")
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
      list(APPEND talmor_test_filters "Dated*")
      list(APPEND talmor_left_out "Dated* (a libfaketime that intercepts __time64)")
      message(STATUS "libfaketime does not intercept __time64: the tests that date the built "
                     "program are not listed; the in-process tests date the runs")
    endif()
  endif()
endif()

# The probe: its words (see test_machine_probe.cpp) say what it found.
set(talmor_scratch "$ENV{TMPDIR}")
if(talmor_scratch STREQUAL "")
  set(talmor_scratch /tmp)
endif()
set(talmor_machine "")
if(NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR)
  try_run(talmor_probe_ran talmor_probe_built "${CMAKE_BINARY_DIR}/test_machine/probe"
          "${CMAKE_SOURCE_DIR}/cmake/test_machine_probe.cpp"
          CMAKE_FLAGS -DCMAKE_CXX_STANDARD=20 -DCMAKE_CXX_STANDARD_REQUIRED=ON
          COMPILE_OUTPUT_VARIABLE talmor_probe_compiled
          RUN_OUTPUT_VARIABLE talmor_probe_words
          ARGS "${talmor_scratch}")
  if(NOT talmor_probe_built)
    message(FATAL_ERROR "cmake/test_machine_probe.cpp does not build:\n${talmor_probe_compiled}")
  endif()
  if(talmor_probe_ran EQUAL 0)
    string(REGEX MATCHALL "[a-z]+" talmor_machine "${talmor_probe_words}")
  endif()
endif()
foreach(need root accounts birth terminal mount)
  if(need IN_LIST talmor_machine)
    set(talmor_has_${need} ON)
  else()
    set(talmor_has_${need} OFF)
  endif()
endforeach()
if(NOT talmor_has_root OR NOT talmor_has_accounts)
  list(APPEND talmor_test_filters "*AsRoot*.*")
  list(APPEND talmor_left_out "*AsRoot* (root, which may give files to another user)")
endif()
if(NOT talmor_has_root OR NOT talmor_has_accounts OR CMAKE_CROSSCOMPILING)
  list(APPEND talmor_test_filters "*WithSetUserId*.*")
endif()
if(NOT talmor_has_birth)
  list(APPEND talmor_test_filters "*WithBirthTimes*.*")
  list(APPEND talmor_left_out
       "*WithBirthTimes* (birth times in the file system of ${talmor_scratch}, or a TMPDIR "
       "that keeps them)")
endif()
if(NOT talmor_has_terminal)
  list(APPEND talmor_test_filters "*OnATerminal*.*")
  list(APPEND talmor_left_out "*OnATerminal* (a pseudo-terminal: /dev/pts)")
endif()
if(NOT talmor_has_mount)
  list(APPEND talmor_test_filters "SmallDisk.*")
  list(APPEND talmor_left_out "SmallDisk (root that may mount a tmpfs)")
endif()
# The remount test makes btrfs images and mounts them on loop devices with the host's own tools,
# which a cross build's tests, run under an emulator, cannot do: tried here on a small image.
find_program(TALMOR_MKFS_BTRFS mkfs.btrfs PATHS /usr/sbin /sbin NO_CMAKE_FIND_ROOT_PATH
             DOC "mkfs.btrfs (btrfs-progs), which the remount test needs")
set(talmor_has_loop OFF)
if(talmor_has_mount AND TALMOR_MKFS_BTRFS AND NOT CMAKE_CROSSCOMPILING)
  string(RANDOM LENGTH 8 talmor_loop_name)
  set(talmor_loop "${talmor_scratch}/talmor-probe-${talmor_loop_name}")
  file(MAKE_DIRECTORY "${talmor_loop}/mnt")
  execute_process(COMMAND truncate -s 256M "${talmor_loop}/image"
                  RESULT_VARIABLE talmor_loop_failed
                  OUTPUT_QUIET ERROR_QUIET)
  if(NOT talmor_loop_failed)
    execute_process(COMMAND "${TALMOR_MKFS_BTRFS}" -q -f "${talmor_loop}/image"
                    RESULT_VARIABLE talmor_loop_failed OUTPUT_QUIET ERROR_QUIET)
  endif()
  if(NOT talmor_loop_failed)
    # A loop device that mount attaches itself is detached at the unmount.
    execute_process(COMMAND mount -o loop -t btrfs "${talmor_loop}/image" "${talmor_loop}/mnt"
                    RESULT_VARIABLE talmor_loop_failed OUTPUT_QUIET ERROR_QUIET)
    if(NOT talmor_loop_failed)
      set(talmor_has_loop ON)
      execute_process(COMMAND umount "${talmor_loop}/mnt" OUTPUT_QUIET ERROR_QUIET)
    endif()
  endif()
  file(REMOVE_RECURSE "${talmor_loop}")
endif()
if(NOT talmor_has_loop)
  list(APPEND talmor_test_filters "Remount.*")
  if(CMAKE_CROSSCOMPILING)
    list(APPEND talmor_left_out "Remount (a native build)")
  else()
    list(APPEND talmor_left_out "Remount (root, a loop mount and mkfs.btrfs: btrfs-progs)")
  endif()
endif()
# The browser test loads the page in headless Chromium (Debian's chromium), which runs on the
# build machine itself, not under a cross build's emulator. It is listed when the browser loads
# a page here, for the user who configures, as the test starts it: an ordinary user's browser
# needs its sandbox (chromium-sandbox, which chromium only recommends); root's runs without.
find_program(TALMOR_CHROMIUM chromium PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH
             DOC "chromium, which the test of the web page in a browser needs")
set(talmor_chromium "")
set(talmor_browser_missing "chromium: apt-get install chromium chromium-sandbox")
if(CMAKE_CROSSCOMPILING)
  set(talmor_browser_missing "a native build")
elseif(TALMOR_CHROMIUM)
  set(talmor_browser_profile "${CMAKE_BINARY_DIR}/test_machine/browser-profile")
  file(REMOVE_RECURSE "${talmor_browser_profile}")
  file(MAKE_DIRECTORY "${talmor_browser_profile}")
  set(talmor_browser_arguments --headless --disable-gpu --no-first-run
      --disable-background-networking --disable-component-update --disable-sync
      "--user-data-dir=${talmor_browser_profile}")
  if(talmor_has_root)
    list(APPEND talmor_browser_arguments --no-sandbox)  # its sandbox refuses root
  endif()
  execute_process(COMMAND env "HOME=${talmor_browser_profile}"
                          "XDG_CONFIG_HOME=${talmor_browser_profile}"
                          "XDG_CACHE_HOME=${talmor_browser_profile}"
                          "${TALMOR_CHROMIUM}" ${talmor_browser_arguments}
                          --dump-dom "data:text/html,<p>talmor</p>"
                  RESULT_VARIABLE talmor_browser_failed OUTPUT_VARIABLE talmor_browser_page
                  ERROR_QUIET INPUT_FILE /dev/null TIMEOUT 120)
  file(REMOVE_RECURSE "${talmor_browser_profile}")
  if(NOT talmor_browser_failed AND talmor_browser_page MATCHES "<p>talmor</p>")
    set(talmor_chromium "${TALMOR_CHROMIUM}")
  elseif(talmor_has_root)
    set(talmor_browser_missing "${TALMOR_CHROMIUM} that loads a page headless")
  else()
    set(talmor_browser_missing "${TALMOR_CHROMIUM} that loads a page headless with its "
                               "sandbox: apt-get install chromium-sandbox")
  endif()
endif()
if(talmor_chromium STREQUAL "")
  list(APPEND talmor_test_filters "Browser.*")
  string(JOIN "" talmor_browser_missing ${talmor_browser_missing})
  list(APPEND talmor_left_out "Browser (${talmor_browser_missing})")
endif()
set(talmor_found "")
foreach(need root accounts birth terminal mount loop)
  if(talmor_has_${need})
    list(APPEND talmor_found ${need})
  endif()
endforeach()
list(JOIN talmor_found ", " talmor_found)
message(STATUS "The tests' machine offers: ${talmor_found} (scratch directory ${talmor_scratch})")
if(talmor_left_out)
  list(JOIN talmor_left_out "; " talmor_left_out_shown)
  message(STATUS "Not listed, for want of what each names: ${talmor_left_out_shown}")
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
