# What the 64-bit Arm cross builds share: the target, the cross toolchain's
# sysroot, and qemu's user-mode emulator for the programs they build (tests,
# test discovery), so that ctest works on the host as it does natively.
# A toolchain file sets its compilers, and RP_AARCH64_EXTRA_LIBRARY_PATH for
# further folders the emulated programs load libraries from, then includes
# this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# The cross toolchain's own sysroot; the arm64 platform libraries
# (android-liblog-dev:arm64) come from the multiarch directories.
set(RP_AARCH64_SYSROOT /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH ${RP_AARCH64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(RP_QEMU_AARCH64 qemu-aarch64 REQUIRED)
# The C library must come from the sysroot, beside its loader: the multiarch
# arm64 libraries pull in a libc6:arm64 of another Debian point release in
# /lib/aarch64-linux-gnu, and that libc with the sysroot's loader hangs at
# the first thread.
set(_rp_run_library_path "${RP_AARCH64_SYSROOT}/lib")
foreach(dir IN LISTS RP_AARCH64_EXTRA_LIBRARY_PATH)
  string(APPEND _rp_run_library_path ":${dir}")
endforeach()
set(CMAKE_CROSSCOMPILING_EMULATOR
  "${RP_QEMU_AARCH64};-L;${RP_AARCH64_SYSROOT};-E;LD_LIBRARY_PATH=${_rp_run_library_path}")
