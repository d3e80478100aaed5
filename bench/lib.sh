# shellcheck shell=bash
# Sourced by bench/run, bench/peers and bench/program: the cores a measured run is pinned to,
# the header line that says what was measured, and the generated towns they share. The caller
# defines die (prints its message naming the script, exits 1) and sets BUILD.

# count_cpus LIST: the number of cores in a list as taskset takes it ("3", "0-3", "0,2-3").
count_cpus() {
    local part n=0 IFS=,
    for part in $1; do
        if [[ $part == *-* ]]; then
            n=$((n + ${part#*-} - ${part%-*} + 1))
        else
            n=$((n + 1))
        fi
    done
    echo "$n"
}

# bench_cores: sets BENCH_CPUS, the cores the measured processes run on, as a taskset list, and
# BENCH_NCPUS, their number. DIR_BENCH_CPU chooses them ("3", "0-3"); without it a script
# started under taskset (or another affinity narrower than the machine) measures on exactly
# the cores it was given, and one started unrestricted on the machine's last core. Checks
# DIR_THREADS, which the engine reads to fix its number of threads, when it is set.
bench_cores() {
    local all given
    all=$(getconf _NPROCESSORS_ONLN)
    given=$(sed -n 's/^Cpus_allowed_list:[[:space:]]*//p' /proc/$$/status)
    if [ -n "${DIR_BENCH_CPU:-}" ]; then
        BENCH_CPUS=$DIR_BENCH_CPU
    elif [ -n "$given" ] && [ "$(count_cpus "$given")" -lt "$all" ]; then
        BENCH_CPUS=$given
    else
        BENCH_CPUS=$((all - 1))
    fi
    check_cores DIR_BENCH_CPU "$BENCH_CPUS"
    BENCH_NCPUS=$(count_cpus "$BENCH_CPUS")
    if [ -n "${DIR_THREADS+set}" ] && ! [[ ${DIR_THREADS} =~ ^[1-9][0-9]*$ ]]; then
        die "DIR_THREADS must be a positive whole number, not '${DIR_THREADS}'"
    fi
}

# bench_cores_text: "cores 0-3 (4 of 15), DIR_THREADS=4", for the header of a run.
bench_cores_text() {
    local text all
    all=$(getconf _NPROCESSORS_ONLN)
    text="cores $BENCH_CPUS ($BENCH_NCPUS of $all)"
    if [ -n "${DIR_THREADS+set}" ]; then
        text+=", DIR_THREADS=$DIR_THREADS"
    else
        text+=", DIR_THREADS not set"
    fi
    echo "$text"
}

# bench_town N [K]: BENCH_DATA/N, a town of N subscribers (with K, BENCH_DATA/N-monthK, the same
# town K months later; BENCH_DATA: DIR_BENCH_DATA, else BUILD/bench-data), generated once and
# again only when
# the generator binary has changed (its checksum is kept in generated-by, written last, so that
# an interrupted generation is done again). Its files are dated an hour back, as settled
# monthly tables are: the engine takes a file changed in the last seconds for one still being
# written.
bench_town() {
    local n=$1 month=${2:-0} data="$BENCH_DATA/$1"
    [ "$month" -eq 0 ] || data+="-month$month"
    local generator="$BUILD/tools/make-sample-data/make-sample-data"
    local stamp
    stamp=$(sha256sum "$generator" | cut -d' ' -f1)
    if [ "$(cat "$data/generated-by" 2>/dev/null)" != "$stamp" ]; then
        echo "Generating $n subscribers into $data"
        rm -rf "$data"
        "$generator" --subscribers "$n" --month "$month" "$data" >/dev/null ||
            die "generating $n subscribers: make-sample-data ended with exit code $?"
        touch -d '1 hour ago' "$data"/Data/*
        echo "$stamp" >"$data/generated-by"
    fi
}

BENCH_DATA=${DIR_BENCH_DATA:-$BUILD/bench-data}

# bench_build TARGET...: configures BUILD when it holds no build yet (Ninja, as scripts/start
# does; a folder configured before, with whatever generator, is kept as it is: CMake refuses
# another generator over an existing cache), then builds the targets.
bench_build() {
    if [ ! -f "$BUILD/CMakeCache.txt" ]; then
        cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIR_WERROR=ON
    fi
    cmake --build "$BUILD" --target "$@"
}

# check_cores NAME LIST: dies unless LIST is a list of this machine's cores as taskset takes it.
check_cores() {
    local all part
    all=$(getconf _NPROCESSORS_ONLN)
    [[ $2 =~ ^[0-9]+(-[0-9]+)?(,[0-9]+(-[0-9]+)?)*$ ]] ||
        die "$1 must be a core or a list of cores as taskset takes it (3, 0-3), not '$2'"
    for part in ${2//,/ }; do
        if [ "${part#*-}" -ge "$all" ] || [ "${part%-*}" -gt "${part#*-}" ]; then
            die "$1=$2 is not a list of this machine's cores (0-$((all - 1)))"
        fi
    done
}
