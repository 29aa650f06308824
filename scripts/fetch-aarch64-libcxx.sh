#!/usr/bin/env bash
# Fetches the arm64 builds of libc++, libc++abi and libunwind 14 (the
# target's standard library) for the aarch64-libcxx cross build, unpacked
# into a cache folder of their own: Debian's arm64 libc++ packages cannot be
# installed beside the amd64 ones (they share files under the LLVM folder),
# so they are downloaded with apt-get and extracted with dpkg-deb, never
# installed over the system's files. Does nothing when the folder is
# complete. Prints the folder.
# Usage: scripts/fetch-aarch64-libcxx.sh [folder]
#   default folder: $RP_LIBCXX_AARCH64_ROOT, else
#   ${XDG_CACHE_HOME:-~/.cache}/resourcepool/libcxx-14-arm64
# Needs the arm64 architecture in dpkg with current package lists
# (scripts/install-aarch64-deps.sh sets that up).
set -euo pipefail

cache_home=${XDG_CACHE_HOME:-$HOME/.cache}
root=${1:-${RP_LIBCXX_AARCH64_ROOT:-$cache_home/resourcepool/libcxx-14-arm64}}
packages=(
  libc++1-14:arm64 libc++-14-dev:arm64
  libc++abi1-14:arm64 libc++abi-14-dev:arm64
  libunwind-14:arm64 libunwind-14-dev:arm64
)
# The stamp names what the folder holds; another list fetches again.
stamp="$root/.fetched"
wanted="${packages[*]}"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted" ]; then
  echo "$root"
  exit 0
fi

mkdir -p "$(dirname "$root")"
work=$(mktemp -d "$(dirname "$root")/.fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/debs" "$work/tree"
# apt-get download writes into the current folder and needs no root; as
# root it would warn that its sandbox user cannot write to a private folder.
apt_options=()
[ "$(id -u)" -eq 0 ] && apt_options=(-o APT::Sandbox::User=root)
(cd "$work/debs" && apt-get download -qq "${apt_options[@]}" "${packages[@]}" >&2)
for deb in "$work"/debs/*.deb; do
  dpkg-deb -x "$deb" "$work/tree"
done
for needed in usr/lib/llvm-14/include/c++/v1/__config usr/lib/llvm-14/lib/libc++.so.1 \
  usr/lib/llvm-14/lib/libc++abi.so.1 usr/lib/llvm-14/lib/libunwind.so.1; do
  if [ ! -e "$work/tree/$needed" ]; then
    echo "fetch-aarch64-libcxx: $needed missing from the packages" >&2
    exit 1
  fi
done
echo "$wanted" >"$work/tree/.fetched"
# Replaced whole, so that a folder is either complete or absent; when
# another fetch put a complete one in place meanwhile, that one stays.
rm -rf "$root"
if ! mv -T "$work/tree" "$root" 2>/dev/null; then
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
    echo "fetch-aarch64-libcxx: could not put the packages into $root" >&2
    exit 1
  fi
fi
echo "$root"
