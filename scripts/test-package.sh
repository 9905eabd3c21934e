#!/usr/bin/env bash
# Checks the Debian package as a user gets it: builds it, installs it with
# apt-get, checks its files, the validators, the version, the installed
# helper's admission, and that the installed app starts and draws its window
# (one screenshot; the screenshot tests take every page) and the widget its
# sizes, with the build folder out of the way; then removes it and checks
# that nothing it installed is left.
# Needs root (apt-get, a test account, the helper); leaves the machine as it found it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "$(id -u)" -ne 0 ]; then exec sudo -E bash "$0" "$@"; fi
export DEBIAN_FRONTEND=noninteractive
src=$(pwd)
BUILD_DIR=${BUILD_DIR:-build}
id=org.vantoro.Vantoro

bash scripts/package.sh "$@"
# The package's build holds no test: the test library this check runs is built here.
cmake --build "$BUILD_DIR" --target helper_call_preload >/dev/null
build=$(cd "$BUILD_DIR" && pwd)
deb=$(ls "$build"/vantoro_*.deb)
version=$(sed -n 's/^project(vantoro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
protocol=$(sed -n 's/^inline const std::string version = "\(.*\)";/\1/p' VantoroShared/HelperInfo.h)

fail() { echo "package check: $*" >&2; exit 1; }
if dpkg-query -W -f='${Status}' vantoro 2>/dev/null | grep -q installed; then
  fail "vantoro is installed already; remove it first"
fi

tmp=$(mktemp -d)
chmod 755 "$tmp"  # the test account reaches the helper's socket and the preload library here
user=vt-pkg-$$
helper_pid=
cleanup() {
  [ -z "$helper_pid" ] || kill "$helper_pid" 2>/dev/null || true
  [ ! -d "$build.aside" ] || mv "$build.aside" "$build"
  userdel "$user" 2>/dev/null || true
  if dpkg-query -W -f='${Status}' vantoro 2>/dev/null | grep -q installed; then apt-get purge -y -qq vantoro >/dev/null; fi
  rm -rf "$tmp" "/tmp/vantoro-copy-$$"
}
trap cleanup EXIT

# What the package holds, and which of its folders the system had before.
mapfile -t paths < <(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's,^\./,/,; s,/$,,' | grep -v '^/$\|^$')
existed=()
for p in "${paths[@]}"; do [ -e "$p" ] && existed+=("$p"); done

apt-get install -y -qq "$deb" >/dev/null
[ "$(dpkg-query -W -f='${Version}' vantoro)" = "$version" ] || fail "package version is not $version"

# Files where the package says, the helper root-owned and writable by root only.
expected=(/usr/bin/vantoro /usr/libexec/vantoro-helper
  /usr/lib/systemd/system/$id.helper.socket /usr/lib/systemd/system/$id.helper.service
  /usr/share/applications/$id.desktop /usr/share/metainfo/$id.metainfo.xml
  /usr/share/icons/hicolor/scalable/apps/$id.svg)
for size in 48 128 256; do expected+=("/usr/share/icons/hicolor/${size}x$size/apps/$id.png"); done
if [ -e "$build/VantoroAgent/vantoro-agent" ]; then
  expected+=(/usr/bin/vantoro-agent /usr/lib/systemd/user/$id.agent.service /usr/lib/systemd/user/$id.agent.timer)
fi
if [ -e "$build/VantoroWidget/vantoro-widget" ]; then
  expected+=(/usr/bin/vantoro-widget /usr/share/applications/$id.Widget.desktop)
fi
listed=$(dpkg -L vantoro)
for f in "${expected[@]}"; do
  grep -qxF "$f" <<<"$listed" || fail "the package does not list $f"
  [ -f "$f" ] || fail "$f is not installed"
done
[ "$(stat -c '%U %a' /usr/libexec/vantoro-helper)" = "root 755" ] || fail "the helper is not root-owned with mode 0755"
for size in 48 128 256; do
  file "/usr/share/icons/hicolor/${size}x$size/apps/$id.png" | grep -q "PNG image data, $size x $size" ||
    fail "the ${size}px icon is not a $size x $size PNG"
done
while read -r f; do
  if [ -f "$f" ] && grep -qF -e "$src" -e "$build" "$f"; then fail "$f names the source or build folder"; fi
done <<<"$listed"

# Version and help without a window system.
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM vantoro --version)" = "vantoro $version" ] ||
  fail "vantoro --version does not print $version"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM vantoro --help | grep -q -- "--version" || fail "vantoro --help"

# Validators.
for f in $(grep '^/usr/share/applications/.*\.desktop$' <<<"$listed"); do
  desktop-file-validate "$f"
  # The entry's command and those of its actions.
  while read -r exec; do
    [ -x "$exec" ] || fail "$f starts $exec, which is not installed"
  done < <(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$f")
done
appstreamcli validate --no-net "/usr/share/metainfo/$id.metainfo.xml" >/dev/null
# A unit passes when systemd has nothing at all to say about it.
verify() {
  local said
  said=$(systemd-analyze "$@" 2>&1) || fail "systemd-analyze $*: $said"
  [ -z "$said" ] || fail "systemd-analyze $*: $said"
}
verify verify $(grep '^/usr/lib/systemd/system/.' <<<"$listed")
user_units=$(grep '^/usr/lib/systemd/user/.' <<<"$listed" || true)
mkdir -m 700 "$tmp/run"  # the user manager's runtime folder, which no login made here
[ -z "$user_units" ] || XDG_RUNTIME_DIR=$tmp/run verify --user verify $user_units

# The installed helper (started by hand: no systemd runs here) answers the
# installed vantoro run by an administrator, and refuses a copy of it.
/usr/libexec/vantoro-helper --listen "$tmp/helper.sock" &
helper_pid=$!
for _ in $(seq 100); do [ -S "$tmp/helper.sock" ] && break; sleep 0.05; done
useradd -M -N -G sudo -s /usr/sbin/nologin "$user"
install -m 644 "$build/tests/VantoroHelper/helper_call_preload.so" "$tmp/"
cp /usr/bin/vantoro "/tmp/vantoro-copy-$$"
as_admin() {
  setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --init-groups \
    env LD_PRELOAD="$tmp/helper_call_preload.so" VANTORO_PRELOAD_CALL="$tmp/helper.sock" "$@"
}
reply=$(as_admin /usr/bin/vantoro) || fail "the installed helper did not answer /usr/bin/vantoro"
[ "$reply" = "$protocol" ] || fail "the installed helper answered \"$reply\", not \"$protocol\""
status=0
as_admin "/tmp/vantoro-copy-$$" >/dev/null || status=$?
[ "$status" = 3 ] || fail "a copy of vantoro in /tmp was not refused (status $status)"
kill "$helper_pid"
wait "$helper_pid" 2>/dev/null || true
helper_pid=

# The installed app with the build folder out of the way.
mv "$build" "$build.aside"
ONLY_MAIN=1 bash tests/Vantoro/screenshots.sh /usr/bin/vantoro VantoroKit/UI/ToolPages.qml "$tmp/screenshots" >/dev/null
if [ -e /usr/bin/vantoro-widget ]; then
  bash tests/VantoroWidget/screenshots.sh /usr/bin/vantoro-widget "$tmp/screenshots" >/dev/null
fi
mv "$build.aside" "$build"
echo "$(ls "$tmp/screenshots"/*.png | wc -l) screenshots of the installed programs"

# Removal leaves nothing the package installed.
apt-get remove -y -qq vantoro >/dev/null
for p in "${paths[@]}"; do
  [ -e "$p" ] || [ -L "$p" ] || continue
  printf '%s\n' "${existed[@]}" | grep -qxF "$p" || fail "$p is left after removal"
done
apt-get purge -y -qq vantoro >/dev/null
echo "package check passed: $(basename "$deb")"
