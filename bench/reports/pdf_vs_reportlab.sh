#!/usr/bin/env bash
# CPU time of writing the sample report's PDF: ours (pdf_bench) against ReportLab
# (reportlab_pdf.py) writing the same rows in the same layout, alternating, RUNS times
# each (3 by default); prints each run and the medians.
# usage: bash bench/reports/pdf_vs_reportlab.sh [ROWS] [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(dirname "$(dirname "$here")")
rows=${1:-100000}
build=$(realpath "${2:-$root/build-bench}")
runs=${RUNS:-3}
[[ -x $build/bench/reports/pdf_bench ]] || { echo "pdf_vs_reportlab.sh: build pdf_bench first" >&2; exit 1; }
/usr/bin/python3 -c "import reportlab" 2>/dev/null || { echo "pdf_vs_reportlab.sh: python3-reportlab is missing (scripts/setup.sh --bench)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ours=() theirs=()
for ((run = 1; run <= runs; run++)); do
    read -r cpu pages bytes < <("$build/bench/reports/pdf_bench" "$rows" "$work/ours.pdf")
    ours+=("$cpu")
    echo "run $run: ours      $cpu s CPU, $pages pages, $bytes bytes" >&2
    read -r cpu pages bytes < <(/usr/bin/python3 "$here/reportlab_pdf.py" "$rows" "$work/reportlab.pdf")
    theirs+=("$cpu")
    echo "run $run: ReportLab $cpu s CPU, $pages pages, $bytes bytes" >&2
done
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
m_ours=$(median "${ours[@]}")
m_theirs=$(median "${theirs[@]}")
printf '%-40s %10s\n' "PDF of $rows rows, median of $runs" "CPU s"
printf '%-40s %10s\n' "ours (Qt painter)" "$m_ours"
printf '%-40s %10s\n' "ReportLab" "$m_theirs"
awk -v a="$m_ours" -v b="$m_theirs" 'BEGIN { printf "%-40s %10.2f\n", "ours / ReportLab", a / b }'
