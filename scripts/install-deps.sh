#!/usr/bin/env bash
# Installs the system packages and npm packages glowcast needs to build, run and test.
# Idempotent and quiet when everything is already present.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

debs=(
  build-essential cmake ninja-build ccache pkg-config nlohmann-json3-dev libcurl4-openssl-dev libboost-dev
  libssl-dev libicu-dev libbrotli-dev libpng-dev libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev libpulse-dev
  libx11-dev libxi-dev libsecret-1-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool dbus-x11 chromium obs-studio ffmpeg espeak-ng sox minisign iproute2 imagemagick
  dunst gnome-keyring pulseaudio
  ca-certificates
)

missing=()
# node and npm may come from another packaging of Node.js that conflicts with Debian's npm.
command -v node >/dev/null 2>&1 || debs+=(nodejs)
command -v npm >/dev/null 2>&1 || debs+=(npm)
for p in "${debs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "install-deps: installing ${#missing[@]} Debian packages: ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages for the loopback test peers and the browser tests, pinned by the lockfile.
if [ -f "$here/tests/peers/package.json" ]; then
  if [ ! -d "$here/tests/peers/node_modules" ] || [ "$here/tests/peers/package-lock.json" -nt "$here/tests/peers/node_modules" ]; then
    echo "install-deps: installing npm packages for tests/peers"
    (cd "$here/tests/peers" && if [ -f package-lock.json ]; then npm ci --silent --no-audit --no-fund; else npm install --silent --no-audit --no-fund; fi)
    touch "$here/tests/peers/node_modules"
  fi
fi
