# 32-bit ARM with hardware floating point (Debian armhf: a Raspberry Pi with
# a 32-bit system). See linux-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(kova_cross_triplet arm-linux-gnueabihf)
set(kova_qemu_name arm)
set(KOVA_DEBIAN_ARCHITECTURE armhf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
