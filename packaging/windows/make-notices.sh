#!/usr/bin/env bash
# make-notices.sh OUT: the notices of the code built into the Windows programs,
# taken word for word from the copyright files of the Debian packages it comes from.
set -euo pipefail
out=$1
parts=(
  "CLI11 (command-line parsing)|/usr/share/doc/libcli11-dev/copyright"
  "Asio (serial lines and timers, in both programs)|/usr/share/doc/libasio-dev/copyright"
  "MinGW-w64 runtime and winpthreads (start-up code, C runtime, threads, in both programs)|/usr/share/doc/mingw-w64-x86-64-dev/copyright"
)
{
  cat <<'HEAD'
Third-party notices
===================

Norvell Loader's own code is under the MIT licence in LICENSE.txt. The programs
norvell-loader.exe and norvell-load.exe also hold code of the projects below,
compiled in. Each section is that project's copyright file as Debian ships it.

The C++ standard library and GCC's support library are linked in as well; they
are under the GNU GPL version 3 with the GCC Runtime Library Exception, which
puts no condition on programs compiled with them.
HEAD
  for part in "${parts[@]}"; do
    title=${part%%|*}
    file=${part#*|}
    [ -f "$file" ] || { echo "make-notices: $file is missing (is its package installed?)" >&2; exit 1; }
    printf '\n\n%s\n%s\n\n' "$title" "$(printf '%*s' ${#title} '' | tr ' ' =)"
    cat "$file"
  done
} >"$out"
