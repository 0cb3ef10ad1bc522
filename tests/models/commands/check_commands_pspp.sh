#!/bin/sh
# Runs the SPSS text of each model of the commands test that PSPP has the
# procedure for (REGRESSION, LOGISTIC REGRESSION) on the table of
# reference/model_fits.R, and compares the coefficients PSPP prints (two
# decimals) with R's reference fits. Run from tests/models:
#   sh commands/check_commands_pspp.sh > commands/check_commands_pspp.out
set -e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$(pwd)/reference/model_fits_data.csv
status=0
for file in commands/*.txt; do
    spss=$(sed -n '/^## SPSS$/,/^## Stata$/p' "$file" | sed '1d;$d')
    echo "$spss" | grep -qE '^(logistic )?regression ' || continue
    key=$(sed -n 1p "$file" | sed 's/^# reference //')
    # PSPP has no /contrast for logistic regression and takes the last
    # category as the base: without it, only the numeric covariates compare.
    only=all
    case "$spss" in *"/contrast"*) only=numeric; spss=$(echo "$spss" | sed 's| /contrast ([^)]*) = indicator(1)||g') ;; esac
    {
        echo "GET DATA /TYPE=TXT /FILE='$data' /ARRANGEMENT=DELIMITED /DELIMITERS=\",\" /FIRSTCASE=2"
        echo "  /VARIABLES= x1 F8.4 x2 F8.4 g A1 h A1 panel F4.0 y F10.4 yb F1.0 ycount F4.0 ynb F4.0 yord F1.0"
        echo "  ymulti A2 time F10.3 status F1.0 w F1.0 z F8.4 xe F8.4 yiv F8.4."
        echo "$spss"
    } > "$work/model.sps"
    pspp -O format=csv -o "$work/out.csv" "$work/model.sps" > "$work/log" 2>&1 || { cat "$work/log"; status=1; continue; }
    # The B column of the coefficients table, constant first as in the reference.
    if grep -q '^Table: Variables in the Equation' "$work/out.csv"; then
        b=$(sed -n '/^Table: Variables in the Equation/,/^$/p' "$work/out.csv" | awk -F, 'NR > 2 && $3 != "" { print $3 }')
        b=$(echo "$b" | tail -n 1; echo "$b" | sed '$d')
    else
        b=$(sed -n '/^Table: Coefficients/,/^$/p' "$work/out.csv" | awk -F, 'NR > 3 && $2 != "" { print $2 }')
    fi
    want=$(grep "^$key.coef " reference/model_fits_expected.txt | cut -d' ' -f2-)
    result=$(printf '%s\n' $b | paste -sd' ')
    verdict=$(awk -v got="$result" -v want="$want" -v only="$only" 'BEGIN {
        n = split(got, g, " "); m = split(want, w, " ");
        if (n != m) { print "FAIL (" n " coefficients, " m " expected)"; exit }
        first = only == "all" ? 1 : 2; last = only == "all" ? n : 3
        worst = 0; for (i = first; i <= last; i++) { d = g[i] - w[i]; if (d < 0) d = -d; if (d > worst) worst = d }
        print (worst <= 0.0051 ? "ok" : "FAIL") " largest difference " worst }')
    echo "$(basename "$file") $key ($only): PSPP $result / R $want: $verdict"
    case "$verdict" in FAIL*) status=1 ;; esac
done
exit $status
