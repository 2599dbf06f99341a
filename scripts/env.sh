# Sourced by the other scripts: the build folder and a throw-away Wine prefix
# inside it, with no Mono or Gecko prompts, and one warm wineserver.
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${SKARVLIN_BUILD:-$repo/build}
export WINEPREFIX=$build/wineprefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

configure_and_build() {
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$repo/cmake/mingw-w64-posix.cmake" >/dev/null
    fi
    cmake --build "$build" -- -j"$(nproc)"
}

start_wine() {
    mkdir -p "$WINEPREFIX"
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        wineboot -i >"$build/wineboot.log" 2>&1 || true
    fi
    wineserver -p >"$build/wineserver.log" 2>&1 </dev/null || true
}

stop_wine() {
    wineserver -k >/dev/null 2>&1 || true
}
