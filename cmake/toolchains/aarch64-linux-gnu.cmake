# Cross build for 64-bit Arm with Debian's aarch64-linux-gnu toolchain; the
# programs it builds run under qemu (aarch64-linux-gnu-common.cmake).
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu-common.cmake)
