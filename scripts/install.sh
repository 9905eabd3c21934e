#!/usr/bin/env bash
# Installs every Debian package that the build and the tests need (bench/install.sh
# adds what only the benchmarks use).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends \
  cmake ninja-build g++ lld pkg-config clang clang-format libclang-rt-14-dev \
  libgtest-dev libgmock-dev \
  qt6-base-dev qt6-declarative-dev qt6-charts-dev qt6-svg-dev \
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript \
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates \
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs \
  qml6-module-qt-labs-folderlistmodel qml6-module-qt-labs-platform qml6-module-qtcharts qml6-module-qttest \
  libqt6svg6 libgl-dev \
  libssl-dev libsqlite3-dev libplist-dev libcurl4-openssl-dev libexpat1-dev libpugixml-dev nlohmann-json3-dev \
  libsodium-dev libarchive-dev liblzma-dev zlib1g-dev \
  libsystemd-dev libblkid-dev libicu-dev libheif-dev libde265-dev libjpeg62-turbo-dev libpng-dev libdeflate-dev libtiff-dev \
  adwaita-icon-theme \
  librsvg2-bin dpkg-dev file desktop-file-utils appstream systemd \
  shared-mime-info \
  dbus dbus-x11 xvfb xauth openbox libxcb1-dev util-linux e2fsprogs procps coreutils findutils \
  python3 time smartmontools locales openssl curl gzip zstd unzip
# The decimal-comma locale that the number-parsing tests switch to.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
