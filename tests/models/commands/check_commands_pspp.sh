#!/bin/sh
# Runs the SPSS text of each model of the commands test in PSPP on the table
# of reference/model_fits.R, and compares every coefficient and standard
# error PSPP prints (at its two decimals) with R's reference fits. Run from
# tests/models:
#   sh commands/check_commands_pspp.sh > commands/check_commands_pspp.out
#
# PSPP has REGRESSION and LOGISTIC REGRESSION; the texts of the other
# procedures are listed as lacking. Two subcommands PSPP lacks are put in
# other words for the same model:
# - /contrast (v) = indicator(1): PSPP takes the last category as the base,
#   so v is given as the indicators of its categories after the first;
# - /regwgt=w: weight by w gives the same coefficients (not the same
#   standard errors, which are then not compared).
set -e
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data=$(pwd)/reference/model_fits_data.csv
status=0
# The categories of a text column of the table, in order.
levels() {
    col=$(head -1 "$data" | tr ',' '\n' | grep -nx "$1" | cut -d: -f1)
    tail -n +2 "$data" | cut -d, -f"$col" | sort -u
}
for file in commands/*.txt; do
    spss=$(sed -n '/^## SPSS$/,/^## Stata$/p' "$file" | sed '1d;$d')
    procedure=$(echo "$spss" | grep -v '^\*' | grep -v '^weight by' | grep -v '^compute' | head -1 | awk '{ print $1 }')
    case "$procedure" in
    regression | logistic) ;;
    *)
        echo "$(basename "$file"): PSPP lacks $procedure"
        continue
        ;;
    esac
    key=$(sed -n 1p "$file" | sed 's/^# reference //')
    se_key=$(sed -n 3p "$file" | sed 's/^# errors //')
    preface=""
    compare_se=yes
    # Each categorical variable becomes the indicators of its later categories.
    for v in $(echo "$spss" | sed -n 's|.*/contrast (\([^)]*\)) = indicator(1).*|\1|p'); do
        indicators=""
        for l in $(levels "$v" | tail -n +2); do
            preface="${preface}compute ${v}_$l = ($v = '$l').
"
            indicators="$indicators ${v}_$l"
        done
        spss=$(echo "$spss" | sed "s| /contrast ($v) = indicator(1)||; s| /categorical = $v||; s| with \(.*\)\b$v\b| with \1${indicators# }|")
    done
    case "$spss" in *"/regwgt="*)
        w=$(echo "$spss" | sed -n 's|.*/regwgt=\([A-Za-z0-9_]*\).*|\1|p')
        preface="${preface}weight by $w.
"
        spss=$(echo "$spss" | sed 's| /regwgt=[A-Za-z0-9_]*||')
        compare_se=no
        ;;
    esac
    {
        echo "GET DATA /TYPE=TXT /FILE='$data' /ARRANGEMENT=DELIMITED /DELIMITERS=\",\" /FIRSTCASE=2"
        echo "  /VARIABLES= x1 F8.4 x2 F8.4 g A1 h A1 panel F4.0 y F10.4 yb F1.0 ycount F4.0 ynb F4.0 yord F1.0"
        echo "  ymulti A2 time F10.3 status F1.0 w F1.0 z F8.4 xe F8.4 yiv F8.4."
        printf '%s' "$preface"
        echo "$spss"
    } > "$work/model.sps"
    pspp -O format=csv -o "$work/out.csv" "$work/model.sps" > "$work/log" 2>&1 || { cat "$work/log"; status=1; continue; }
    if grep -q ': error:' "$work/log"; then
        cat "$work/log"
        status=1
        continue
    fi
    # The B and S.E. columns of the coefficients table, constant first as in the reference.
    if grep -q '^Table: Variables in the Equation' "$work/out.csv"; then
        rows=$(sed -n '/^Table: Variables in the Equation/,/^$/p' "$work/out.csv" | awk -F, 'NR > 2 && $3 != "" { print $3, $4 }')
        rows=$(echo "$rows" | tail -n 1; echo "$rows" | sed '$d')
    else
        rows=$(sed -n '/^Table: Coefficients/,/^$/p' "$work/out.csv" | awk -F, 'NR > 3 && $2 != "" { print $2, $3 }')
    fi
    b=$(echo "$rows" | awk '{ print $1 }' | paste -sd' ')
    s=$(echo "$rows" | awk '{ print $2 }' | paste -sd' ')
    want=$(grep "^$key.coef " reference/model_fits_expected.txt reference/more_fits_expected.txt | head -1 | cut -d' ' -f2-)
    want_se=$(grep "^$se_key " reference/model_fits_expected.txt reference/more_fits_expected.txt | head -1 | cut -d' ' -f2-)
    [ "$compare_se" = yes ] || want_se=""
    verdict=$(awk -v got="$b" -v want="$want" -v got_se="$s" -v want_se="$want_se" 'BEGIN {
        n = split(got, g, " "); m = split(want, w, " ");
        if (n != m) { print "FAIL (" n " coefficients, " m " expected)"; exit }
        worst = 0; for (i = 1; i <= n; i++) { d = g[i] - w[i]; if (d < 0) d = -d; if (d > worst) worst = d }
        text = "largest difference " worst
        if (want_se != "") {
            n = split(got_se, g, " "); m = split(want_se, w, " ");
            if (n != m) { print "FAIL (" n " standard errors, " m " expected)"; exit }
            worst_se = 0; for (i = 1; i <= n; i++) { d = g[i] - w[i]; if (d < 0) d = -d; if (d > worst_se) worst_se = d }
            text = text ", of the standard errors " worst_se
            if (worst_se > worst) worst = worst_se
        }
        print (worst <= 0.0051 ? "ok " : "FAIL ") text }')
    echo "$(basename "$file") $key: PSPP B $b, S.E. $s / R $want / $want_se: $verdict"
    case "$verdict" in FAIL*) status=1 ;; esac
done
exit $status
