#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages needed to build, run and test the program.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  g++
  cmake
  make
  pkg-config
  qt6-base-dev
  qt6-qpa-plugins
  libgl-dev
  fonts-dejavu-core
  fonts-liberation
  fonts-noto-color-emoji
  traceroute
  busybox
  iputils-tracepath
  iproute2
  nftables
  clang
  libclang-rt-dev
  clang-tidy
  cppcheck
  python3
  python3-jsonschema
  libbenchmark-dev
  libloc-dev
  libloc-database
  dpkg-dev
  desktop-file-utils
  appstream
  lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if ! command -v apt-get >/dev/null 2>&1; then
  echo "Missing packages: ${missing[*]}; install them with your system's package manager." >&2
  exit 1
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
