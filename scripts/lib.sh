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
