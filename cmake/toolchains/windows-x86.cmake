# 32-bit Windows (i686), for 32- and 64-bit Windows by Debian's mingw-w64 cross compiler.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TALMOR_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
