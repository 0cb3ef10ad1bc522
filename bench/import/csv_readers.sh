#!/usr/bin/env bash
# Delimited-text import beside other readers, in one run on one file:
# 1,000,000 records of 10 fields (2 integers, 6 reals, an ISO date, a text of
# 5 levels), written here with a fixed seed. Each reader reads the file
# fully typed (the date as a date) and is timed with /usr/bin/time -v: wall
# time and peak resident memory. Readers that are not installed are skipped
# (scripts/install-deps --reference installs R with data.table and pandas).
#
#   bench/import/csv_readers.sh [build folder, default build] [records]
#
# ROUNDS=n runs every reader n times in turn and ends with each one's
# medians; BASELINE=<another build folder> runs its csv_import_once beside
# ours in each round (an older build, to compare before and after);
# READERS="korvid fread" picks readers (of korvid, pandas, fread, read.csv;
# default all). The load average is printed before and after.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
records=${2:-1000000}
ours=$build/bin/csv_import_once
rounds=${ROUNDS:-1}
baseline=${BASELINE:+$BASELINE/bin/csv_import_once}
readers=${READERS:-korvid pandas fread read.csv}
wants() { [[ " $readers " == *" $1 "* ]]; }
# Debian's Python, where python3-pandas is installed.
py=${PYTHON:-/usr/bin/python3}
[[ -x $ours ]] || { echo "build $ours first (cmake --build $build --target csv_import_once)" >&2; exit 1; }
[[ -z $baseline || -x $baseline ]] || { echo "no $baseline" >&2; exit 1; }

dir=$(mktemp -d /tmp/korvid-csv-bench-XXXXXX)
trap 'rm -rf "$dir"' EXIT
file=$dir/records.csv

"$py" - "$file" "$records" <<'PY'
import random, sys, datetime
path, n = sys.argv[1], int(sys.argv[2])
rng = random.Random(20261217)
levels = ["north", "south", "east", "west", "centre"]
start = datetime.date(2000, 1, 1).toordinal()
with open(path, "w") as f:
    f.write("id,count,height,weight,score,ratio,income,temp,visit,region\n")
    for i in range(n):
        day = datetime.date.fromordinal(start + rng.randrange(9000)).isoformat()
        f.write("%d,%d,%.2f,%.3f,%.4f,%.6f,%.2f,%.1f,%s,%s\n" % (
            i + 1, rng.randrange(1000), rng.gauss(170, 10), rng.gauss(70, 12), rng.random() * 100,
            rng.random(), rng.lognormvariate(10, 1), rng.gauss(15, 8), day, levels[rng.randrange(5)]))
PY
size=$(stat -c %s "$file")
threads=$(nproc)
printf 'file: %d records, %.1f MB; %d hardware threads; load %s\n' "$records" "$(echo "$size/1048576" | bc -l)" \
  "$threads" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-24s %10s %10s %14s\n' reader "wall (s)" "cpu (s)" "peak RSS (MB)"

results=$dir/results
: > "$results"
run() {
  local name=$1; shift
  local log=$dir/time.log
  if ! /usr/bin/time -v -o "$log" "$@" > "$dir/out.txt" 2> "$dir/err.txt"; then
    printf '%-24s %s\n' "$name" "failed: $(tail -1 "$dir/err.txt")"
    return
  fi
  local wall cpu rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$log")
  cpu=$(awk -F': ' '/User time|System time/ {s += $2} END {print s}' "$log")
  rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$log")
  printf '%-24s %10.2f %10.2f %14s   %s\n' "$name" "$wall" "$cpu" "$rss" "$(tr '\n' ' ' < "$dir/out.txt")"
  printf '%s\t%s\t%s\t%s\n' "$name" "$wall" "$cpu" "$rss" >> "$results"
}

# Whole processes are timed, start-up included (cpu: user + system over all
# threads); each reader prints what it read so that the types can be checked.
round() {
if wants korvid; then
  run "korvid (ours)" "$ours" "$file"
  [[ -n $baseline ]] && run "korvid (baseline)" "$baseline" "$file"
fi
if wants pandas; then
if "$py" -c 'import pandas' 2>/dev/null; then
  run "pandas read_csv" "$py" -c '
import sys, pandas
d = pandas.read_csv(sys.argv[1], parse_dates=["visit"])
print(len(d), "records;", d.dtypes["visit"], d.dtypes["height"])' "$file"
else
  echo "pandas read_csv          not installed"
fi
fi
if wants fread; then
if command -v Rscript > /dev/null && Rscript -e 'library(data.table)' > /dev/null 2>&1; then
  run "data.table fread" Rscript -e '
suppressMessages(library(data.table))
d <- fread(commandArgs(TRUE)[1], colClasses = list(IDate = "visit"))
cat(nrow(d), "records;", class(d$visit)[1], class(d$height), getDTthreads(), "threads\n")' "$file"
else
  echo "data.table fread         not installed"
fi
fi
if wants read.csv; then
if command -v Rscript > /dev/null; then
  run "R read.csv" Rscript -e '
d <- read.csv(commandArgs(TRUE)[1], colClasses = c(visit = "Date"))
cat(nrow(d), "records;", class(d$visit), class(d$height), "\n")' "$file"
else
  echo "R read.csv               not installed"
fi
fi
}
for ((r = 1; r <= rounds; r++)); do
  ((rounds == 1)) || echo "round $r; load $(cut -d' ' -f1-3 /proc/loadavg)"
  round
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
if ((rounds > 1)); then
  echo "medians of $rounds rounds:"
  cut -f1 "$results" | awk '!seen[$0]++' | while IFS= read -r name; do
    median() { awk -F'\t' -v n="$name" -v c="$1" '$1 == n {print $c}' "$results" | sort -g |
      awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
    printf '%-24s %10.2f %10.2f %14.0f\n' "$name" "$(median 2)" "$(median 3)" "$(median 4)"
  done
fi
