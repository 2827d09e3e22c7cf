# SPDX-License-Identifier: GPL-3.0-or-later
# Alternating pairs, for the benchmarks that compare two runs (sourced by sh
# and bash scripts alike).
#
# A figure is the median of PAIRS pairs (default 5, never fewer). Each pair
# runs both sides, the first side first in odd pairs and second in even
# ones, with `sync` before every run: neither side is always the one that
# pays for the other's dirty pages or finds the warmer cache, and one slow
# run on a shared machine moves the median little. The load average goes
# with the figures.

pairs_count() {
    _n=${PAIRS:-5}
    [ "$_n" -ge 5 ] 2>/dev/null || _n=5
    echo "$_n"
}

# The median of the numbers on standard input, one a line.
pairs_median() {
    sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) exit 1
        if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

pairs_load() {
    cut -d' ' -f1-3 /proc/loadavg
}

# The wall time of COMMAND... in seconds, its output dropped.
pairs_wall() {
    _start=$(date +%s%N)
    "$@" >/dev/null
    _end=$(date +%s%N)
    awk -v a="$_start" -v b="$_end" 'BEGIN { printf "%.6f\n", (b - a) / 1e9 }'
}

# The "seconds:" figure of a pelmar-bench run of COMMAND...: the engine's
# own time.
pairs_seconds() {
    "$@" | sed -n 's/^seconds: //p' | tail -n 1
}

# pairs_run LABEL FIRST SECOND
# Runs the commands FIRST and SECOND (functions, usually) in alternating
# pairs; each gets the pair's number as its argument and prints its seconds.
# Prints a line per pair and sets pairs_first and pairs_second (the median
# seconds of each side) and pairs_ratio (the median of the pairs' ratios
# FIRST / SECOND). Returns 1 when a side printed no number.
pairs_run() {
    _label=$1
    _a=$2
    _b=$3
    _count=$(pairs_count)
    _dir=$(mktemp -d "${TMPDIR:-/tmp}/pelmar-pairs-XXXXXX")
    _i=1
    while [ "$_i" -le "$_count" ]; do
        if [ $((_i % 2)) = 1 ]; then
            sync
            _x=$($_a "$_i") || _x=""
            sync
            _y=$($_b "$_i") || _y=""
        else
            sync
            _y=$($_b "$_i") || _y=""
            sync
            _x=$($_a "$_i") || _x=""
        fi
        case $_x in '' | *[!0-9.e-]*) echo "$_label: pair $_i: no time from $_a ($_x)" >&2; rm -rf "$_dir"; return 1 ;; esac
        case $_y in '' | *[!0-9.e-]*) echo "$_label: pair $_i: no time from $_b ($_y)" >&2; rm -rf "$_dir"; return 1 ;; esac
        echo "$_x" >>"$_dir/a"
        echo "$_y" >>"$_dir/b"
        awk -v x="$_x" -v y="$_y" 'BEGIN { if (y > 0) printf "%.6f\n", x / y; else print 0 }' >>"$_dir/r"
        printf '  pair %d of %s: %.4f s and %.4f s (load %s)\n' "$_i" "$_label" "$_x" "$_y" "$(pairs_load)"
        _i=$((_i + 1))
    done
    pairs_first=$(pairs_median <"$_dir/a")
    pairs_second=$(pairs_median <"$_dir/b")
    pairs_ratio=$(pairs_median <"$_dir/r")
    rm -rf "$_dir"
}
