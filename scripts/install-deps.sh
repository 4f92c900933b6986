#!/usr/bin/env bash
# Installs every Debian package that building, running and testing Kelvane
# need. Does nothing when they are all there already.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl1.2-dev libsdl-image1.2-dev libsdl-ttf2.0-dev libpng-dev
  fonts-freefont-ttf fonts-dejavu-core
  libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy cppcheck
  xvfb xdotool x11-utils libx11-dev libxtst-dev
  imagemagick valgrind
  desktop-file-utils man-db util-linux
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
