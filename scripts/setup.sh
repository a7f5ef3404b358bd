#!/usr/bin/env bash
# Installs what the i386 build and its tests need on a Debian 12 machine (run as root).
# Quick when everything is already present.
set -euo pipefail

PKGS_I386=(
  libfltk1.3-dev:i386
  libxml2-dev:i386
  libutf8proc-dev:i386
  libpng-dev:i386
  libjpeg62-turbo-dev:i386
  libgtest-dev:i386
  libbenchmark-dev:i386
  libc6-dbg:i386
)
PKGS_HOST=(
  cmake make pkg-config g++ g++-multilib
  xvfb xdotool x11-apps x11-utils fluxbox wmctrl
  valgrind
  libxml2-utils  # xmllint: the parse-only figure beside the registry loader benchmark
  clang libclang-rt-14-dev  # the fuzz target: its libFuzzer and sanitizer runtimes include i386
  locales  # a locale with a decimal comma, for the test that reads reals in any locale
)
# Locales the tests run under, generated from /etc/locale.gen.
LOCALES=(de_DE.UTF-8)

missing=()
for p in "${PKGS_HOST[@]}" "${PKGS_I386[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# `locale -a` writes de_DE.UTF-8 as de_DE.utf8.
missing_locales=()
for l in "${LOCALES[@]}"; do
  if ! locale -a 2>/dev/null | grep -qix "${l/UTF-8/utf8}"; then
    missing_locales+=("$l")
  fi
done
if [ "${#missing[@]}" -eq 0 ] && [ "${#missing_locales[@]}" -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages (${missing[*]}) or locales (${missing_locales[*]});" \
    "run this script as root" >&2
  exit 1
fi
if [ "${#missing[@]}" -ne 0 ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
if [ "${#missing_locales[@]}" -ne 0 ]; then
  for l in "${missing_locales[@]}"; do
    # Uncommented in locale.gen, so that a later locale-gen keeps it.
    if grep -qx "# *$l UTF-8" /etc/locale.gen; then
      sed -i "s/^# *$l UTF-8\$/$l UTF-8/" /etc/locale.gen
    elif ! grep -qx "$l UTF-8" /etc/locale.gen; then
      echo "$l UTF-8" >>/etc/locale.gen
    fi
  done
  locale-gen
fi
