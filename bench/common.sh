# What the bench scripts share; sourced, not run.

# Ends the script with the list of what is missing and the Debian packages
# that hold it.  require_tools "PACKAGES" TOOL...
require_tools() {
  local packages=$1
  shift
  local missing=()
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if [ "${#missing[@]}" -gt 0 ]; then
    echo "missing: ${missing[*]} (apt-get install $packages)" >&2
    exit 2
  fi
}

# Builds redat in Release into the build directory given (made absolute, so
# that it still names it once the script has moved to its fixtures) and sets
# $redat to the binary.  build_release_redat REPO_DIR BUILD_DIR
build_release_redat() {
  local repo=$1
  mkdir -p "$2"
  local build
  build=$(cd "$2" && pwd)
  echo "== building redat (Release) in $build"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DREDAT_TESTS=OFF >/dev/null
  fi
  cmake --build "$build" --target redat -j"$(nproc)" >/dev/null
  redat="$build/redat"
}
