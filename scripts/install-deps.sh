#!/usr/bin/env bash
# Installs every Debian 12 package QuillOak needs to build, test and run.
# Idempotent and non-interactive; run as root (or through sudo).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config ccache
  clang libclang-rt-14-dev
  libtelnet-dev libvterm-dev libtermkey-dev libfmt-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libsqlite3-dev liblmdb-dev
  lrzsz gkermit telnet ser2net procps python3 passwd util-linux
  libssh-dev openssh-client python3-paramiko clang-format clang-tidy
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: installed ${missing[*]}"
