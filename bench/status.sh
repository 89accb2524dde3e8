#!/bin/sh
# CPU time of `reelkeep --status` against the two process-table programs it runs
# (pgrep -x wf-recorder, ps -o lstart= -p PID) started directly, while a
# recorder-like process runs. A status bar runs the status mode every second, so
# whatever it costs beyond that pair is start-up waste. Target: at most 1.10 times.
#
# Usage: bench/status.sh [RUNS] [ROUNDS]   (by hand; not part of the test suite)
# Measures twice: in a near-empty process table, where pgrep and ps are cheapest
# and reelkeep's own start-up weighs most, and among 300 idle processes, about a
# desktop session. Each command runs RUNS times in total (default 500), spread
# over ROUNDS alternating hyperfine calls (default 5) so that a change in machine
# load affects all commands alike. CPU time is user + system, children included.
#
# Builds a Release binary in $BENCH_BUILD_DIR (default build-bench). As root it
# runs itself under scripts/isolated: a private process table, so that no other
# recorder changes what is measured, and a private /tmp for the activity log.
set -eu
cd "$(dirname "$0")/.."
runs=${1:-500}
rounds=${2:-5}
build=${BENCH_BUILD_DIR:-build-bench}

if [ -z "${REELKEEP_BENCH_ISOLATED:-}" ] && [ "$(id -u)" -eq 0 ]; then
  export REELKEEP_BENCH_ISOLATED=1
  exec scripts/isolated "$0" "$@"
fi
command -v hyperfine >/dev/null || scripts/install-deps

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DREELKEEP_TESTS=OFF >/dev/null
cmake --build "$build" --target reelkeep -j2 >/dev/null
reelkeep=$(pwd)/$build/reelkeep

work=$(mktemp -d)
fillers=""
cp /bin/sleep "$work/wf-recorder"
"$work/wf-recorder" 3600 &
recorder=$!
trap 'kill "$recorder" $fillers 2>/dev/null; rm -rf "$work"' EXIT
export HOME="$work/home"
while [ "$(cat "/proc/$recorder/comm")" != wf-recorder ]; do sleep 0.01; done

line=$("$reelkeep" --status)
case $line in
  *'"class":"recording"'*) ;;
  *) echo "status mode did not see the recorder: $line" >&2; exit 1 ;;
esac

measure() {  # LABEL
  i=1
  while [ "$i" -le "$rounds" ]; do
    hyperfine --shell=none --warmup 20 --runs $((runs / rounds)) --style none \
      --export-json "$work/round-$i.json" \
      -n reelkeep "$reelkeep --status" \
      -n pgrep "pgrep -x wf-recorder" \
      -n ps "ps -o lstart= -p $recorder" >/dev/null 2>&1
    i=$((i + 1))
  done
  python3 - "$1" "$work"/round-*.json <<'PY'
import json, sys
label, files = sys.argv[1], sys.argv[2:]
totals = {}
for f in files:
    for r in json.load(open(f))["results"]:
        t = totals.setdefault(r["command"], [0.0, 0.0, 0.0])
        t[0] += r["user"] * 1e3 / len(files)
        t[1] += r["system"] * 1e3 / len(files)
        t[2] += r["mean"] * 1e3 / len(files)
pair = [a + b for a, b in zip(totals["pgrep"], totals["ps"])]
print(f"\n{label}")
print(f"  {'':20}{'user ms':>9}{'sys ms':>9}{'CPU ms':>9}{'wall ms':>9}")
for name, (user, system, wall) in [("reelkeep --status", totals["reelkeep"]),
                                   ("pgrep", totals["pgrep"]), ("ps", totals["ps"]),
                                   ("pgrep + ps", pair)]:
    print(f"  {name:20}{user:9.3f}{system:9.3f}{user + system:9.3f}{wall:9.3f}")
ratio = sum(totals["reelkeep"][:2]) / sum(pair[:2])
print(f"  CPU time, reelkeep --status / (pgrep + ps): {ratio:.3f}   (target <= 1.10)")
PY
  rm -f "$work"/round-*.json
}

echo "$runs runs per command; $(ls /proc | grep -c '^[0-9]') processes in the table"
measure "Near-empty process table"
i=0
while [ "$i" -lt 300 ]; do
  sleep 3600 &
  fillers="$fillers $!"
  i=$((i + 1))
done
echo
echo "$(ls /proc | grep -c '^[0-9]') processes in the table"
measure "Among 300 idle processes"
