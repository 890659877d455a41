#!/usr/bin/env bash
# Installs what glowcast needs: `install-deps.sh run` what building and running it needs (with the overlay's fonts
# from npm), `install-deps.sh test` that plus the test tools (GoogleTest, Xvfb, Chromium, OBS, ffmpeg, the test
# peers' npm packages, ...), `install-deps.sh fuzz` that plus clang for the fuzz targets.
# Quiet when everything is present. A ready machine is recognised by a stamp newer than dpkg's database, so a
# second start asks dpkg nothing (set GC_DEPS_STAMP_DIR to move the stamps; default: build/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-test}
stamp_dir=${GC_DEPS_STAMP_DIR:-$here/build}

# Building and running: the compiler, CMake, the libraries the program links, TLS roots, the desktop opener.
run_debs=(
  build-essential cmake ninja-build ccache pkg-config nlohmann-json3-dev libcurl4-openssl-dev libboost-dev
  libssl-dev libicu-dev libbrotli-dev libpng-dev libgtk-3-dev libwebkit2gtk-4.1-dev libnotify-dev libpulse-dev
  libx11-dev libxi-dev libxcb-xinput-dev libsecret-1-dev
  ca-certificates xdg-utils
  python3-venv  # the TikTok helper's runtime: python3 -m venv
  fonts-dejavu-core  # shipped with the overlay (Verdana's stand-in)
  fonts-noto-color-emoji  # the emoji of the dashboard's and the bot's texts, in colour
)
# The suite: unit-test and benchmark libraries, a virtual display and session bus, the real peers, the desktop
# services the tests start, node for the loopback peers and browser tests.
test_debs=(
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool dbus-x11 chromium chromium-headless-shell obs-studio ffmpeg espeak-ng sox minisign iproute2 imagemagick
  dunst gnome-keyring pulseaudio
)

# The fuzz targets (make fuzz): clang and its libFuzzer and sanitizer runtimes; the program stays GCC's.
fuzz_debs=(clang-19 libclang-rt-19-dev)

case "$mode" in
  run) debs=("${run_debs[@]}") ;;
  test) debs=("${run_debs[@]}" "${test_debs[@]}") ;;
  fuzz) debs=("${run_debs[@]}" "${fuzz_debs[@]}") ;;
  *) echo "usage: install-deps.sh run|test|fuzz" >&2; exit 2 ;;
esac

stamp="$stamp_dir/.deps-$mode"
lockfile="$here/tests/peers/package-lock.json"
fonts_lockfile="$here/fonts/package-lock.json"
ready() {
  [ -f "$stamp" ] && [ "$stamp" -nt /var/lib/dpkg/status ] && [ "$stamp" -nt "$0" ] || return 1
  [ -d "$here/fonts/node_modules" ] && [ "$stamp" -nt "$fonts_lockfile" ] || return 1
  [ "$mode" != test ] || { [ -d "$here/tests/peers/node_modules" ] && [ "$stamp" -nt "$lockfile" ]; }
}
ready && exit 0

# node and npm may come from another packaging of Node.js that conflicts with Debian's npm.
command -v node >/dev/null 2>&1 || debs+=(nodejs)
command -v npm >/dev/null 2>&1 || debs+=(npm)
# One question to dpkg for the whole list; packages it has never heard of are simply absent from the answer.
declare -A installed=()
while read -r status name; do
  [ "$status" = ii ] && installed[${name%%:*}]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${debs[@]}" 2>/dev/null || true)
missing=()
for p in "${debs[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "install-deps: installing ${#missing[@]} Debian packages: ${missing[*]}"
  sudo=""; [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# npm packages, pinned by their lockfiles: the overlay's fonts (the build copies them), and in test mode the
# loopback test peers and the browser tests.
npm_folders=(fonts)
[ "$mode" != test ] || npm_folders+=(tests/peers)
for folder in "${npm_folders[@]}"; do
  if [ ! -d "$here/$folder/node_modules" ] || [ "$here/$folder/package-lock.json" -nt "$here/$folder/node_modules" ]; then
    echo "install-deps: installing npm packages for $folder"
    (cd "$here/$folder" && npm ci --silent --no-audit --no-fund)
    touch "$here/$folder/node_modules"
  fi
done

mkdir -p "$stamp_dir"
touch "$stamp"
