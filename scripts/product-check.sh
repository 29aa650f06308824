#!/usr/bin/env bash
# Checks the product build as a user's machine sees it:
#  - it configures and builds with TurboJPEG, libyuv, GoogleTest and Google
#    Benchmark out of reach (their directories hidden from CMake's find
#    calls; the same hiding makes the host SDK's configure fail, which shows
#    that it works);
#  - its install holds the library, the host stand-ins it links, the public
#    headers and the package files, and nothing else; the library loads
#    from the target's vendor directory, with run path $ORIGIN plus the
#    Android log library's directory;
#  - a plain compiler line builds and runs a caller against the install;
#  - a test build configured again with BUILD_TESTING=OFF, and a parent
#    project that adds the tree with add_subdirectory (BUILD_TESTING on),
#    get the product library, not the test variant.
# Usage: scripts/product-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${RP_JOBS:-$(nproc)}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
  echo "product-check: $*" >&2
  exit 1
}

# Every directory that holds a header, library or package file of the
# packages the library must not need.
mapfile -t hidden < <(find /usr/include /usr/local/include /usr/lib /usr/local/lib /usr/share/cmake* \
  -maxdepth 3 \( -name turbojpeg.h -o -name libyuv.h -o -name 'libturbojpeg.*' -o -name 'libyuv.*' \
  -o -name 'libgtest*' -o -name 'libbenchmark*' -o -name 'libjpeg-turbo*' -o -name GTest \
  -o -name benchmark \) -printf '%h\n' 2>/dev/null | sort -u)
ignore=$(IFS=';'; echo "${hidden[*]}")
blind=(
  "-DCMAKE_IGNORE_PATH=$ignore"
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_libjpeg-turbo=ON
)

echo "=== product build with ${#hidden[@]} package directories hidden"
if cmake -S . -B "$work/sdk-blind" -DBUILD_TESTING=OFF -DRP_HOST_SDK=ON "${blind[@]}" \
  >"$work/sdk-blind.log" 2>&1; then
  fail "the hidden directories did not hide TurboJPEG and libyuv (the host SDK configured)"
fi
grep -q "needs TurboJPEG" "$work/sdk-blind.log" || { cat "$work/sdk-blind.log"; fail "unexpected failure"; }
build=build/product-check
rm -rf "$build"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF "${blind[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
if grep -E '^(TURBOJPEG|LIBYUV|GTest|benchmark|libjpeg-turbo)[A-Za-z_]*:' "$build/CMakeCache.txt"; then
  fail "the product build looked for a package it does not need"
fi

echo "=== product install"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
(cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort) >"$work/installed.txt"
{
  for lib in resourcepool rp_host_properties rp_host_bounded rp_host_nativehandle rp_host_frameholder \
    rp_host_trace; do
    echo "lib/lib$lib.so"
  done
  (cd include && find resourcepool -type f | sed 's|^|include/|')
  echo include/hostplatform/HostBuffers.h
  echo include/hostplatform/HostTrace.h
  echo lib/cmake/resourcepool/resourcepoolConfig.cmake
  echo lib/cmake/resourcepool/resourcepoolConfigVersion.cmake
  echo lib/cmake/resourcepool/resourcepoolTargets.cmake
  echo lib/cmake/resourcepool/resourcepoolTargets-relwithdebinfo.cmake
  echo lib/pkgconfig/resourcepool.pc
  echo lib/pkgconfig/resourcepool-hostplatform.pc
  echo lib/pkgconfig/resourcepool-hosttrace.pc
} | sort >"$work/expected.txt"
diff -u "$work/expected.txt" "$work/installed.txt" || fail "the install holds other files than the product's"

library=$prefix/lib/libresourcepool.so
# Through a file: grep -q stops reading at the first match, and under
# pipefail the SIGPIPE that strings then gets would fail the run.
strings "$library" >"$work/strings.txt"
grep -qx "/vendor/lib64/libcamerapostproc.so" "$work/strings.txt" || fail "engine path"
grep -qx "/vendor/lib64/libcamx_adapt_plat.so" "$work/strings.txt" || fail "adaptation library path"
readelf -d "$library" >"$work/dynamic.txt"
liblog_dir=$(sed -n 's/^ANDROID_LOG_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$liblog_dir" ] || liblog_dir=$(dirname "$(sed -n 's/^ANDROID_LOG_LIBRARY:[A-Z]*=//p' "$build/CMakeCache.txt")")
grep -qF "Library runpath: [\$ORIGIN:$liblog_dir]" "$work/dynamic.txt" || {
  grep -E 'RPATH|RUNPATH' "$work/dynamic.txt"; fail "run path is not \$ORIGIN:$liblog_dir"; }
if grep -E 'NEEDED.*(turbojpeg|yuv|gtest|benchmark)' "$work/dynamic.txt"; then
  fail "the library needs a package it should not"
fi

echo "=== find_package against the install: version and imported targets"
for version in 1.0 2; do
  mkdir -p "$work/find-$version"
  cat >"$work/find-$version/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(find_check LANGUAGES CXX)
find_package(resourcepool $version REQUIRED)
get_target_property(includes resourcepool::resourcepool INTERFACE_INCLUDE_DIRECTORIES)
if(NOT includes STREQUAL "$prefix/include" OR NOT TARGET resourcepool::hostplatform)
  message(FATAL_ERROR "resourcepool::resourcepool includes \${includes}")
endif()
foreach(target resourcepool::hosttrace resourcepool::log)
  if(NOT TARGET \${target})
    message(FATAL_ERROR "the package offers no \${target}")
  endif()
endforeach()
get_target_property(log_includes resourcepool::log INTERFACE_INCLUDE_DIRECTORIES)
if(NOT EXISTS "\${log_includes}/android/log.h")
  message(FATAL_ERROR "resourcepool::log does not reach android/log.h (\${log_includes})")
endif()
CMAKE
  if cmake -S "$work/find-$version" -B "$work/find-$version/build" -DCMAKE_PREFIX_PATH="$prefix" \
    >"$work/find-$version.log" 2>&1; then found=yes; else found=no; fi
  case "$version:$found" in
    1.0:yes | 2:no) ;;
    *) cat "$work/find-$version.log"; fail "find_package(resourcepool $version): found=$found" ;;
  esac
done

echo "=== a caller built with a plain compiler line"
c++ -std=c++17 -I"$prefix/include" examples/subproject/parent_caller.cpp \
  -L"$prefix/lib" -lresourcepool -Wl,-rpath,"$prefix/lib" -o "$work/caller"
env -u LD_LIBRARY_PATH "$work/caller" | grep -q "pool at 0x" || fail "the caller did not run"

echo "=== a test build configured again as the product"
switched=$work/switched
cmake -S . -B "$switched" -DBUILD_TESTING=ON >/dev/null
grep -q "\"$switched/vendor/lib64/libcamerapostproc.so\"" "$switched/pool/generated/BuildConfig.h" ||
  fail "the test build does not load the stand-ins of its tree"
cmake -S . -B "$switched" -DBUILD_TESTING=OFF >/dev/null
grep -q '"/vendor/lib64/libcamerapostproc.so"' "$switched/pool/generated/BuildConfig.h" ||
  fail "switching the tests off left the test vendor directory in the product library"

echo "=== as a subproject of a parent with BUILD_TESTING on"
cmake -S examples/subproject -B "$work/parent" -DRESOURCEPOOL_SOURCE_DIR="$root" >/dev/null
cmake --build "$work/parent" -j "$jobs" | grep "loads from /vendor/lib64"
echo "=== product-check: ok"
