#!/usr/bin/env bash
# Installs every Debian package the build, the app and the tests need.
# Idempotent: packages already present are left alone. Run as root (or via sudo).
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config clang-format
  # clang with libFuzzer, for scripts/fuzz.sh
  clang
  # Qt 6 and async helpers
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 qcoro-qt6-dev qt6-qpa-plugins
  # Qt's Wayland platform: the windows' fallback when XWayland refuses the app
  qt6-wayland
  libgl-dev libxkbcommon-dev
  # text
  libicu-dev libhunspell-dev hunspell-en-us
  # crypto, compression
  libssl-dev zlib1g-dev
  # audio
  libpulse-dev libsoxr-dev libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  # inference
  libopenblas-dev
  # X11 / desktop integration
  libxcb1-dev libxcb-xtest0-dev libxcb-keysyms1-dev libxcb-xkb-dev libxcb-xinput-dev libxcb-shape0-dev
  libx11-dev libx11-xcb-dev libxi-dev
  libatspi2.0-dev
  # Wayland sessions: portals and instance control over D-Bus, GNOME's keybindings through GSettings
  libglib2.0-dev libglib2.0-bin dbus-daemon
  # the desktop keyring (Secret Service) for the API keys
  libsecret-1-dev
  # Wayland: client library, protocol code generator, keymaps for the virtual keyboard
  libwayland-dev libwayland-bin xkb-data
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # system tests
  xvfb openbox trayer xterm xdotool xclip x11-utils x11-xserver-utils pulseaudio pulseaudio-utils espeak-ng sox ffmpeg dbus-x11
  strace gnome-keyring
  # the system tests that start the real app run in a network namespace with only loopback
  iproute2 util-linux
  fonts-dejavu-core
  # the Debian package: icons rendered from SVG, shlibdeps, and the checks of the installed package
  librsvg2-bin dpkg-dev lintian desktop-file-utils appstream man-db
  # Wayland system tests: headless sway with XWayland, a native terminal, clipboard tools, a bus
  sway foot wl-clipboard xwayland dbus-daemon
  # Desktop system tests: a headless KDE Plasma session (KWin with XWayland, kglobalaccel, the portal
  # and KDE's backend, which is a Wayland client and shows its dialogs in QML)...
  kwin-wayland libkf5globalaccel-bin xdg-desktop-portal xdg-desktop-portal-kde qtwayland5 plasma-workspace
  qml-module-qtquick2 qml-module-qtquick-layouts qml-module-qtquick-controls2 qml-module-qtquick-window2
  qml-module-org-kde-kirigami2 qml-module-qtgraphicaleffects
  # ...and a headless GNOME Shell session (mutter, GNOME's portal, the media-keys daemon), with a
  # GTK text field (Python) to dictate into
  gnome-shell mutter xdg-desktop-portal-gnome gnome-settings-daemon gsettings-desktop-schemas
  python3 python3-gi gir1.2-gtk-3.0
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "install-deps: installed ${#missing[@]} package(s)"
