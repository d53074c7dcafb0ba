#!/usr/bin/env bash
# Builds the libFuzzer targets (CMake preset "fuzz", clang 14, build-fuzz/) and
# runs each one for SECONDS seconds (default 30) on a copy of its seed corpus
# in a temporary folder; the repository's corpora are never written to.
# Prints one line per target and exits 1 when any target crashed, leaked,
# hung or broke one of its checks; the inputs and logs are then kept in the
# temporary folder, whose path is printed.
#
#   scripts/fuzz.sh                  # every target, 30 s each
#   scripts/fuzz.sh 3600             # the long run: one hour each
#   scripts/fuzz.sh 60 console_text  # some targets only
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
shift || true
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: scripts/fuzz.sh [SECONDS] [TARGET...]" >&2
  exit 2
fi
if (($#)); then
  targets=("$@")
else
  targets=()
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

if ! command -v clang++-14 >/dev/null || ! compgen -G "/usr/lib/llvm-14/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
  echo "fuzz: clang-14 and libclang-rt-14-dev are needed; scripts/setup.sh installs them" >&2
  exit 2
fi

# Seeds kept beside the tests that use them, added to a target's own corpus.
declare -A test_seeds=([install_page]=tool/roku_installer/roku/player/testdata)

work=$(mktemp -d "${TMPDIR:-/tmp}/roku_installer_fuzz.XXXXXX")
if ! { cmake --preset fuzz && cmake --build --preset fuzz; } >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log" >&2
  echo "fuzz: the build failed (log: $work/build.log)" >&2
  exit 1
fi
failed=0

# Runs one target; writes its summary line to $work/NAME.line.
run_target() {
  local name=$1 bin=build-fuzz/fuzz/fuzz_$1
  local corpus=$work/$name/corpus log=$work/$name/log
  mkdir -p "$corpus"
  if [ ! -x "$bin" ]; then
    echo "fuzz_$name: no such target" >"$work/$name.line"
    return 1
  fi
  cp -r "fuzz/corpus/$name/." "$corpus/"
  if [ -n "${test_seeds[$name]:-}" ]; then cp -r "${test_seeds[$name]}/." "$corpus/"; fi
  local args=(-max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -print_final_stats=1
              -artifact_prefix="$work/$name/")
  if [ -f "fuzz/dict/$name.dict" ]; then args+=(-dict="fuzz/dict/$name.dict"); fi
  local rc=0
  UBSAN_OPTIONS=print_stacktrace=1 "$bin" "${args[@]}" "$corpus" >"$log" 2>&1 || rc=$?
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  runs=${runs:-?}
  if ((rc == 0)); then
    echo "fuzz_$name: ${runs} executions in ${seconds} s, no findings" >"$work/$name.line"
  elif grep -q 'libFuzzer: run interrupted' "$log"; then
    echo "fuzz_$name: INTERRUPTED after ${runs} executions (log: $log)" >"$work/$name.line"
    return 1
  else
    local artifact
    artifact=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -n 1)
    local what
    what=$(grep -m1 -E 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|FUZZ_CHECK failed|terminate called' "$log" || echo "exit status $rc")
    echo "fuzz_$name: FINDING after ${runs} executions: ${what} (input: ${artifact:-none}, log: $log)" >"$work/$name.line"
    return 1
  fi
}

# As many targets at a time as there are cores.
slots=$(nproc 2>/dev/null || echo 1)
declare -A pids=()
for name in "${targets[@]}"; do
  while ((${#pids[@]} >= slots)); do
    wait -n || true
    for n in "${!pids[@]}"; do
      kill -0 "${pids[$n]}" 2>/dev/null || unset "pids[$n]"
    done
  done
  run_target "$name" &
  pids[$name]=$!
done
for name in "${targets[@]}"; do
  if [ -n "${pids[$name]:-}" ]; then wait "${pids[$name]}" || true; fi
done

for name in "${targets[@]}"; do
  line=$(cat "$work/$name.line" 2>/dev/null || echo "fuzz_$name: did not run")
  echo "$line"
  [[ $line == *", no findings" ]] || failed=1
done

if ((failed)); then
  echo "fuzz: findings kept in $work" >&2
  exit 1
fi
rm -rf "$work"
