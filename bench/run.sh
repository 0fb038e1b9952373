#!/usr/bin/env bash
# Benchmark of `vorn import` and `vorn export` against two yardsticks: floor
# programs that do the least such a transfer must do, and the sqlite3 shell;
# and of `vorn status`, in sync and after a change of the table. The export is
# measured twice: of the table as imported (whose proof it takes over) and of a
# table changed since (which reads its whole text back).
# Builds Release, generates data, measures interleaved repetitions, checks
# that vorn round-trips the generated files, and reports against the goals.
# Goals are reported as PASS or MISS and never change the exit status; a
# failed run or a round-trip mismatch does (exit 1).
set -uo pipefail
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=$root/build-release
reps=5
cases=()
default_cases=(unit:100000 strbuild:1000000)
scale_sizes="10000 100000 1000000"
seed=1
tmp_parent=${TMPDIR:-/tmp}
keep=0
do_build=1
jobs=$(nproc 2>/dev/null || echo 2)
quick=0
phases=1

usage() {
  cat <<'EOF'
usage: bench/run.sh [options]
  --quick          smoke run: small sizes, 2 repetitions
  --reps N         repetitions of each measurement (default 5)
  --case KIND:N    a main comparison case, repeatable
                   (default: unit:100000 strbuild:1000000)
                   kinds: those vorn_bench_gen generates (run it alone)
  --scale "N ..."  unit sizes for the time-per-record check
                   (default: "10000 100000 1000000"; "" skips it)
  --seed S         generator seed (default 1)
  --build-dir DIR  Release build directory (default: build-release)
  --no-build       use the build directory as it is
  --jobs N         parallel build jobs (default: all cores)
  --tmp DIR        where the work directory is made (default: $TMPDIR or /tmp)
  --keep           keep the work directory
  --no-phases      skip the extra runs that print where vorn's time goes
EOF
}

while [[ $# -gt 0 ]]; do
  case $1 in
    --quick) quick=1 ;;
    --reps) reps=$2; shift ;;
    --case) cases+=("$2"); shift ;;
    --scale) scale_sizes=$2; scale_set=1; shift ;;
    --seed) seed=$2; shift ;;
    --build-dir) build_dir=$(realpath -m "$2"); shift ;;
    --no-build) do_build=0 ;;
    --jobs) jobs=$2; shift ;;
    --tmp) tmp_parent=$2; shift ;;
    --keep) keep=1 ;;
    --no-phases) phases=0 ;;
    -h|--help) usage; exit 0 ;;
    *) echo "run.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
  esac
  shift
done
if [[ $quick -eq 1 ]]; then
  [[ ${#cases[@]} -eq 0 ]] && cases=(unit:2000 strbuild:20000)
  [[ -z ${scale_set:-} ]] && scale_sizes="1000 10000 50000"
  [[ $reps -eq 5 ]] && reps=2
fi
[[ ${#cases[@]} -eq 0 ]] && cases=("${default_cases[@]}")
if ! [[ $reps =~ ^[1-9][0-9]*$ ]]; then echo "run.sh: --reps needs a positive number" >&2; exit 2; fi

# ---------------------------------------------------------------- tools
missing=()
for tool in cmake awk cmp; do
  command -v "$tool" >/dev/null || missing+=("$tool")
done
[[ -x /usr/bin/time ]] || missing+=("/usr/bin/time (Debian package time)")
if [[ ${#missing[@]} -gt 0 ]]; then
  echo "run.sh: missing tools: ${missing[*]}" >&2
  exit 1
fi
have_sqlite3=1
command -v sqlite3 >/dev/null || { have_sqlite3=0; echo "note: sqlite3 shell not found (Debian package sqlite3); its figures are skipped"; }

# ---------------------------------------------------------------- build
bin=$build_dir/bin
if [[ $do_build -eq 1 ]]; then
  echo "== building Release in $build_dir"
  mkdir -p "$build_dir"
  log=$build_dir/bench-build.log
  if cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DVORN_TESTS=OFF >"$log" 2>&1 &&
     cmake --build "$build_dir" --parallel "$jobs" >>"$log" 2>&1; then
    :
  else
    # Without a buildable project the yardsticks can still be measured on their own.
    echo "note: the project did not build (see $log); building bench/ alone"
    bin=$build_dir/bench-only/bin
    if ! { cmake -S "$root/bench" -B "$build_dir/bench-only" -DCMAKE_BUILD_TYPE=Release &&
           cmake --build "$build_dir/bench-only" --parallel "$jobs"; } >>"$log" 2>&1; then
      echo "run.sh: bench/ did not build either, see $log" >&2
      exit 1
    fi
  fi
fi
for prog in vorn_bench_gen vorn_bench_floor_import vorn_bench_floor_export; do
  [[ -x $bin/$prog ]] || { echo "run.sh: $bin/$prog is missing" >&2; exit 1; }
done
vorn=$bin/vorn
have_vorn=1
[[ -x $vorn ]] || { have_vorn=0; echo "note: $vorn not found; only the yardsticks are measured"; }

work=$(mktemp -d "$tmp_parent/vorn-bench.XXXXXX") || exit 1
if [[ $keep -eq 1 ]]; then
  echo "work files kept in $work"
else
  trap 'rm -rf "$work"' EXIT
fi

read -r load1 _ < /proc/loadavg
echo "== machine: $(nproc) cores, load $load1, reps $reps, seed $seed"
if awk -v l="$load1" -v c="$(nproc)" 'BEGIN { exit !(l > c / 2) }'; then
  echo "note: the machine is busy; timings may be noisy"
fi

failures=0
goal_lines=()

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# measure_exit STATUS RESULT_FILE STDOUT_FILE CMD...: runs CMD once under /usr/bin/time and
# appends "seconds peak_rss_kib" to RESULT_FILE, for a command whose expected exit status is
# STATUS (a refusal, a difference found). Returns non-zero when CMD's status is another.
measure_exit() {
  local want=$1 result=$2 out=$3
  shift 3
  local t0 t1 status
  t0=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/time.out" "$@" >"$out" 2>"$work/stderr.log"
  status=$?
  t1=$EPOCHREALTIME
  if [[ $status -ne $want ]]; then
    local expected=""
    [[ $want -ne 0 ]] && expected=", not $want"
    fail "$(cut -c 1-200 <<<"$*") exited with $status$expected: $(grep -v 'exited with non-zero' "$work/stderr.log" | head -n 3)"
    [[ $status -ne 0 ]] && return "$status"
    return 1
  fi
  echo "$t0 $t1 $(tail -n 1 "$work/time.out")" | awk '{ printf "%.6f %d\n", $2 - $1, $3 }' >>"$result"
}

# measure RESULT_FILE STDOUT_FILE CMD...: measure_exit for a command that must succeed.
measure() {
  measure_exit 0 "$@"
}

# stats RESULT_FILE: prints "min median peak_kib" or "- - -" without results.
stats() {
  if [[ ! -s $1 ]]; then echo "- - -"; return; fi
  sort -n -k1,1 "$1" | awk '{ t[NR] = $1; if ($2 > m) m = $2 }
    END { n = NR; med = (n % 2) ? t[(n + 1) / 2] : (t[n / 2] + t[n / 2 + 1]) / 2
          printf "%.4f %.4f %d\n", t[1], med, m }'
}

fresh_db() { rm -f "$1" "$1-journal" "$1-wal" "$1-shm"; }

mib() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1048576 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }

# goal TEXT OK(0/1/-) DETAIL: records and prints one PASS/MISS line.
goal() {
  local verdict
  case $2 in 1) verdict=PASS ;; 0) verdict=MISS ;; *) verdict="n/a " ;; esac
  local line
  line=$(printf '%-4s %-58s %s' "$verdict" "$1" "$3")
  echo "$line"
  goal_lines+=("$line")
}

row() {  # LABEL RESULT_FILE
  local smin smed speak
  read -r smin smed speak <<<"$(stats "$2")"
  if [[ $smin == - ]]; then
    printf '  %-20s %10s %10s %12s\n' "$1" - - -
  else
    printf '  %-20s %10.3f %10.3f %12s\n' "$1" "$smin" "$smed" "$(mib $((speak * 1024)))"
  fi
}

min_of() { stats "$1" | awk '{ print $1 }'; }
median_of() { stats "$1" | awk '{ print $2 }'; }
peak_of() { stats "$1" | awk '{ print $3 }'; }

# check_import DB TABLE CSV LABEL: the table must hold exactly the CSV's values.
check_import() {
  local dump=$work/dump.csv
  if [[ $have_sqlite3 -eq 0 ]]; then
    echo "  check: $4 not checked, no sqlite3 shell"
    return
  fi
  if ! sqlite3 -csv -header "$1" "SELECT * FROM \"$2\" ORDER BY rowid" 2>&1 | tr -d '\r' >"$dump"; then
    fail "$4: cannot read table $2"
    return
  fi
  if cmp -s "$dump" "$3"; then
    echo "  check: $4 holds exactly the generated values"
  else
    fail "$4 differs from the generated CSV; first difference (< table, > expected):"
    diff "$dump" "$3" | head -n 6 | cut -c 1-400
  fi
}

# check_export OUT EXPECTED LABEL: byte-for-byte comparison.
check_export() {
  local where
  if cmp -s "$1" "$2"; then
    echo "  check: $3 reproduces its input DAT file byte for byte"
    return
  fi
  where=$(cmp "$1" "$2" 2>&1 | head -n 1)
  fail "$3 differs from its input DAT file: $where"
  local line
  line=$(sed -n 's/.* line \([0-9]*\).*/\1/p' <<<"$where")
  if [[ -n $line ]]; then
    echo "    exported line $line: $(sed -n "${line}p" "$1" | cat -A | cut -c 1-400)"
    echo "    expected line $line: $(sed -n "${line}p" "$2" | cat -A | cut -c 1-400)"
  fi
}

# schema_for KIND FILE: the CREATE statement of vorn's default layout, or the
# generator's copy of it while vorn cannot tell.
schema_for() {
  if [[ $have_vorn -eq 1 ]] && "$vorn" schema "$1" >"$2" 2>/dev/null && grep -qi 'create table' "$2"; then
    return
  fi
  [[ $have_vorn -eq 1 ]] && echo "note: 'vorn schema $1' failed; using the generator's layout"
  "$bin/vorn_bench_gen" --schema "$1" >"$2"
}

declare -A unit_import_result unit_export_result

# change_column KIND: an integer column of the kind's default table, for a
# change made by another tool.
change_column() {
  case $1 in
    strbuild|tech) echo Stat1 ;;
    damage|stcrc|target) echo Value1 ;;
    unit) echo Move ;;
  esac
}

# Runs `vorn status ARGS...`, taking a reported difference (exit 1) as the
# outcome being measured rather than as a failure.
status_differs='"$0" status "$@"; test $? -le 1'

run_case() {
  local kind=${1%%:*} n=${1##*:}
  local dir=$work/$kind-$n
  mkdir -p "$dir"
  local dat=$dir/in.dat csv=$dir/in.csv schema=$dir/schema.sql
  if ! "$bin/vorn_bench_gen" "$kind" "$n" "$seed" "$dat" "$csv"; then
    fail "cannot generate $kind $n"
    return
  fi
  schema_for "$kind" "$schema"
  local dat_size csv_size
  dat_size=$(stat -c %s "$dat")
  csv_size=$(stat -c %s "$csv")
  echo
  echo "== $kind, $n records: DAT $(mib "$dat_size") MiB, CSV $(mib "$csv_size") MiB, $reps reps"

  local db_v=$dir/vorn.db db_f=$dir/floor.db db_s=$dir/sqlite.db
  local r
  for ((r = 1; r <= reps; r++)); do
    if [[ $have_vorn -eq 1 ]]; then
      fresh_db "$db_v"
      measure "$dir/vorn_import" "$dir/vorn.log" "$vorn" import "$kind" "$dat" --db "$db_v"
    fi
    fresh_db "$db_f"
    measure "$dir/floor_import" /dev/null "$bin/vorn_bench_floor_import" "$db_f" "$csv" "$kind" "@$schema"
    if [[ $have_sqlite3 -eq 1 ]]; then
      fresh_db "$db_s"
      measure "$dir/sqlite_import" /dev/null sqlite3 "$db_s" "$(cat "$schema")" \
        ".import --csv --skip 1 \"$csv\" \"$kind\""
    fi
  done

  # Every export reads the table that vorn imported, so all three see the same file.
  local src=$db_f
  [[ $have_vorn -eq 1 && -s $db_v ]] && src=$db_v
  # vorn exports into the file its import bound the table to, as a modder does; a copy of the
  # generated file stays for the comparisons.
  cp "$dat" "$dir/orig.dat"
  for ((r = 1; r <= reps; r++)); do
    if [[ $have_vorn -eq 1 ]]; then
      measure "$dir/vorn_export" "$dir/vorn.log" "$vorn" export "$kind" "$dat" --db "$src"
    fi
    measure "$dir/floor_export" /dev/null "$bin/vorn_bench_floor_export" "$src" "$kind" "$dir/floor_out.txt"
    if [[ $have_sqlite3 -eq 1 ]]; then
      measure "$dir/sqlite_export" "$dir/sqlite_out.csv" sqlite3 -csv "$src" "SELECT * FROM \"$kind\""
    fi
  done

  [[ $have_vorn -eq 1 ]] && cp "$dat" "$dir/vorn_out.dat"

  # Status of the table and the file the last export wrote: in sync it costs a
  # look at the database and a stat; after another tool changed a row, a read
  # of the whole table.
  if [[ $have_vorn -eq 1 && -s $dir/vorn_out.dat ]]; then
    for ((r = 1; r <= reps; r++)); do
      measure "$dir/vorn_status" "$dir/status.out" "$vorn" status "$kind" "$dat" --db "$src"
    done
    grep -q '^in sync ' "$dir/status.out" || fail "vorn status after the export: $(cat "$dir/status.out")"
    if [[ $have_sqlite3 -eq 1 ]]; then
      local col
      col=$(change_column "$kind")
      sqlite3 "$src" "UPDATE \"$kind\" SET \"$col\" = \"$col\" + 1 WHERE rowid = (SELECT min(rowid) FROM \"$kind\")" ||
        fail "cannot change a row of $kind"
      for ((r = 1; r <= reps; r++)); do
        measure "$dir/vorn_status_changed" "$dir/status.out" bash -c "$status_differs" "$vorn" "$kind" "$dat" --db "$src"
      done
      grep -q '^table changed ' "$dir/status.out" || fail "vorn status after an UPDATE: $(cat "$dir/status.out")"
      # What a modder runs besides import and export, on the changed table: each must keep to
      # the memory goal too. diff and check report the change (exit 1).
      for ((r = 1; r <= reps; r++)); do
        measure_exit 1 "$dir/vorn_diff" /dev/null "$vorn" diff "$kind" "$dat" --db "$src"
        measure "$dir/vorn_check" /dev/null "$vorn" check "$kind" --db "$src"
        measure "$dir/vorn_export_stdout" /dev/null "$vorn" export "$kind" - --db "$src"
      done
      # An export of rows changed since their last proof reads its whole text back. Each
      # repetition moves the change counter first (an UPDATE to the same value), so that none
      # takes over the proof of the one before.
      for ((r = 1; r <= reps; r++)); do
        sqlite3 "$src" "UPDATE \"$kind\" SET \"$col\" = \"$col\" WHERE rowid = (SELECT min(rowid) FROM \"$kind\")" ||
          fail "cannot touch a row of $kind"
        measure "$dir/vorn_export_changed" "$dir/vorn.log" "$vorn" export "$kind" "$dat" --db "$src"
      done
      # After a real edit the file's bytes change, so the export also keeps what the file held in
      # the history: each repetition changes the value once more, so that no content repeats.
      for ((r = 1; r <= reps; r++)); do
        sqlite3 "$src" "UPDATE \"$kind\" SET \"$col\" = \"$col\" + 1 WHERE rowid = (SELECT min(rowid) FROM \"$kind\")" ||
          fail "cannot change a row of $kind"
        measure "$dir/vorn_export_edited" "$dir/vorn.log" "$vorn" export "$kind" "$dat" --db "$src"
      done
      # A file changed in form only (a blank at the end of a record line): status reads it as the
      # import would to find it in sync.
      sed -i '5s/\r$/ \r/' "$dat"
      for ((r = 1; r <= reps; r++)); do
        measure "$dir/vorn_status_content" "$dir/status.out" "$vorn" status "$kind" "$dat" --db "$src"
      done
      grep -q '^in sync ' "$dir/status.out" || fail "vorn status after a change of form: $(cat "$dir/status.out")"
      # The checks below compare the table with the generated values.
      sqlite3 "$src" "UPDATE \"$kind\" SET \"$col\" = \"$col\" - $((1 + reps)) WHERE rowid = (SELECT min(rowid) FROM \"$kind\")" ||
        fail "cannot restore a row of $kind"
      # A diff of many differences, on a copy without every other record: one line for each
      # deleted record, which must not be held until the end.
      rm -f "$dir/half.db"
      if sqlite3 "$src" ".backup '$dir/half.db'" &&
         sqlite3 "$dir/half.db" "DELETE FROM \"$kind\" WHERE rowid % 2 = 0"; then
        for ((r = 1; r <= reps; r++)); do
          measure_exit 1 "$dir/vorn_diff_half" /dev/null "$vorn" diff "$kind" "$dat" --db "$dir/half.db"
        done
      else
        fail "cannot make a copy of the $kind table without half its records"
      fi
      rm -f "$dir/half.db"
    fi
    # An import that fails on the last record: everything is read and stored before the
    # refusal, and nothing may be committed.
    local bad=$dir/bad.dat
    if make_bad_copy "$dat" "$bad"; then
      for ((r = 1; r <= reps; r++)); do
        fresh_db "$dir/bad.db"
        measure_exit 2 "$dir/vorn_import_failing" /dev/null "$vorn" import "$kind" "$bad" --db "$dir/bad.db"
      done
      rm -f "$bad"
      fresh_db "$dir/bad.db"
    else
      fail "cannot make a failing copy of the $kind file"
    fi
  fi

  if [[ $phases -eq 1 && $have_vorn -eq 1 && $have_sqlite3 -eq 1 ]]; then
    # One more run of each with VORN_TIMINGS=1: where vorn's time goes (seconds per phase).
    local pdb=$dir/phases.db pdat=$dir/phases.dat col
    col=$(change_column "$kind")
    cp "$dir/orig.dat" "$pdat"
    fresh_db "$pdb"
    echo "  phases, import:          $(VORN_TIMINGS=1 "$vorn" import "$kind" "$pdat" --db "$pdb" -q 2>&1 >/dev/null | sed -n 's/^vorn: timings: //p')"
    echo "  phases, export:          $(VORN_TIMINGS=1 "$vorn" export "$kind" "$pdat" --db "$pdb" -q 2>&1 >/dev/null | sed -n 's/^vorn: timings: //p')"
    sqlite3 "$pdb" "UPDATE \"$kind\" SET \"$col\" = \"$col\" + 1 WHERE rowid = (SELECT min(rowid) FROM \"$kind\")"
    echo "  phases, changed export:  $(VORN_TIMINGS=1 "$vorn" export "$kind" "$pdat" --db "$pdb" -q 2>&1 >/dev/null | sed -n 's/^vorn: timings: //p')"
    fresh_db "$pdb"
    rm -f "$pdat"
  fi
  printf '  %-20s %10s %10s %12s\n' "" "min s" "median s" "peak MiB"
  row "vorn import" "$dir/vorn_import"
  row "floor import" "$dir/floor_import"
  row "sqlite3 .import" "$dir/sqlite_import"
  row "vorn export" "$dir/vorn_export"
  row "export, table chgd" "$dir/vorn_export_changed"
  row "export after an edit" "$dir/vorn_export_edited"
  row "floor export" "$dir/floor_export"
  row "sqlite3 -csv" "$dir/sqlite_export"
  row "vorn status, in sync" "$dir/vorn_status"
  row "status, table chgd" "$dir/vorn_status_changed"
  row "status, by content" "$dir/vorn_status_content"
  row "vorn diff, table chgd" "$dir/vorn_diff"
  row "diff, half deleted" "$dir/vorn_diff_half"
  row "vorn check" "$dir/vorn_check"
  row "export to stdout" "$dir/vorn_export_stdout"
  row "import, fails at end" "$dir/vorn_import_failing"

  local vi li si ve le se
  vi=$(median_of "$dir/vorn_import"); li=$(median_of "$dir/floor_import"); si=$(median_of "$dir/sqlite_import")
  ve=$(median_of "$dir/vorn_export"); le=$(median_of "$dir/floor_export"); se=$(median_of "$dir/sqlite_export")
  local vi0 li0 si0 ve0 le0 se0
  vi0=$(min_of "$dir/vorn_import"); li0=$(min_of "$dir/floor_import"); si0=$(min_of "$dir/sqlite_import")
  ve0=$(min_of "$dir/vorn_export"); le0=$(min_of "$dir/floor_export"); se0=$(min_of "$dir/sqlite_export")
  echo "  ratios of medians (of minima):"
  echo "  import: vorn/floor $(ratio "$vi" "$li")x ($(ratio "$vi0" "$li0")x), vorn/sqlite3 $(ratio "$vi" "$si")x ($(ratio "$vi0" "$si0")x)"
  echo "  export: vorn/floor $(ratio "$ve" "$le")x ($(ratio "$ve0" "$le0")x), vorn/sqlite3 $(ratio "$ve" "$se")x ($(ratio "$ve0" "$se0")x)"
  local vc vd
  vc=$(median_of "$dir/vorn_export_changed")
  vd=$(median_of "$dir/vorn_export_edited")
  echo "  export of a changed table (read back): vorn/floor $(ratio "$vc" "$le")x, vorn/sqlite3 $(ratio "$vc" "$se")x"
  echo "  export after an edit (history kept): vorn/floor $(ratio "$vd" "$le")x, vorn/sqlite3 $(ratio "$vd" "$se")x"
  local pi pe
  pi=$(peak_of "$dir/vorn_import"); pe=$(peak_of "$dir/vorn_export")
  if [[ $pi != - ]]; then
    echo "  memory: import peak $(ratio $((pi * 1024)) "$dat_size")x DAT size, export peak $(ratio $((pe * 1024)) "$dat_size")x DAT size"
  fi

  if [[ $have_vorn -eq 1 ]]; then
    check_import "$db_v" "$kind" "$csv" "vorn import"
    check_export "$dir/vorn_out.dat" "$dir/orig.dat" "vorn export"
  fi
  check_import "$db_f" "$kind" "$csv" "floor import"

  local tag="$kind $n"
  # The proving import and export: the proof costs a read-back pass on top of the transfer.
  judge_le "$tag: import <= 1.4x floor" "$vi" "$li" 1.4
  judge_lt "$tag: import faster than sqlite3 .import" "$vi" "$si"
  judge_le "$tag: export <= 1.5x floor" "$ve" "$le" 1.5
  judge_le "$tag: export no slower than sqlite3 -csv" "$ve" "$se" 1
  judge_le "$tag: export of a changed table <= 1.5x floor" "$vc" "$le" 1.5
  judge_le "$tag: export of a changed table no slower than sqlite3 -csv" "$vc" "$se" 1
  judge_le "$tag: export after an edit <= 1.5x floor" "$vd" "$le" 1.5
  judge_le "$tag: export after an edit no slower than sqlite3 -csv" "$vd" "$se" 1
  local st sc
  st=$(median_of "$dir/vorn_status"); sc=$(median_of "$dir/vorn_status_changed")
  judge_le "$tag: status in sync <= 0.05x export" "$st" "$ve" 0.05
  judge_le "$tag: status after a table change <= 1x export" "$sc" "$ve" 1
  judge_memory "$tag: import peak <= 1.5x DAT + 32 MiB" "$pi" "$dat_size"
  judge_memory "$tag: export peak <= 1.5x DAT + 32 MiB" "$pe" "$dat_size"
  judge_memory "$tag: changed-table export peak <= 1.5x DAT + 32 MiB" "$(peak_of "$dir/vorn_export_changed")" "$dat_size"
  judge_memory "$tag: export after an edit peak <= 1.5x DAT + 32 MiB" "$(peak_of "$dir/vorn_export_edited")" "$dat_size"
  judge_memory "$tag: export to stdout peak <= 1.5x DAT + 32 MiB" "$(peak_of "$dir/vorn_export_stdout")" "$dat_size"
  judge_memory "$tag: failing import peak <= 1.5x DAT + 32 MiB" "$(peak_of "$dir/vorn_import_failing")" "$dat_size"
  judge_memory "$tag: diff peak <= 1.5x DAT + 32 MiB" "$(peak_of "$dir/vorn_diff")" "$dat_size"
  judge_memory "$tag: diff of half the records deleted peak <= 1.5x DAT + 32 MiB" "$(peak_of "$dir/vorn_diff_half")" "$dat_size"
  judge_memory "$tag: status by content peak <= 1.5x DAT + 32 MiB" "$(peak_of "$dir/vorn_status_content")" "$dat_size"
  judge_memory "$tag: check peak <= 1.5x DAT + 32 MiB" "$(peak_of "$dir/vorn_check")" "$dat_size"

  # Only the result files stay: the data would crowd the disk at large sizes.
  rm -f "$dir"/*.db "$dir"/*_out.* "$csv" "$dat" "$dir/orig.dat"
}

# make_bad_copy DAT OUT: DAT with the last number of its last record line (the last
# line before the last line that begins with "}", other than a brace line) made into a
# word, so that an import reads the whole file and then fails.
make_bad_copy() {
  perl -e '
    my @l = <STDIN>;
    my $close = -1;
    for my $i (reverse 0 .. $#l) { if ($l[$i] =~ /^\}/) { $close = $i; last } }
    my $rec = -1;
    for my $i (reverse 0 .. $close - 1) { if ($l[$i] !~ /^[{}]/ && $l[$i] =~ /\d/) { $rec = $i; last } }
    exit 1 if $rec < 0;
    $l[$rec] =~ s/(?<=[ "])(-?\d+)(?=[ "])(?!.*(?<=[ "])-?\d+(?=[ "]))/9x9/ or exit 1;
    print @l;' <"$1" >"$2"
}

info() {  # TEXT A B: the ratio A/B, reported without a goal
  local line
  line=$(printf '%-4s %-58s %s' info "$1" "$(ratio "$2" "$3")x")
  echo "$line"
  goal_lines+=("$line")
}

judge_le() {  # TEXT A B FACTOR: A <= FACTOR * B
  local ok=- detail="-"
  if [[ $2 != - && $3 != - ]]; then
    ok=$(awk -v a="$2" -v b="$3" -v f="$4" 'BEGIN { print (a <= f * b) ? 1 : 0 }')
    detail="$(ratio "$2" "$3")x"
  fi
  goal "$1" "$ok" "$detail"
}

judge_lt() {  # TEXT A B: A < B
  local ok=- detail="-"
  if [[ $2 != - && $3 != - ]]; then
    ok=$(awk -v a="$2" -v b="$3" 'BEGIN { print (a < b) ? 1 : 0 }')
    detail="$(ratio "$2" "$3")x"
  fi
  goal "$1" "$ok" "$detail"
}

judge_memory() {  # TEXT PEAK_KIB DAT_BYTES
  local ok=- detail="-"
  if [[ $2 != - ]]; then
    local limit=$(( $3 * 3 / 2 + 32 * 1048576 ))
    ok=$(( $2 * 1024 <= limit ? 1 : 0 ))
    detail="$(mib $(( $2 * 1024 ))) MiB of $(mib "$limit") MiB"
  fi
  goal "$1" "$ok" "$detail"
}

# Time per record of vorn on unit files of growing size. Every repetition runs the example file
# and each size in turn, so that a change in the machine's load falls on all sizes alike rather
# than on the one that happened to run then.
run_scale() {
  [[ -z $scale_sizes || $have_vorn -eq 0 ]] && return
  echo
  echo "== unit time per record, vorn (median of $reps, the sizes interleaved)"
  # The fixed start-up: the same commands on the example file of a few records.
  local fixed=$work/scale-fixed
  mkdir -p "$fixed"
  local n sizes=()
  for n in $scale_sizes; do
    local dir=$work/scale-$n
    mkdir -p "$dir"
    if "$bin/vorn_bench_gen" unit "$n" "$seed" "$dir/in.dat" "$dir/in.csv"; then
      sizes+=("$n")
    else
      fail "cannot generate unit $n"
    fi
  done
  [[ ${#sizes[@]} -eq 0 ]] && return
  local r
  for ((r = 1; r <= reps; r++)); do
    fresh_db "$fixed/vorn.db"
    cp "$root/examples/UNIT.DAT" "$fixed/out.dat"
    measure "$fixed/vorn_import" /dev/null "$vorn" import unit "$fixed/out.dat" --db "$fixed/vorn.db" -q &&
      measure "$fixed/vorn_export" /dev/null "$vorn" export unit "$fixed/out.dat" --db "$fixed/vorn.db" -q
    for n in "${sizes[@]}"; do
      local dir=$work/scale-$n
      fresh_db "$dir/vorn.db"
      rm -f "$dir/out.dat"
      cp "$dir/in.dat" "$dir/out.dat"
      measure "$dir/vorn_import" "$dir/vorn.log" "$vorn" import unit "$dir/out.dat" --db "$dir/vorn.db" &&
        measure "$dir/vorn_export" "$dir/vorn.log" "$vorn" export unit "$dir/out.dat" --db "$dir/vorn.db"
    done
  done
  local fi fe
  fi=$(median_of "$fixed/vorn_import"); fe=$(median_of "$fixed/vorn_export")
  echo "  fixed start-up (the example file): import $fi s, export $fe s"
  for n in "${sizes[@]}"; do
    local dir=$work/scale-$n
    check_export "$dir/out.dat" "$dir/in.dat" "vorn export of unit $n"
    local dat_size
    dat_size=$(stat -c %s "$dir/in.dat")
    judge_memory "unit $n: import peak <= 1.5x DAT + 32 MiB" "$(peak_of "$dir/vorn_import")" "$dat_size"
    judge_memory "unit $n: export peak <= 1.5x DAT + 32 MiB" "$(peak_of "$dir/vorn_export")" "$dat_size"
    unit_import_result[$n]=$dir/vorn_import
    unit_export_result[$n]=$dir/vorn_export
    rm -f "$dir/in.dat" "$dir/in.csv" "$dir/out.dat" "$dir/vorn.db"
  done
  # The marginal figures (time added per record since the previous size) leave
  # out fixed costs such as start-up and the final sync, which flatter big files.
  # Per record: all of the time, and the time past the fixed start-up (what the goal looks at).
  printf '  %-10s %14s %14s %14s %14s %16s %16s\n' records "import us/rec" "export us/rec" \
    "imp past start" "exp past start" "import marginal" "export marginal"
  local imp=() exp=() prev_n=- prev_mi=- prev_me=-
  for n in "${sizes[@]}"; do
    local mi me
    mi=$(median_of "${unit_import_result[$n]}")
    me=$(median_of "${unit_export_result[$n]}")
    local ui uo ni no di do_
    ui=$(per_record "$mi" "$n")
    uo=$(per_record "$me" "$n")
    ni=$(past_start "$mi" "$fi" "$n")
    no=$(past_start "$me" "$fe" "$n")
    di=$(marginal "$prev_mi" "$mi" "$prev_n" "$n")
    do_=$(marginal "$prev_me" "$me" "$prev_n" "$n")
    printf '  %-10s %14s %14s %14s %14s %16s %16s\n' "$n" "$ui" "$uo" "$ni" "$no" "$di" "$do_"
    imp+=("$ni"); exp+=("$no")
    prev_n=$n prev_mi=$mi prev_me=$me
  done
  judge_flat "unit ${sizes[0]}..${sizes[-1]}: import time/record past start-up flat within 20%" "${imp[@]}"
  judge_flat "unit ${sizes[0]}..${sizes[-1]}: export time/record past start-up flat within 20%" "${exp[@]}"
}

per_record() {  # SECONDS N -> microseconds per record
  [[ $1 == - ]] && { echo -; return; }
  awk -v t="$1" -v n="$2" 'BEGIN { printf "%.3f", t * 1e6 / n }'
}

past_start() {  # SECONDS FIXED N -> microseconds per record past the fixed start-up
  [[ $1 == - || $2 == - ]] && { echo -; return; }
  awk -v t="$1" -v f="$2" -v n="$3" 'BEGIN { printf "%.3f", (t - f) * 1e6 / n }'
}

marginal() {  # T_PREV T N_PREV N -> microseconds per added record
  [[ $1 == - || $2 == - || $3 == - ]] && { echo -; return; }
  awk -v a="$1" -v b="$2" -v m="$3" -v n="$4" 'BEGIN { printf "%.3f", (b - a) * 1e6 / (n - m) }'
}

judge_flat() {  # TEXT VALUES...: max/min <= 1.2
  local text=$1
  shift
  local v
  for v in "$@"; do [[ $v == - ]] && { goal "$text" - -; return; }; done
  local spread
  spread=$(printf '%s\n' "$@" | awk 'NR == 1 { lo = hi = $1 } { if ($1 < lo) lo = $1; if ($1 > hi) hi = $1 }
    END { printf "%.2f", (lo > 0) ? hi / lo : 0 }')
  goal "$text" "$(awk -v s="$spread" 'BEGIN { print (s > 0 && s <= 1.2) ? 1 : 0 }')" "max/min ${spread}x"
}

# The fixed cost of one command on a small file: importing and exporting each example
# against one `sqlite3` query of the same table (a process that opens the database and
# reads the table), which starts up and reads as little as any tool can.
run_small() {
  [[ $have_vorn -eq 0 || $have_sqlite3 -eq 0 ]] && return
  echo
  echo "== small files: each example, median of $reps (seconds)"
  printf '  %-14s %-11s %10s %10s %10s %8s %8s\n' file kind import export "sqlite3" imp/q exp/q
  local ex
  for ex in "$root"/examples/*.DAT; do
    local name kind
    name=$(basename "$ex")
    case $name in
      HARVEST.DAT) kind=harvest ;; PROD.DAT) kind=production ;; STRBUILD.DAT) kind=strbuild ;;
      TECH.DAT) kind=tech ;; DAMAGE.DAT) kind=damage ;; STCRC.DAT) kind=stcrc ;;
      TARGET.DAT) kind=target ;; UNIT.DAT) kind=unit ;; *) continue ;;
    esac
    local dir=$work/small-$kind
    mkdir -p "$dir"
    local r
    for ((r = 1; r <= reps; r++)); do
      fresh_db "$dir/vorn.db"
      cp "$ex" "$dir/out.dat"
      measure "$dir/import" /dev/null "$vorn" import "$kind" "$dir/out.dat" --db "$dir/vorn.db" -q &&
        measure "$dir/export" /dev/null "$vorn" export "$kind" "$dir/out.dat" --db "$dir/vorn.db" -q &&
        measure "$dir/query" /dev/null sqlite3 "$dir/vorn.db" "SELECT * FROM \"$kind\""
    done
    check_export "$dir/out.dat" "$ex" "vorn export of $name"
    local mi me mq
    mi=$(median_of "$dir/import"); me=$(median_of "$dir/export"); mq=$(median_of "$dir/query")
    printf '  %-14s %-11s %10s %10s %10s %8s %8s\n' "$name" "$kind" "$mi" "$me" "$mq" \
      "$(ratio "$mi" "$mq")" "$(ratio "$me" "$mq")"
    judge_le "small $name: import <= 2x a sqlite3 query" "$mi" "$mq" 2
    judge_le "small $name: export <= 2x a sqlite3 query" "$me" "$mq" 2
  done
}

# One line of 50 MiB (5 MiB with --quick): a structure whose name fills the line. The
# import must keep to the memory goal however the text is cut into lines.
run_long_line() {
  [[ $have_vorn -eq 0 ]] && return
  local mib=50
  [[ $quick -eq 1 ]] && mib=5
  local dir=$work/long-line
  mkdir -p "$dir"
  {
    echo "/ one very long record line"
    echo "{"
    printf '   "name" "'
    head -c $((mib * 1048576)) /dev/zero | tr '\0' 'x'
    printf '"  "stats" "     1     2     3     4     5     6     7     8     9    10    11    12"\n'
    echo "}"
  } | sed 's/$/\r/' >"$dir/in.dat"
  echo
  echo "== a file of one $mib MiB line, median of $reps"
  local r
  for ((r = 1; r <= reps; r++)); do
    fresh_db "$dir/vorn.db"
    measure "$dir/import" /dev/null "$vorn" import strbuild "$dir/in.dat" --db "$dir/vorn.db" -q
  done
  row "vorn import" "$dir/import"
  judge_memory "one $mib MiB line: import peak <= 1.5x DAT + 32 MiB" "$(peak_of "$dir/import")" "$(stat -c %s "$dir/in.dat")"
  rm -f "$dir/in.dat" "$dir/vorn.db"
}

for c in "${cases[@]}"; do
  # The generator knows its kinds (from the kind table) and refuses others.
  if ! [[ $c =~ ^[a-z]+:[0-9]+$ ]]; then
    fail "bad case '$c' (KIND:N)"
    continue
  fi
  run_case "$c"
done
run_scale
run_small
run_long_line

echo
echo "== goals"
for line in "${goal_lines[@]}"; do echo "$line"; done
if [[ $failures -gt 0 ]]; then
  echo "== $failures failure(s): see FAIL lines above"
  exit 1
fi
exit 0
