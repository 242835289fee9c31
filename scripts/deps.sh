#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, when
# any is missing. Sourced by play.sh and test.sh.
ORRIMUND_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config lld
  libx11-dev libxtst-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri
  libopenal-dev libjpeg62-turbo-dev libjpeg-turbo-progs
  libsndfile1-dev sox
  libgtest-dev libgmock-dev libbenchmark-dev libstb-dev
  clang libclang-rt-14-dev
  libfreetype-dev fonts-dejavu-core
  xvfb xauth x11-utils xdotool imagemagick gdb
  ngircd lighttpd vsftpd ii
)

orrimund_install_deps() {
  local missing=()
  for p in "${ORRIMUND_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    # The chat, web and FTP servers are started by the tests that need them,
    # each with its own configuration on a high port: the packaged services
    # must not start during the install. A policy-rc.d that refuses keeps
    # them down; one that was there already is left alone.
    local policy=/usr/sbin/policy-rc.d own_policy=""
    if [ ! -e "$policy" ]; then
      printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
      $sudo chmod 755 "$policy"
      own_policy=1
    fi
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
    if [ -n "$own_policy" ]; then $sudo rm -f "$policy"; fi
  fi
}

orrimund_jobs() { nproc 2>/dev/null || echo 2; }
