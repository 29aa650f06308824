#!/usr/bin/env bash
# Installs the host SDK (preset host-sdk) and builds the three examples out
# of tree against it, once with find_package and once with pkg-config; runs
# each program and checks the JPEG it writes: its size, and a PSNR of at
# least 30 dB per plane against the picture it should show (the input frame
# for jpeg_encode, the scene as the sensor saw it for raw_to_jpeg); and that
# wrong_requests sees each of its wrong requests refused, with the lines
# that say so in its log.
# Usage: scripts/examples.sh [PREFIX]   (default: a new temporary folder)
# The SDK's library has PREFIX compiled in: it loads the reference engine
# from PREFIX/lib/resourcepool/vendor.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${RP_JOBS:-$(nproc)}
prefix=${1:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
[ -n "$prefix" ] || prefix=$scratch/sdk
prefix=$(mkdir -p "$prefix" && cd "$prefix" && pwd)

scripts/install-deps.sh
echo "=== host SDK into $prefix"
cmake --preset host-sdk -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build --preset host-sdk -j "$jobs" >"$scratch/sdk-build.log" || { cat "$scratch/sdk-build.log"; exit 1; }
# The compiled-in vendor directory must not end up somewhere else.
if cmake --install build/host-sdk --prefix "$scratch/elsewhere" >"$scratch/elsewhere.log" 2>&1 ||
  ! grep -q "host SDK loads its engine from" "$scratch/elsewhere.log"; then
  echo "examples: the SDK installed to a prefix it does not load from" >&2
  exit 1
fi

out=build/examples
rm -rf "$out"
mkdir -p "$out/pkgconfig"
c++ -std=c++17 -O2 -Wall -Wextra examples/verify/jpeg_check.cpp -lturbojpeg -o "$out/jpeg_check"

echo "=== examples with find_package"
cmake -S examples -B "$out/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$out/cmake" -j "$jobs" >/dev/null

echo "=== examples with pkg-config"
export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
libdir=$(pkg-config --variable=libdir resourcepool)
# The Android log library, whose level the examples set (android-liblog-dev).
logdir=/usr/lib/$(c++ -print-multiarch)/android
for example in jpeg_encode raw_to_jpeg wrong_requests; do
  # shellcheck disable=SC2046 # pkg-config prints several words
  c++ -std=c++17 -O2 -Wall -Wextra -Iexamples "examples/$example.cpp" \
    $(pkg-config --cflags --libs resourcepool-hostplatform resourcepool-hosttrace) -pthread \
    -Wl,-rpath,"$libdir" -I/usr/include/android -L"$logdir" -llog -Wl,-rpath,"$logdir" \
    -o "$out/pkgconfig/$example"
done

status=0
for build in cmake pkgconfig; do
  for example in jpeg_encode raw_to_jpeg; do
    dir=$scratch/run-$build-$example
    mkdir -p "$dir"
    # Found through the run paths alone; the library's log goes to a file.
    if ! env -u LD_LIBRARY_PATH "$out/$build/$example" "$dir" >"$dir/log.txt" 2>&1; then
      echo "examples: $build/$example failed; its log:" >&2
      cat "$dir/log.txt" >&2
      status=1
      continue
    fi
    case $example in
      jpeg_encode) reference=(--nv12 "$dir/jpeg_encode_input_640x480.nv12") ;;
      raw_to_jpeg) reference=(--ppm "$dir/raw_to_jpeg_scene_640x480.ppm") ;;
    esac
    "$out/jpeg_check" "$dir/${example}_640x480.jpg" 640 480 "${reference[@]}" 30 || status=1
    # raw_to_jpeg traces its run through resourcepool::hosttrace (or
    # resourcepool-hosttrace): the library's RAW to JPEG request is in it.
    if [ "$example" = raw_to_jpeg ] && ! grep -q 'Raw2JpegClient::Process' "$dir/raw_to_jpeg_640x480.trace.json"; then
      echo "examples: $build/raw_to_jpeg wrote no trace" >&2
      status=1
    fi
  done
done
# The wrong requests: each refused as the program expects (its exit status),
# and the lines a caller has to go by: the reference engine's line saying
# why, and the library's line with the engine's status (none for the
# asynchronous request, whose failure comes after Process returned). The
# program shows only warnings and errors.
for build in cmake pkgconfig; do
  dir=$scratch/run-$build-wrong_requests
  mkdir -p "$dir"
  if ! env -u LD_LIBRARY_PATH "$out/$build/wrong_requests" >"$dir/out.txt" 2>"$dir/log.txt"; then
    echo "examples: $build/wrong_requests did not see what it expects:" >&2
    cat "$dir/out.txt" "$dir/log.txt" >&2
    status=1
    continue
  fi
  for line in \
    'refengine E .* IPE reprocess frame [0-9]+: output 0 is 640x480 NV21 at stride 640 and needs 460800 bytes; its buffer holds 1000$' \
    'ipereproc E .* Process: the engine failed the request \(engine status 3\)$' \
    "refengine E .* RAW to JPEG frame 7: the JPEG takes [0-9]+ bytes; output 0's buffer holds 500; its completion still runs once$" \
    "refengine E .* JPEG encode frame 1: the JPEG takes [0-9]+ bytes; output 0's buffer holds 500$" \
    'JpegEncoderClient4RVT E .* JpegEncode: the engine failed the request \(engine status 4\)$'; do
    if ! grep -qE "$line" "$dir/log.txt"; then
      echo "examples: $build/wrong_requests logged no line matching: $line" >&2
      cat "$dir/log.txt" >&2
      status=1
    fi
  done
  if grep -qE ' [DI] ' "$dir/log.txt"; then
    echo "examples: $build/wrong_requests shows info or debug lines:" >&2
    cat "$dir/log.txt" >&2
    status=1
  fi
  echo "examples: $build/wrong_requests: each wrong request refused as expected"
done
[ $status -eq 0 ] && echo "=== examples: ok"
exit $status
