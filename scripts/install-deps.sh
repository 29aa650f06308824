#!/usr/bin/env bash
# Installs the Debian packages the build, the tests, the demo and lint
# need; does nothing when they are all there.
# Usage: scripts/install-deps.sh [--aarch64] [--browser] [--docs] [package...]
#   --aarch64 also installs the 64-bit Arm cross build and qemu
#   (install-aarch64-deps.sh).
#   --browser also installs headless Chromium, its WebDriver and Python's
#   Selenium bindings, which the demo's report check drives
#   (scripts/report-check.py).
#   --docs    also installs Doxygen, for the API reference (scripts/docs.sh).
set -euo pipefail

browser=0
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --aarch64) "$(dirname "$0")/install-aarch64-deps.sh" ;;
    --browser) browser=1 ;;
    --docs) extra+=(doxygen) ;;
    *) break ;;
  esac
  shift
done

packages=(
  cmake make g++ clang libc++-dev libc++abi-dev libclang-rt-14-dev
  android-liblog-dev android-libcutils-dev googletest libbenchmark-dev
  libturbojpeg0-dev libyuv-dev
)
# Static analysis (scripts/lint.sh) and the format check.
packages+=(clang-tidy cppcheck clang-format-14)
# The examples built against the installed package (scripts/examples.sh).
packages+=(pkg-config)
if [ "$browser" -eq 1 ]; then
  packages+=(chromium chromium-driver python3-selenium python3-pil)
fi
packages+=("${extra[@]}" "$@")

# Installed for this machine's architecture (or for all): the arm64 build of
# a multiarch package (install-aarch64-deps.sh) does not count.
native=$(dpkg --print-architecture)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status} ${Architecture}\n' "$p" 2>/dev/null |
    grep -qE "ok installed ($native|all)$" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
