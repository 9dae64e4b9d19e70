#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, where missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest
  libwxgtk3.2-dev libcli11-dev nlohmann-json3-dev
  # The checksums and the state of batch runs; GNU parallel for the test of
  # the README's recipe that splits a run over machines.
  libssl-dev libsqlite3-dev parallel
  # The test that validates the JSON Lines records against their schema.
  python3-jsonschema
  clang-14 libfuzzer-14-dev libclang-rt-14-dev
  # The check that the code keeps the committed .clang-format, and
  # clang-tidy's with the committed .clang-tidy.
  clang-format-14 clang-tidy-14
  libbenchmark-dev
  # FFmpeg's headers for --decode; the libraries they come with are loaded
  # only when a check decodes.
  libavformat-dev libavcodec-dev libavutil-dev
  xvfb xauth imagemagick
  # The checks of the manual pages, the desktop entry, the AppStream metainfo
  # and the Debian package (dpkg-shlibdeps comes with dpkg-dev).
  man-db desktop-file-utils appstream dpkg-dev file
  # Tools nobody here wrote, for the tests of repaired copies: ffprobe, and
  # GStreamer's discoverer with the RealMedia demuxer and the RealVideo
  # decoders it needs to call a file seekable.
  ffmpeg gstreamer1.0-plugins-base gstreamer1.0-plugins-base-apps gstreamer1.0-plugins-ugly gstreamer1.0-libav
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
