# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the copy benchmarks (sourced; needs $scale set).

make_trees() { # ROOT
    local root=$1
    mkdir -p "$root/many" "$root/one" "$root/tiny"
    local files_per_folder=$((100 / scale)) size=$((1024 * 1024 * 1024 / 10000))
    for d in $(seq 1 100); do
        mkdir -p "$root/many/d$d" "$root/tiny/d$d"
        for f in $(seq 1 "$files_per_folder"); do
            head -c "$size" /dev/urandom >"$root/many/d$d/f$f"
        done
        chmod 750 "$root/many/d$d"
    done
    # 1,000 tiny files per folder, made by one process
    python3 -c 'import sys
for d in range(1, 101):
    for f in range(1, int(sys.argv[2]) + 1):
        open(f"{sys.argv[1]}/d{d}/t{f}", "w").write(f"{d} {f}\n")' "$root/tiny" $((1000 / scale))
    head -c $((2 * 1024 * 1024 * 1024 / scale)) /dev/urandom >"$root/one/big"
    ln -s one/big "$root/many/link"
}

time_of() { # COMMAND...
    local start end
    sync
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    echo "$end - $start" | bc -l
}
