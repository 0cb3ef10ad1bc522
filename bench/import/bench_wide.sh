#!/usr/bin/env bash
# Peak memory of wide tables: delimited text of one record under 100,000 and
# under 1,000,000 columns (past the column limit, refused from its header),
# 20,000 columns of 50 records, and a Stata dictionary of 100,000 one-byte
# columns over a 100,000-byte record, each imported once by our importer.
#   bench/import/bench_wide.sh [build-dir]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

python3 - "$dir" <<'PY'
import sys
d = sys.argv[1]
def write(name, columns, rows):
    with open(f"{d}/{name}", "w") as f:
        f.write(",".join(f"c{i}" for i in range(columns)) + "\n")
        for r in range(rows):
            f.write(",".join(str((i + r) % 10) for i in range(columns)) + "\n")
write("cols-1e5.csv", 100000, 1)
write("cols-1e6.csv", 1000000, 1)
write("cols-2e4-rows-50.csv", 20000, 50)
with open(f"{d}/wide.dct", "w") as f:
    f.write("dictionary {\n")
    for i in range(100000):
        f.write(f"  _column({i + 1}) byte v{i} %1f\n")
    f.write("}\n")
with open(f"{d}/wide.txt", "w") as f:
    f.write("".join(str(i % 10) for i in range(100000)) + "\n")
PY
for f in cols-1e5.csv cols-2e4-rows-50.csv cols-1e6.csv; do
  echo "== $f $(du -h "$dir/$f" | cut -f1)"
  /usr/bin/time -f "           %e s elapsed, peak RSS %M KB" "$build/bin/time_xlsx_import" "$dir/$f" || true
done
echo "== wide.dct over wide.txt $(du -h "$dir/wide.dct" | cut -f1)"
/usr/bin/time -f "           %e s elapsed, peak RSS %M KB" "$build/bin/time_xlsx_import" "$dir/wide.dct" "$dir/wide.txt" || true
