#!/usr/bin/env bash
# Reads an XLSX of 200,000 rows and 10 columns (numbers, dates, texts) with
# our importer and with openpyxl in read-only mode, in one run.
#   bench/import/bench_xlsx.sh [build-dir]
# Needs python3-openpyxl (scripts/install-deps --reference).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
book=$dir/bench.xlsx

/usr/bin/python3 - "$book" <<'PY'
import datetime, random, sys
import openpyxl
random.seed(7)
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("Data")
ws.append(["id", "x", "y", "z", "when", "group", "count", "ratio", "label", "flag"])
day = datetime.datetime(2000, 1, 1)
for i in range(200000):
    ws.append([i, random.gauss(0, 1), random.random() * 1000, random.uniform(-5, 5),
               day + datetime.timedelta(days=i % 9000, seconds=i % 86400),
               random.choice(["north", "south", "east", "west"]), random.randint(0, 100),
               random.random(), f"item {i % 5000}", i % 2 == 0])
wb.save(sys.argv[1])
PY
echo "workbook: $(du -h "$book" | cut -f1), 200000 rows x 10 columns"

"$build/bin/time_xlsx_import" "$book"

/usr/bin/python3 - "$book" <<'PY'
import resource, sys, time
import openpyxl
start = time.monotonic()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
rows = 0
for ws in wb.worksheets:
    for row in ws.iter_rows(values_only=True):
        rows += 1
seconds = time.monotonic() - start
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
print(f"openpyxl  {seconds:.2f} s  {rows - 1} records  (read-only mode)  peak {peak:.0f} MB")
PY
