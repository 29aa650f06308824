#!/usr/bin/env bash
# Installs what the aarch64 cross build and its run under qemu need: the
# cross compiler, qemu's user-mode emulator and the arm64 builds of the
# platform libraries the library links (multiarch). Does nothing when they
# are all there. Called by install-deps.sh --aarch64.
set -euo pipefail

packages=(
  g++-aarch64-linux-gnu qemu-user
  android-liblog-dev:arm64 libturbojpeg0-dev:arm64 libyuv-dev:arm64
)
packages+=("$@")

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# A fresh architecture has no package lists yet, so the first install after
# adding it needs an update even when the native lists are current.
updated=0
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
  echo "adding architecture arm64"
  $sudo dpkg --add-architecture arm64
  $sudo apt-get update -qq
  updated=1
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
[ "$updated" -eq 1 ] || $sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
