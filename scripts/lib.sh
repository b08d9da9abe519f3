# Shared by the scripts, which source it from the tree's top folder.

# configure_build DIR [CMAKE_OPTION...] [-- TARGET...]: configures DIR with Ninja as
# RelWithDebInfo (every build of this tree, the Windows one too) with the options,
# then builds the targets, or everything without any. QUIET=1 hides configure's report.
configure_build() {
  local dir=$1 options=() targets=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do options+=("$1"); shift; done
  [ $# -eq 0 ] || shift
  targets=("$@")
  if [ -n "${QUIET:-}" ]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
  else
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}"
  fi
  if [ ${#targets[@]} -gt 0 ]; then
    cmake --build "$dir" --target "${targets[@]}"
  else
    cmake --build "$dir"
  fi
}

# configure_build_windows [TARGET...]: the MinGW-w64 cross build in build-win, whose
# tests take the simulator from the native build in build/.
configure_build_windows() {
  configure_build build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DNORVELL_HOST_BUILD="$PWD/build" -- "$@"
}

# start_boxsim OUT BOXSIM [ARG...]: starts the box simulator BOXSIM with the arguments
# in the background, its output in OUT; sets sim_pid, and sim_pty once it has named
# its pseudo-terminal (within five seconds, or it fails).
start_boxsim() {
  local out=$1 boxsim=$2
  shift 2
  "$boxsim" "$@" >"$out" &
  sim_pid=$!
  sim_pty=
  for _ in $(seq 100); do grep -q '^PTY ' "$out" 2>/dev/null && break; sleep 0.05; done
  sim_pty=$(sed -n 's/^PTY //p' "$out")
  [ -n "$sim_pty" ] || { echo "the box simulator named no pseudo-terminal: $(cat "$out")" >&2; return 1; }
}

# start_xvfb: starts an X server (Xvfb, 1024x768 in true colour, no TCP) on a display
# that it picks itself among the free ones, so runs beside each other never meet;
# sets xvfb_pid, and exports DISPLAY once the server takes connections (within ten
# seconds, or it fails).
start_xvfb() {
  local named n
  named=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$named" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$named" ] && break; sleep 0.1; done
  n=$(head -n 1 "$named")
  rm -f "$named"
  [ -n "$n" ] || { echo "Xvfb named no display within ten seconds" >&2; return 1; }
  export DISPLAY=:$n
}

# make_wineprefix [LINGER]: makes the Wine prefix $WINEPREFIX, or brings it up to date,
# with Wine's Tahoma in it (it has the Arabic letters; fonts-wine ships it where Wine's
# own search does not look), under a server of its own started with nowhere to write:
# one that a wine command starts writes its exit dump into that command's output. The
# server stays up LINGER seconds after the prefix's last program, or without LINGER
# until `wineserver -k`. Wine's desktop takes the DISPLAY that the server starts on.
make_wineprefix() {
  mkdir -p "$WINEPREFIX"
  { wineserver -k || true; wineserver -w || true; wineserver "-p${1:-}"; } </dev/null >/dev/null 2>&1
  wine wineboot --init </dev/null >/dev/null 2>&1
  cp /usr/share/wine/fonts/tahoma.ttf /usr/share/wine/fonts/tahomabd.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
}
