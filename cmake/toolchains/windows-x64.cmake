# 64-bit Windows (x86_64) by Debian's mingw-w64 cross compiler.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TALMOR_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
