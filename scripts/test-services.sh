#!/usr/bin/env bash
# Starts (or stops) the servers the system tests need: Xvfb on :99 (or $KELVO_TEST_DISPLAY) with openbox, a PulseAudio
# daemon with a virtual microphone "virtmic" fed from the null sink "micsink", a headless sway (see start_sway), and
# headless KDE Plasma (KWin) and GNOME Shell sessions with their real portals (see start_kde, start_gnome).
#   scripts/test-services.sh start <state-dir>   prints the environment to export
#   scripts/test-services.sh stop <state-dir>    stops every daemon it started, by PID
set -euo pipefail
cmd=${1:?start|stop}
state=${2:?state dir}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$state"

# Writes a bus configuration readable by the test users: write_bus_config FILE TYPE SOCKET [SERVICEDIR].
# Without SERVICEDIR the bus activates nothing; the policy lets every connection own and call any
# name, as a session bus does.
write_bus_config() {
  local file=$1 type=$2 socket=$3 services=${4:-}
  {
    printf '%s\n' '<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"' \
      ' "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">' '<busconfig>' \
      "  <type>$type</type>" "  <listen>unix:path=$socket</listen>" '  <auth>EXTERNAL</auth>'
    [[ -n "$services" ]] && printf '  <servicedir>%s</servicedir>\n' "$services"
    printf '%s\n' '  <policy context="default">' '    <allow send_destination="*" eavesdrop="true"/>' \
      '    <allow eavesdrop="true"/>' '    <allow own="*"/>' '  </policy>' '</busconfig>'
  } >"$file"
  chmod 644 "$file"
}

start() {
  # KELVO_TEST_DISPLAY picks another display number, so that two checkouts can run their system
  # tests side by side.
  local display=${KELVO_TEST_DISPLAY:-:99}
  local number=${display#:}
  # A stale server from an earlier run would hold the display: stop it first.
  stop_quiet
  rm -f "/tmp/.X$number-lock" "/tmp/.X11-unix/X$number"
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  for _ in $(seq 1 50); do
    DISPLAY=$display xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  DISPLAY=$display openbox --config-file "$here/openbox-rc.xml" >"$state/openbox.log" 2>&1 &
  echo $! >"$state/openbox.pid"

  export XDG_RUNTIME_DIR="$state/runtime"
  mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  # Kept off every session bus: with DISPLAY set (a run from a desktop terminal, or a second start
  # from a shell that exported the first one's variables) PulseAudio would find or launch one and
  # claim org.PulseAudio1 there, which a user's own sound server already holds.
  env -u DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --load="module-native-protocol-unix socket=$XDG_RUNTIME_DIR/pulse.sock auth-anonymous=1" \
    --load="module-null-sink sink_name=micsink rate=16000 channels=1" \
    --load="module-remap-source master=micsink.monitor source_name=virtmic" \
    --load="module-always-sink" >"$state/pulse.log" 2>&1 &
  echo $! >"$state/pulse.pid"
  local pulse="unix:$XDG_RUNTIME_DIR/pulse.sock"
  for _ in $(seq 1 50); do
    PULSE_SERVER=$pulse pactl info >/dev/null 2>&1 && break
    sleep 0.1
  done
  PULSE_SERVER=$pulse pactl set-default-source virtmic
  PULSE_SERVER=$pulse pactl set-default-sink micsink
  echo "export DISPLAY=$display PULSE_SERVER=$pulse XDG_RUNTIME_DIR=$XDG_RUNTIME_DIR"
  start_sway
  start_kde
  start_gnome
}

# A service that cannot be started: a note, and with CI set a failure of the whole start (a run on a
# build machine must not pass with the tests that need it skipped).
missing_service() {
  if [[ -n "${CI:-}" ]]; then
    echo "test-services: $1; CI is set, so this is an error" >&2
    return 1
  fi
  echo "test-services: $1; the tests that need it will skip" >&2
  return 0
}

# The Wayland rig: headless sway with XWayland, and a session bus of its own, run by an unprivileged
# test user since sway refuses to run as root. Its variables are exported under KELVO_SWAY_* names,
# never as WAYLAND_DISPLAY, so the other system tests keep seeing a plain X11 session.
start_sway() {
  local user=${KELVO_SWAY_USER:-kelvo-wl}
  if ! command -v sway >/dev/null || ! command -v setpriv >/dev/null; then
    missing_service "sway is not installed (scripts/install-deps.sh)"
    return
  fi
  if ! id "$user" >/dev/null 2>&1; then
    useradd --system --create-home --home-dir "/var/lib/$user" --shell /usr/sbin/nologin "$user"
  fi
  # The test user reaches the PulseAudio socket and its own folders through the state folder.
  chmod 711 "$state" "$state/runtime"
  local runtime="$state/sway-runtime"
  rm -rf "$runtime"
  mkdir -p "$runtime"
  chown "$user:" "$runtime"
  chmod 700 "$runtime"
  printf '%s\n' 'xwayland enable' 'output HEADLESS-1 resolution 1280x800' \
    "exec sh -c 'printf \"%s\\\\n\" \"\$DISPLAY\" > $runtime/xwayland-display'" >"$state/sway.conf"
  chmod 644 "$state/sway.conf"
  # setpriv execs, so the recorded PIDs are the daemons' own.
  local as_user=(setpriv "--reuid=$user" "--regid=$user" --init-groups env -i "HOME=/var/lib/$user"
    "PATH=/usr/local/bin:/usr/bin:/bin" "XDG_RUNTIME_DIR=$runtime")
  # The session's bus activates nothing installed on the machine (no <standard_session_servicedirs/>):
  # where xdg-desktop-portal is installed, the portal and whatever backend it finds would otherwise
  # start on the sway session and answer for a desktop that is not there.
  mkdir -p "$state/sway-bus-services"
  write_bus_config "$state/sway-bus.conf" session "$runtime/bus" "$state/sway-bus-services"
  "${as_user[@]}" dbus-daemon --config-file="$state/sway-bus.conf" --nofork --nopidfile \
    >"$state/sway-dbus.log" 2>&1 &
  echo $! >"$state/sway-dbus.pid"
  "${as_user[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$state/sway.conf" >"$state/sway.log" 2>&1 &
  echo $! >"$state/sway.pid"
  local socket=""
  for _ in $(seq 1 100); do
    socket=$(find "$runtime" -maxdepth 1 -name 'wayland-*' -type s -printf '%f\n' 2>/dev/null | head -n1)
    [[ -n "$socket" && -s "$runtime/xwayland-display" ]] && break
    sleep 0.1
  done
  if [[ -z "$socket" || ! -s "$runtime/xwayland-display" ]]; then
    missing_service "headless sway did not come up (see $state/sway.log)"
    return
  fi
  echo "export KELVO_SWAY_USER=$user KELVO_SWAY_RUNTIME=$runtime KELVO_SWAY_WAYLAND_DISPLAY=$socket" \
    "KELVO_SWAY_DISPLAY=$(cat "$runtime/xwayland-display") KELVO_SWAY_DBUS=unix:path=$runtime/bus"
}

# Runs a command as a test user with a clean environment; setpriv execs, so a recorded PID is the
# daemon's own. The session variables follow as NAME=value words before the command.
as_user() {
  local user=$1 home=$2
  shift 2
  setpriv "--reuid=$user" "--regid=$user" --init-groups env -i "HOME=$home" "USER=$user" "LOGNAME=$user" \
    "PATH=/usr/local/bin:/usr/bin:/bin" LANG=C.UTF-8 "$@"
}

# A test user of the desktop sessions, created once; its home is made afresh by every start.
ensure_user() {
  id "$1" >/dev/null 2>&1 ||
    useradd --system --create-home --home-dir "/var/lib/$1" --shell /usr/sbin/nologin "$1"
}

# A session bus for a desktop session: the usual session configuration (so the desktop's own
# services start on demand), with the test process (root) let in, so that tests can ask the
# desktop's services (kglobalaccel, KWin's screenshots) directly.
session_bus_config() {
  cat >"$1" <<'XML'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="root"/></policy>
</busconfig>
XML
  chmod 644 "$1"
}

# Waits until a bus name answers (a D-Bus peer of the session), as the session's user.
wait_for_name() {
  local user=$1 home=$2 bus=$3 name=$4 path=$5 tries=${6:-100}
  for _ in $(seq 1 "$tries"); do
    as_user "$user" "$home" "DBUS_SESSION_BUS_ADDRESS=$bus" \
      gdbus introspect --session --dest "$name" --object-path "$path" >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  return 1
}

# The X display a compositor's XWayland took: the first socket the test user owns.
xwayland_display_of() {
  local user=$1
  find /tmp/.X11-unix -maxdepth 1 -type s -user "$user" -name 'X*' -printf '%f\n' 2>/dev/null |
    sed 's/^X//' | sort -n | head -n1
}

# The desktop session's variables, exported under KELVO_<NAME>_* names (never as WAYLAND_DISPLAY or
# DBUS_SESSION_BUS_ADDRESS), so that the other system tests keep their own session.
session_exports() {
  local name=$1 user=$2 home=$3 runtime=$4 socket=$5 display=$6 xauth=$7
  echo "export KELVO_${name}_USER=$user KELVO_${name}_HOME=$home KELVO_${name}_RUNTIME=$runtime" \
    "KELVO_${name}_WAYLAND_DISPLAY=$socket KELVO_${name}_DISPLAY=:$display" \
    "KELVO_${name}_XAUTHORITY=$xauth KELVO_${name}_DBUS=unix:path=$runtime/bus"
}

# Says why a desktop session is missing, as for any other service: under CI the start fails at
# once (and the tests of that desktop would fail, finding no KELVO_<NAME>_* variables); elsewhere
# they skip.
session_missing() {
  missing_service "$1 (for the $2 system tests)"
}

# The KDE Plasma rig: a headless KWin Wayland compositor with XWayland, the real
# xdg-desktop-portal with only KDE's backend, and kglobalaccel inside KWin, run by an unprivileged
# test user with a fresh home.
start_kde() {
  local user=${KELVO_KDE_USER:-kelvo-kde}
  local kdeportal=/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde
  if ! command -v kwin_wayland >/dev/null || [[ ! -x $kdeportal || ! -x /usr/libexec/xdg-desktop-portal ]]; then
    session_missing "KWin or the KDE portal is not installed" KDE
    return 0
  fi
  local began=$SECONDS
  ensure_user "$user"
  local home="$state/kde-home" runtime="$state/kde-runtime" socket=wayland-kelvo-kde
  rm -rf "$home" "$runtime" "$state/kde-bin" "$state/kde-portals"
  mkdir -p "$home" "$runtime" "$state/kde-bin" "$state/kde-portals"
  chown "$user:" "$home" "$runtime"
  chmod 700 "$home" "$runtime"
  # The package gives kwin_wayland a file capability (cap_sys_resource) that a container's
  # bounding set may lack, and then exec fails; a copy without it runs the same.
  cp /usr/bin/kwin_wayland "$state/kde-bin/kwin_wayland"
  # xdg-desktop-portal reads every backend in its folder and falls back to any of them; this
  # folder holds KDE's alone, so that only KDE's backend serves the session.
  cp /usr/share/xdg-desktop-portal/portals/kde.portal "$state/kde-portals/"
  chmod -R a+rX "$state/kde-bin" "$state/kde-portals"
  session_bus_config "$state/kde-bus.conf"
  # KWin's XWayland puts its socket here and refuses to start without the folder.
  mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
  local env=("XDG_RUNTIME_DIR=$runtime" "DBUS_SESSION_BUS_ADDRESS=unix:path=$runtime/bus"
    XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE XDG_SESSION_TYPE=wayland KDE_FULL_SESSION=true
    KDE_SESSION_VERSION=5 "XDG_DESKTOP_PORTAL_DIR=$state/kde-portals")
  as_user "$user" "$home" "${env[@]}" dbus-daemon --config-file="$state/kde-bus.conf" --nofork --nopidfile \
    --address="unix:path=$runtime/bus" >"$state/kde-dbus.log" 2>&1 &
  echo $! >"$state/kde-dbus.pid"
  for _ in $(seq 1 50); do [[ -S $runtime/bus ]] && break; sleep 0.1; done
  # Screenshots of the whole workspace for the tests, without KWin's per-caller permission check.
  as_user "$user" "$home" "${env[@]}" KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1 QT_QPA_PLATFORM=wayland \
    "$state/kde-bin/kwin_wayland" --virtual --xwayland --no-lockscreen --socket "$socket" \
    --width 1280 --height 800 >"$state/kwin.log" 2>&1 &
  echo $! >"$state/kwin.pid"
  local display=""
  for _ in $(seq 1 300); do
    display=$(xwayland_display_of "$user")
    [[ -S $runtime/$socket && -n $display ]] && break
    sleep 0.1
  done
  if [[ ! -S $runtime/$socket || -z $display ]]; then
    session_missing "KWin did not come up (see $state/kwin.log)" KDE
    return 0
  fi
  local xauth
  xauth=$(find "$runtime" -maxdepth 1 -name 'xauth_*' -printf '%p\n' 2>/dev/null | head -n1)
  env+=("WAYLAND_DISPLAY=$socket" "DISPLAY=:$display" ${xauth:+"XAUTHORITY=$xauth"})
  # Services the bus starts on demand (the portal, kglobalaccel) get the session's variables.
  as_user "$user" "$home" "${env[@]}" dbus-update-activation-environment "${env[@]}"
  # The KDE backend needs to be a Wayland client: on XWayland it never sees KWin's screencast
  # protocol, and RemoteDesktop fails.
  as_user "$user" "$home" "${env[@]}" QT_QPA_PLATFORM=wayland "$kdeportal" >"$state/xdp-kde.log" 2>&1 &
  echo $! >"$state/xdp-kde.pid"
  wait_for_name "$user" "$home" "unix:path=$runtime/bus" org.freedesktop.impl.portal.desktop.kde \
    /org/freedesktop/portal/desktop
  as_user "$user" "$home" "${env[@]}" /usr/libexec/xdg-desktop-portal >"$state/kde-xdp.log" 2>&1 &
  echo $! >"$state/kde-xdp.pid"
  if ! wait_for_name "$user" "$home" "unix:path=$runtime/bus" org.freedesktop.portal.Desktop \
    /org/freedesktop/portal/desktop; then
    session_missing "the KDE session's portal did not answer (see $state/kde-xdp.log)" KDE
    return 0
  fi
  echo "test-services: KDE session on :$display ($socket) up in $((SECONDS - began)) s" >&2
  echo "$display" >"$state/kde-display"
  session_exports KDE "$user" "$home" "$runtime" "$socket" "$display" "$xauth"
}

# The GNOME rig: headless GNOME Shell (mutter) with XWayland, the GNOME portals and the media-keys
# daemon (which runs custom keybindings), run by an unprivileged test user with a fresh home; apps
# of the tests run with that HOME, since GSettings are read from the home's dconf database.
start_gnome() {
  local user=${KELVO_GNOME_USER:-kelvo-gnome}
  if ! command -v gnome-shell >/dev/null || [[ ! -x /usr/libexec/xdg-desktop-portal-gnome ]] ||
    [[ ! -x /usr/libexec/gsd-media-keys || ! -x /usr/libexec/xdg-desktop-portal ]]; then
    session_missing "GNOME Shell, its portal or gsd-media-keys is not installed" GNOME
    return 0
  fi
  local began=$SECONDS
  ensure_user "$user"
  local home="$state/gnome-home" runtime="$state/gnome-runtime" socket=wayland-kelvo-gnome
  rm -rf "$home" "$runtime" "$state/gnome-portals"
  mkdir -p "$home/.local/share/gnome-shell/extensions" "$runtime" "$state/gnome-portals"
  # Scripted input and screenshots through org.gnome.Shell.Eval and org.gnome.Shell.Screenshot need
  # the shell's unsafe mode, which this test-only extension turns on.
  cp -r "$here/test-rig/gnome-unsafe-mode@kelvo.test" "$home/.local/share/gnome-shell/extensions/"
  chown -R "$user:" "$home" "$runtime"
  chmod 700 "$home" "$runtime"
  local portal
  for portal in gnome gtk gnome-shell gnome-keyring; do
    [[ -f /usr/share/xdg-desktop-portal/portals/$portal.portal ]] &&
      cp "/usr/share/xdg-desktop-portal/portals/$portal.portal" "$state/gnome-portals/"
  done
  chmod -R a+rX "$state/gnome-portals"
  session_bus_config "$state/gnome-bus.conf"
  # GNOME Shell needs a system bus to start (logind, accounts); a private one without services
  # stands in, so those calls fail quietly instead of the shell exiting.
  write_bus_config "$state/gnome-system-bus.conf" custom "$runtime/system_bus_socket"
  mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix
  local env=("XDG_RUNTIME_DIR=$runtime" "DBUS_SESSION_BUS_ADDRESS=unix:path=$runtime/bus"
    "DBUS_SYSTEM_BUS_ADDRESS=unix:path=$runtime/system_bus_socket" XDG_CURRENT_DESKTOP=GNOME
    XDG_SESSION_DESKTOP=gnome XDG_SESSION_TYPE=wayland "XDG_DESKTOP_PORTAL_DIR=$state/gnome-portals"
    "WAYLAND_DISPLAY=$socket")
  as_user "$user" "$home" "${env[@]}" dbus-daemon --config-file="$state/gnome-bus.conf" --nofork --nopidfile \
    --address="unix:path=$runtime/bus" >"$state/gnome-dbus.log" 2>&1 &
  echo $! >"$state/gnome-dbus.pid"
  as_user "$user" "$home" "${env[@]}" dbus-daemon --config-file="$state/gnome-system-bus.conf" --nofork \
    --nopidfile >"$state/gnome-sysbus.log" 2>&1 &
  echo $! >"$state/gnome-sysbus.pid"
  for _ in $(seq 1 50); do [[ -S $runtime/bus && -S $runtime/system_bus_socket ]] && break; sleep 0.1; done
  as_user "$user" "$home" "${env[@]}" dbus-update-activation-environment "${env[@]}"
  # Before the shell starts: the rig's extension on, no welcome tour.
  as_user "$user" "$home" "${env[@]}" gsettings set org.gnome.shell enabled-extensions "['gnome-unsafe-mode@kelvo.test']"
  as_user "$user" "$home" "${env[@]}" gsettings set org.gnome.shell welcome-dialog-last-shown-version "'999'"
  as_user "$user" "$home" "${env[@]}" gnome-shell --headless --wayland --virtual-monitor 1280x800 \
    --wayland-display "$socket" >"$state/gnome-shell.log" 2>&1 &
  echo $! >"$state/gnome-shell.pid"
  local display="" ready="" shell deadline=$((SECONDS + 60))
  shell=$(cat "$state/gnome-shell.pid")
  while ((SECONDS < deadline)) && kill -0 "$shell" 2>/dev/null; do
    display=$(xwayland_display_of "$user")
    if [[ -S $runtime/$socket && -n $display ]] &&
      as_user "$user" "$home" "${env[@]}" gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
        --method org.gnome.Shell.Eval 'global.context.unsafe_mode' 2>/dev/null | grep -q "true, 'true'"; then
      ready=1
      break
    fi
    sleep 0.1
  done
  if [[ -z $ready ]]; then
    session_missing "GNOME Shell did not come up in unsafe mode (see $state/gnome-shell.log)" GNOME
    return 0
  fi
  echo "$display" >"$state/gnome-display"
  # The shell ends its start-up in the overview; the tests want the desktop, once the start-up is over.
  local hidden=""
  while ((SECONDS < deadline)); do
    if as_user "$user" "$home" "${env[@]}" gdbus call --session --dest org.gnome.Shell --object-path /org/gnome/Shell \
      --method org.gnome.Shell.Eval \
      '!Main.layoutManager._startingUp && (Main.overview.visible ? (Main.overview.hide(), false) : true)' |
      grep -q "true, 'true'"; then
      hidden=1
      break
    fi
    sleep 0.1
  done
  if [[ -z $hidden ]]; then
    session_missing "GNOME Shell did not leave its overview (see $state/gnome-shell.log)" GNOME
    return 0
  fi
  local xauth
  xauth=$(find "$runtime" -maxdepth 1 -name '.mutter-Xwaylandauth.*' -printf '%T@ %p\n' 2>/dev/null |
    sort -rn | head -n1 | cut -d' ' -f2)
  env+=("DISPLAY=:$display" ${xauth:+"XAUTHORITY=$xauth"})
  as_user "$user" "$home" "${env[@]}" dbus-update-activation-environment "${env[@]}"
  as_user "$user" "$home" "${env[@]}" /usr/libexec/gsd-media-keys >"$state/gsd-media-keys.log" 2>&1 &
  echo $! >"$state/gsd-media-keys.pid"
  as_user "$user" "$home" "${env[@]}" /usr/libexec/xdg-desktop-portal-gnome >"$state/xdp-gnome.log" 2>&1 &
  echo $! >"$state/xdp-gnome.pid"
  wait_for_name "$user" "$home" "unix:path=$runtime/bus" org.freedesktop.impl.portal.desktop.gnome \
    /org/freedesktop/portal/desktop
  as_user "$user" "$home" "${env[@]}" /usr/libexec/xdg-desktop-portal >"$state/gnome-xdp.log" 2>&1 &
  echo $! >"$state/gnome-xdp.pid"
  if ! wait_for_name "$user" "$home" "unix:path=$runtime/bus" org.freedesktop.portal.Desktop \
    /org/freedesktop/portal/desktop ||
    ! wait_for_name "$user" "$home" "unix:path=$runtime/bus" org.gnome.SettingsDaemon.MediaKeys \
      /org/gnome/SettingsDaemon/MediaKeys; then
    session_missing "the GNOME session's portal or gsd-media-keys did not answer (see $state/gnome-xdp.log)" GNOME
    return 0
  fi
  echo "test-services: GNOME session on :$display ($socket) up in $((SECONDS - began)) s" >&2
  session_exports GNOME "$user" "$home" "$runtime" "$socket" "$display" "$xauth"
}

# Stops the daemons and waits until they are gone: an X server still shutting down would remove
# the socket of the next one started on the same display.
stop_quiet() {
  local pids=()
  for name in gsd-media-keys gnome-xdp xdp-gnome gnome-shell gnome-sysbus gnome-dbus kde-xdp xdp-kde kwin kde-dbus \
    sway sway-dbus openbox pulse xvfb; do
    if [[ -f "$state/$name.pid" ]]; then
      local pid
      pid=$(cat "$state/$name.pid")
      kill "$pid" 2>/dev/null && pids+=("$pid")
      rm -f "$state/$name.pid"
    fi
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  done
  stop_session_leftovers "${KELVO_KDE_USER:-kelvo-kde}" "$state/kde-runtime"
  stop_session_leftovers "${KELVO_GNOME_USER:-kelvo-gnome}" "$state/gnome-runtime"
}

# What a desktop session's bus started on demand (portals' helpers, the permission store, settings
# daemons) runs in that session's runtime folder; those processes are found by it and stopped by
# PID. Then the X sockets and lock files XWayland left (mutter leaves them when it is stopped).
stop_session_leftovers() {
  local user=$1 runtime=$2
  [[ -d $runtime ]] && id "$user" >/dev/null 2>&1 || return 0
  local pid pids=()
  for pid in $(pgrep -u "$user" 2>/dev/null); do
    { tr '\0' '\n' <"/proc/$pid/environ"; } 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$runtime" || continue
    kill "$pid" 2>/dev/null && pids+=("$pid")
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 30); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  done
  local socket number owner
  for socket in $(find /tmp/.X11-unix -maxdepth 1 -type s -user "$user" -name 'X*' 2>/dev/null); do
    number=${socket##*/X}
    owner=$(tr -dc 0-9 <"/tmp/.X$number-lock" 2>/dev/null || true)
    if [[ -z $owner ]] || ! kill -0 "$owner" 2>/dev/null; then
      rm -f "$socket" "/tmp/.X$number-lock"
    fi
  done
}

case "$cmd" in
  start) start ;;
  stop) stop_quiet ;;
  *) echo "usage: $0 start|stop <state-dir>" >&2; exit 2 ;;
esac
