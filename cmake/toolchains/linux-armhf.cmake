# 32-bit Arm Linux with hardware floating point (Raspberry Pi OS 32-bit, Debian armhf) with
# Debian's cross compiler (g++-arm-linux-gnueabihf). The programs of the build (the tests) run
# under qemu-user (qemu-arm) with the target's C and C++ libraries from Debian's multiarch
# packages (libc6:armhf, libstdc++6:armhf), in the system's own directories: qemu's -L would
# show the cross toolchain's directory to the tests as /, and they read / and /dev.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm)
