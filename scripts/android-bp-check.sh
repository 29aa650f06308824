#!/usr/bin/env bash
# Checks Android.bp on a host: bpfmt finds nothing to reformat, mini-soong
# turns it into a Makefile that builds libresourcepool.so, and that library
# exports exactly what the CMake build exports (the list the exported_symbols
# test checks, and the gcc preset's own library).
#
# mini-soong leaves some properties to the platform's build; they are passed
# here through make variables instead:
#   CXXFLAGS        cpp_std (mini-soong writes -std=c++11)
#   LDFLAGS         version_script; and --no-undefined, because the host
#                   stand-ins provide every import that a device leaves to
#                   the camera process (allow_undefined_symbols)
#   CPPFLAGS        the genrule's BuildConfig.h (generated_headers), and the
#                   header of the bounded functions (securec.h)
#   liblog_INCLUDES, libcutils_INCLUDES
#                   the headers the platform's liblog and libcutils export:
#                   Debian's Android log headers, the properties stand-in's
#                   and the trace stand-in's (Debian's cutils/trace.h)
#   LDLIBS          the host stand-ins for the bounded functions, the
#                   native-handle lookup and the frame holder library
# and libcutils.so in the build folder is a linker script naming the
# properties and trace stand-ins, the two halves of libcutils the library
# uses.
# Usage: scripts/android-bp-check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/install-deps.sh blueprint-tools mini-soong python3

echo "=== bpfmt -d Android.bp"
format_diff=$(bpfmt -d Android.bp)
if [ -n "$format_diff" ]; then
  echo "$format_diff"
  echo "Android.bp is not in bpfmt's format (bpfmt -w Android.bp rewrites it)" >&2
  exit 1
fi

# The stand-ins and the library to compare with come from the gcc preset,
# built with the compiler that mini-soong's Makefile uses.
preset=gcc
cmake_build=$root/build/$preset
[ -f "$cmake_build/CMakeCache.txt" ] || cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)" --target resourcepool \
  rp_host_properties rp_host_bounded rp_host_nativehandle rp_host_frameholder rp_host_trace \
  >/dev/null
host=$cmake_build/platform/host

# mini-soong reads Android.bp from the current folder and writes beside it
# what make builds; a folder of links keeps the source tree clean.
out=$root/build/android-bp
rm -rf "$out"
mkdir -p "$out/generated"
for entry in Android.bp pool clients holder include; do
  ln -s "$root/$entry" "$out/$entry"
done
printf 'INPUT(%s %s)\n' "$host/properties/librp_host_properties.so" \
  "$host/trace/librp_host_trace.so" >"$out/libcutils.so"

# The genrule's own command, as Soong would run it.
/usr/bin/python3 - "$out" <<'PY'
import subprocess, sys
from pathlib import Path
from mini_soong.parser import soong
out = Path(sys.argv[1])
modules = soong.parseString(Path("Android.bp").read_text())
rule = next(m.arguments for m in modules
            if m.name == "genrule" and m.arguments["name"] == "libresourcepool_build_config")
cmd = (rule["cmd"].replace("$(in)", str(Path(rule["srcs"][0]).resolve()))
       .replace("$(out)", str(out / "generated" / rule["out"][0])))
subprocess.run(["sh", "-c", cmd], check=True)
PY

echo "=== mini-soong Android.bp Makefile && make build"
(
  cd "$out"
  mini-soong Android.bp Makefile
  make --no-print-directory build \
    CXXFLAGS="-O2 -std=c++17" \
    LDFLAGS="-Wl,--version-script=$root/pool/resourcepool.map -Wl,--no-undefined -L." \
    CPPFLAGS="-I$out/generated -I$root/platform/host/bounded/include" \
    liblog_INCLUDES="-isystem /usr/include/android" \
    libcutils_INCLUDES="-I$root/platform/host/properties/include -I$host/trace/forward" \
    LDLIBS="-L$host/bounded -L$host/nativehandle -L$host/frameholder -lrp_host_bounded -lrp_host_nativehandle -lrp_host_frameholder -ldl -lpthread"
)
library=$out/libresourcepool.so
test -f "$library"

# The product's fixed locations, from the genrule.
strings "$library" >"$out/strings.txt"
grep -qx "/vendor/lib64/libcamerapostproc.so" "$out/strings.txt"
grep -qx "/vendor/lib64/libcamx_adapt_plat.so" "$out/strings.txt"

echo "=== exported symbols of the Android.bp build"
cmake -DLIBRARY="$library" -DEXPECTED="$root/tests/foundation/exported_symbols.txt" -DNM=nm \
  -P "$root/tests/foundation/check_exports.cmake"
exports() {
  nm -D --defined-only --format=posix "$1" | cut -d' ' -f1 | sort
}
if ! diff <(exports "$cmake_build/pool/libresourcepool.so") <(exports "$library"); then
  echo "the Android.bp build exports other symbols than the CMake build (< CMake, > Android.bp)" >&2
  exit 1
fi
echo "Android.bp: formatted, builds with mini-soong, exports what the CMake build exports"
