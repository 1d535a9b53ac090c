# IBM Z (Debian s390x): 64-bit and big-endian, the other byte order from the
# rest. See linux-cross.cmake.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(kova_cross_triplet s390x-linux-gnu)
set(kova_qemu_name s390x)
set(KOVA_DEBIAN_ARCHITECTURE s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
