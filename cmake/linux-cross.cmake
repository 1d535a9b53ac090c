# Cross-compiling kova and advert for another Linux machine with Debian's
# cross compilers (g++-TRIPLET). Included by the toolchain file of each
# architecture, which sets kova_cross_triplet, kova_qemu_name and the
# Debian architecture first; scripts/build_cross.sh uses them:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-arm64.cmake
# The programs are linked as on the build machine (static, needing no shared
# library); the tests and tools use the target's shared libraries from
# /usr/TRIPLET, which qemu-user is told of with -L.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${kova_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${kova_cross_triplet}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${kova_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the target's executables through qemu-user.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${kova_qemu_name} -L /usr/${kova_cross_triplet})
