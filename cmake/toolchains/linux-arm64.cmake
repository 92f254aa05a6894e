# 64-bit Arm Linux (Raspberry Pi OS 64-bit, Debian arm64) with Debian's cross compiler
# (g++-aarch64-linux-gnu). The programs of the build (the tests) run under qemu-user
# (qemu-aarch64) with the target's C and C++ libraries from Debian's multiarch packages
# (libc6:arm64, libstdc++6:arm64), in the system's own directories: qemu's -L would show the
# cross toolchain's directory to the tests as /, and they read / and /dev.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64)
