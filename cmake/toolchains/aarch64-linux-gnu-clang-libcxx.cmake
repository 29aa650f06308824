# Cross build for 64-bit Arm with clang and libc++ 14, the target's own
# pairing. The compiler is the host's clang aimed at aarch64-linux-gnu (the
# C library, crt files and linker come from Debian's aarch64 cross
# toolchain); libc++, libc++abi and libunwind are Debian's arm64 builds,
# unpacked into a cache folder by scripts/fetch-aarch64-libcxx.sh (run here
# when the folder is missing). Programs run under qemu's user-mode emulator,
# as in aarch64-linux-gnu.cmake.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(RP_CROSS_TARGET aarch64-linux-gnu)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${RP_CROSS_TARGET})
set(CMAKE_CXX_COMPILER_TARGET ${RP_CROSS_TARGET})

if(DEFINED ENV{RP_LIBCXX_AARCH64_ROOT})
  set(RP_LIBCXX_AARCH64_ROOT "$ENV{RP_LIBCXX_AARCH64_ROOT}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(RP_LIBCXX_AARCH64_ROOT "$ENV{XDG_CACHE_HOME}/resourcepool/libcxx-14-arm64")
else()
  set(RP_LIBCXX_AARCH64_ROOT "$ENV{HOME}/.cache/resourcepool/libcxx-14-arm64")
endif()
if(NOT EXISTS "${RP_LIBCXX_AARCH64_ROOT}/.fetched")
  execute_process(
    COMMAND "${CMAKE_CURRENT_LIST_DIR}/../../scripts/fetch-aarch64-libcxx.sh" "${RP_LIBCXX_AARCH64_ROOT}"
    RESULT_VARIABLE _rp_fetch_result OUTPUT_QUIET)
  if(NOT _rp_fetch_result EQUAL 0)
    message(FATAL_ERROR "the arm64 libc++ could not be fetched into ${RP_LIBCXX_AARCH64_ROOT} "
      "(scripts/install-aarch64-deps.sh sets up the arm64 package lists)")
  endif()
endif()
set(RP_LIBCXX_AARCH64_LIB "${RP_LIBCXX_AARCH64_ROOT}/usr/lib/llvm-14/lib")

# libc++ from that folder only: its headers replace the host's own
# (-stdlib++-isystem), and its libraries are found there first.
set(RP_LIBCXX_INCLUDE_DIR "${RP_LIBCXX_AARCH64_ROOT}/usr/lib/llvm-14/include/c++/v1")
set(CMAKE_CXX_FLAGS_INIT "-stdlib++-isystem ${RP_LIBCXX_INCLUDE_DIR}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-stdlib=libc++ -L${RP_LIBCXX_AARCH64_LIB}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-stdlib=libc++ -L${RP_LIBCXX_AARCH64_LIB}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-stdlib=libc++ -L${RP_LIBCXX_AARCH64_LIB}")

set(RP_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${RP_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(RP_QEMU_AARCH64 qemu-aarch64 REQUIRED)
# The C library from the sysroot, beside its loader (see
# aarch64-linux-gnu.cmake), and libc++ from the cache folder.
set(CMAKE_CROSSCOMPILING_EMULATOR
  "${RP_QEMU_AARCH64};-L;${RP_AARCH64_SYSROOT};-E;LD_LIBRARY_PATH=${RP_AARCH64_SYSROOT}/lib:${RP_LIBCXX_AARCH64_LIB}")
