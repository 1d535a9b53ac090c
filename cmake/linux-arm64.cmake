# 64-bit ARM (Debian arm64: a Raspberry Pi 3, 4 or 5 with a 64-bit system).
# See linux-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(kova_cross_triplet aarch64-linux-gnu)
set(kova_qemu_name aarch64)
set(KOVA_DEBIAN_ARCHITECTURE arm64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
