# Shared by scripts/start, scripts/test and scripts/package: installs the Debian packages that
# are missing and configures and builds the project in build/. Sourced, not run.
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD="$ROOT/build"
ASAN_BUILD="$ROOT/build-asan"
TSAN_BUILD="$ROOT/build-tsan"

# What building needs is the Build-Depends field of debian/control, the one list of it (the
# first of alternatives, without versions; debhelper-compat is debhelper's). Beside it: the
# compiler and the package tools that make the .deb (build-essential, dpkg-dev, debhelper), and
# what the program needs to run from the build folder: Qt's platform plugins and Russian
# translation and the metric twins of the fonts.
build_depends() {
    sed -n '/^Build-Depends:/,/^[^ ]/p' "$ROOT/debian/control" | sed '$!b; /^[^ ]/d' |
        sed 's/^Build-Depends://' | tr ',' '\n' | sed 's/|.*//; s/(.*)//; s/\[.*\]//; s/<.*>//' |
        tr -d ' \t' | sed 's/^debhelper-compat$/debhelper/' | grep -v '^$' || true
}
mapfile -t BUILD_DEPENDS < <(build_depends)
PACKAGES=(
    build-essential dpkg-dev "${BUILD_DEPENDS[@]}"
    qt6-qpa-plugins qt6-translations-l10n fonts-liberation
)

# What the tests, the benchmarks and the reliability checks add: the test library and the
# SQLite oracle; X server, window manager and X tools for the end-to-end tests; a CUPS server
# with the PDF tools for printing; Python with dbfread for the tools' tests; the validators of
# the packaging tests; clang for the fuzzers; valgrind and strace; git for the clones of the
# package's reproducibility check.
TEST_PACKAGES=(
    libgtest-dev libgmock-dev libsqlite3-dev
    xvfb xdotool x11-utils imagemagick openbox
    cups-daemon cups-client poppler-utils
    python3 python3-dbfread python3-dbf gdal-bin shapelib
    desktop-file-utils appstream lintian
    clang-14 libclang-rt-14-dev valgrind strace git
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_missing: what building and running need; install_missing test: the test tools too.
install_missing() {
    local wanted=("${PACKAGES[@]}")
    if [ "${1:-}" = test ]; then wanted+=("${TEST_PACKAGES[@]}"); fi
    local missing=()
    for p in "${wanted[@]}"; do
        if [ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)" != 'install ok installed' ]; then
            missing+=("$p")
        fi
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update -qq
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

# configure DIR OPTION...: configures DIR with the options every time, so that a build folder
# made before an option was added, or by hand, still gets it (the cache keeps what it was given
# once and would otherwise keep it for good). The generator is chosen only for a new folder.
configure() {
    local dir=$1
    shift
    local generator=()
    if [ ! -f "$dir/CMakeCache.txt" ]; then generator=(-G Ninja); fi
    cmake -S "$ROOT" -B "$dir" "${generator[@]}" "$@"
}

# build_all: the program, the tools, the tests and the benchmarks. build_all program: the
# program and the tools alone, which need none of the test packages.
build_all() {
    local with=ON
    if [ "${1:-}" = program ]; then with=OFF; fi
    configure "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIR_WERROR=ON \
        -DDIR_BUILD_TESTS=$with -DDIR_BUILD_BENCH=$with
    cmake --build "$BUILD" --parallel "$(nproc)"
}

# The same project with AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/.
# -fno-sanitize=bounds: GCC 12 miscompiles a call through a member-function pointer taken from
# an array element in a loop under it (it reads an uninitialised copy of the index); ASan still
# catches every access outside an array.
build_asan() {
    local san="-fsanitize=address,undefined -fno-sanitize=bounds -fno-sanitize-recover=undefined"
    configure "$ASAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DDIR_WERROR=ON -DDIR_BUILD_BENCH=OFF \
        -DCMAKE_CXX_FLAGS="$san -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="$san" -DCMAKE_SHARED_LINKER_FLAGS="$san"
    cmake --build "$ASAN_BUILD" --parallel "$(nproc)"
}

# The engine, its tools and their tests with ThreadSanitizer in build-tsan/: no windows, no
# benchmarks, since the threads are the engine's. -O1 keeps the runs quick enough for CI.
build_tsan() {
    local san="-fsanitize=thread"
    configure "$TSAN_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DDIR_WERROR=ON -DDIR_BUILD_GUI=OFF \
        -DDIR_BUILD_BENCH=OFF -DCMAKE_CXX_FLAGS="$san -fno-omit-frame-pointer" \
        -DCMAKE_EXE_LINKER_FLAGS="$san" -DCMAKE_SHARED_LINKER_FLAGS="$san"
    cmake --build "$TSAN_BUILD" --parallel "$(nproc)"
}

# Options of ThreadSanitizer for runs in build-tsan/: a report fails the run (exit code 66 at
# its end), and only oneTBB's own objects are suppressed (see the file).
export_tsan_options() {
    export TSAN_OPTIONS="suppressions=$ROOT/tests/sanitizers/tsan.supp history_size=4"
}

# Options of the sanitizer runtimes for test runs in build-asan/.
export_sanitizer_options() {
    export ASAN_OPTIONS=detect_leaks=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    export LSAN_OPTIONS=suppressions=$ROOT/tests/sanitizers/lsan.supp:print_suppressions=0
}
