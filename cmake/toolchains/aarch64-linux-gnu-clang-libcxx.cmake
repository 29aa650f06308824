# Cross build for 64-bit Arm with clang and libc++ 14, the target's own
# pairing. The compiler is the host's clang aimed at aarch64-linux-gnu (the
# C library, crt files and linker come from Debian's aarch64 cross
# toolchain); libc++, libc++abi and libunwind are Debian's arm64 builds,
# unpacked into a cache folder by scripts/fetch-aarch64-libcxx.sh (run here
# when the folder is missing). Programs run under qemu
# (aarch64-linux-gnu-common.cmake).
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

# libc++ beside the sysroot's C library when the programs run.
set(RP_AARCH64_EXTRA_LIBRARY_PATH "${RP_LIBCXX_AARCH64_LIB}")
include(${CMAKE_CURRENT_LIST_DIR}/aarch64-linux-gnu-common.cmake)
