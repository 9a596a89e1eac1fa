# What the package checks share; sourced, with `work` set to a folder of the caller's own.

# Says what went wrong, in the name of the calling script, and ends it.
fail() {
  echo "${0##*/}: $*" >&2
  exit 1
}

# Runs a command with its output kept, shown only when it fails.
quietly() {
  "$@" >"$work/output" 2>&1 || { cat "$work/output" >&2; fail "failed: $*"; }
}

# Makes the Debian package of build folder $1 under $work/package and prints its path.
make_package() {
  quietly cpack -G DEB --config "$1/CPackConfig.cmake" -B "$work/package"
  local debs=("$work/package/"*.deb)
  ((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "cpack made no single .deb: ${debs[*]}"
  echo "${debs[0]}"
}
