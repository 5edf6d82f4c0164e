#!/bin/bash
# The fax road's output before and after a change: a set of jobs (one-up at
# 600 and 200 x 100 dpi, landscape, N-up 2/4/6/9/16, posters 2-4, booklets
# with and without covers, a cover sheet, a text file, the watermarks) run
# through a build's `zemra fax`, each read by our strict PCL XL reader, their
# spooled bytes kept to compare with another build's.
#
#   fax_outputs.sh make <build folder> <output folder>
#   fax_outputs.sh compare <output folder> <output folder>
#
# make: every job must be accepted by the reader (`zemra pclxl dump`).
# compare: each job's bytes, but for the job's own id in its PJL header, are
# the same, or the job is named as differing (its pages then need comparing
# picture by picture).
set -euo pipefail

usage() {
  sed -n '9,10p' "$0" | sed 's/^# *//' >&2
  exit 2
}

make_jobs() {
  local build out
  build=$(realpath "$1")
  out=$(realpath -m "$2")
  local zemra="$build/bin/zemra"
  [[ -x $zemra ]] || { echo "no zemra in $build" >&2; exit 1; }
  mkdir -p "$out"
  local work
  work=$(mktemp -d "${TMPDIR:-/tmp}/zemra-faxout-XXXXXX")
  # shellcheck disable=SC2064
  trap "rm -rf '$work'" EXIT
  export ZEMRA_STORE="$work/store.db"
  "$zemra" printer add Fax --driver 'ORVENTA Sample Fax' --driver-dir "$build/package" >/dev/null

  # A business letter a page (text, a rule, a grey box, a thin frame) and a
  # page of text that runs across columns.
  {
    echo '%!PS'
    echo '<< /PageSize [595 842] >> setpagedevice /Helvetica findfont 11 scalefont setfont'
    for p in $(seq 1 17); do
      echo "0 setgray 72 780 moveto (Page $p of the quarterly report) show"
      for l in $(seq 0 4 48); do
        echo "72 $((750 - l * 13)) moveto (Line $l: figures, remarks and the totals of the period.) show"
      done
      echo "0.5 setgray 72 60 450 8 rectfill 0.85 setgray 380 700 140 60 rectfill"
      echo "0 setgray 0.3 setlinewidth 40 40 515 762 rectstroke showpage"
    done
  } >"$work/doc.ps"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -sOutputFile="$work/doc.pdf" "$work/doc.ps"
  for l in $(seq 1 80); do echo "Line $l	of a plain text fax, with a tab and words enough to wrap at the printable width of the page."; done >"$work/note.txt"
  printf 'subject=Delivery\ncomment=The parcel arrived.\nfrom=Front desk\n' >"$work/cover.txt"

  local -a jobs=(
    "one-up-600|doc.pdf|"
    "one-up-200x100|doc.pdf|--set nResoH=200 --set nResoV=100"
    "landscape|doc.pdf|--set nOrientation=2"
    "2-up|doc.pdf|--set bNup=1 --set nNup=1"
    "4-up|doc.pdf|--set bNup=1 --set nNup=2"
    "6-up|doc.pdf|--set bNup=1 --set nNup=3"
    "9-up|doc.pdf|--set bNup=1 --set nNup=4"
    "16-up|doc.pdf|--set bNup=1 --set nNup=5"
    "2-up-landscape|doc.pdf|--set bNup=1 --set nNup=1 --set nOrientation=2"
    "poster-2|doc.pdf|--set bNup=1 --set nNup=7"
    "poster-3|doc.pdf|--set bNup=1 --set nNup=8"
    "poster-4|doc.pdf|--set bNup=1 --set nNup=9"
    "booklet|doc.pdf|--set nDuplex=3"
    "booklet-covers|doc.pdf|--set nDuplex=3 --set bFrontCover=1 --set nFrontCoverMode=2 --set bBackCover=1 --set nBackCoverMode=2"
    "cover-sheet|doc.pdf|--cover $work/cover.txt"
    "text|note.txt|"
    "watermark-behind|doc.pdf|--set bWmk=1"
    "watermark-over|doc.pdf|--set bWmk=1 --set wWmkListPos=1"
    "watermark-repeated|doc.pdf|--set bWmk=1 --set wWmkListPos=2"
  )
  local failed=0 entry name doc opts
  for entry in "${jobs[@]}"; do
    IFS='|' read -r name doc opts <<<"$entry"
    rm -f "$work"/spool/*/*.spl "$work"/spool/*/*.shd 2>/dev/null || true
    # shellcheck disable=SC2086
    if ! "$zemra" fax Fax --to 5550100 $opts "$work/$doc" >/dev/null; then
      echo "$name: zemra fax failed" >&2
      failed=1
      continue
    fi
    local spl
    spl=$(ls "$work"/spool/*/*.spl)
    cp "$spl" "$out/$name.spl"
    if "$zemra" pclxl dump "$out/$name.spl" >/dev/null; then
      echo "$name: accepted ($(stat -c %s "$out/$name.spl") bytes)"
    else
      echo "$name: refused by the reader" >&2
      failed=1
    fi
  done
  return $failed
}

compare_jobs() {
  local a=$1 b=$2 differ=0 f name
  for f in "$a"/*.spl; do
    name=$(basename "$f" .spl)
    if [[ ! -f $b/$name.spl ]]; then
      echo "$name: missing from $b"
      differ=1
    elif cmp -s <(sed -E 's/^(@PJL SET DRIVERJOBID=).*/\1/' "$f") \
                <(sed -E 's/^(@PJL SET DRIVERJOBID=).*/\1/' "$b/$name.spl"); then
      echo "$name: same bytes"
    else
      echo "$name: differs"
      differ=1
    fi
  done
  return $differ
}

case ${1:-} in
  make) [[ $# -eq 3 ]] || usage; make_jobs "$2" "$3" ;;
  compare) [[ $# -eq 3 ]] || usage; compare_jobs "$2" "$3" ;;
  *) usage ;;
esac
