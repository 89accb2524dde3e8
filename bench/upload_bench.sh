#!/usr/bin/env bash
# Uploads a large file to the local stand-in of the file-drop service (HTTPS on
# 127.0.0.1 behind a local CONNECT proxy; nothing leaves the machine) and reports
# wall time and peak memory of reelkeep's upload beside `curl -F file=@FILE`.
#
#   bench/upload_bench.sh [BUILD_DIR]      (default: build; SIZE_MB=200 RUNS=3)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake -S "$root" -B "$build" -DREELKEEP_BENCH=ON >/dev/null
cmake --build "$build" --target reelkeep_upload_driver >/dev/null
build=$(cd "$build" && pwd)
size_mb=${SIZE_MB:-200}
runs=${RUNS:-3}
host=$(sed -n 's/^REELKEEP_UPLOAD_HOST:STRING=//p' "$build/CMakeCache.txt")
host=${host%%:*}

work=$(mktemp -d /tmp/reelkeep-bench-XXXXXX)
service_pid=""
cleanup() {
  [ -n "$service_pid" ] && exec 9>&- && wait "$service_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

make_certificates() {
  local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 -days 2 -subj "/CN=reelkeep bench CA" "${ec[@]}" \
    -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
  openssl req -subj "/CN=$host" "${ec[@]}" -keyout "$work/server.key" \
    -out "$work/server.csr" 2>/dev/null
  echo "subjectAltName=DNS:$host" >"$work/server.ext"
  openssl x509 -req -days 2 -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
    -CAcreateserial -out "$work/server.pem" -extfile "$work/server.ext" 2>/dev/null
}

start_service() {
  mkdir -p "$work/requests"
  echo "[{\"status\": 200, \"body\": \"https://$host/bench.mp4\\n\"}]" >"$work/plan.json"
  mkfifo "$work/service-stdin"
  /usr/bin/python3 "$root/tests/upload/fake_service.py" --cert "$work/server.pem" \
    --key "$work/server.key" --plan "$work/plan.json" --dir "$work/requests" \
    --discard-bodies --lifetime 600 <"$work/service-stdin" >/dev/null 2>&1 &
  service_pid=$!
  exec 9>"$work/service-stdin"
  for _ in $(seq 100); do [ -f "$work/requests/ports" ] && break; sleep 0.1; done
  read -r _ proxy_port _ <"$work/requests/ports"
  proxy="http://127.0.0.1:$proxy_port"
}

# Desktop tools the upload runs, as silent stand-ins.
make_fake_tools() {
  mkdir -p "$work/bin"
  for tool in yad notify-send wl-copy; do
    printf '#!/bin/sh\nexec /bin/cat >/dev/null\n' >"$work/bin/$tool"
    chmod +x "$work/bin/$tool"
  done
}

# Prints "WALL_SECONDS PEAK_KIB CPU_SECONDS" for one run of the command.
measure() {
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null
  local wall rss cpu
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt" |
    awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }')
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  cpu=$(sed -n 's/.*\(User\|System\) time (seconds): //p' "$work/time.txt" |
    awk '{ s += $1 } END { print s }')
  echo "$wall $rss $cpu"
}

report() {
  local name=$1 file=$2
  sort -n "$file" | awk -v name="$name" -v runs="$runs" '
    { wall[NR] = $1; cpu += $3; if ($2 > rss) rss = $2 }
    END { printf "%-9s wall median %.2f s (min %.2f, max %.2f) over %d runs; " \
                 "CPU %.2f s a run; peak RSS %.1f MiB\n",
          name, wall[int((NR + 1) / 2)], wall[1], wall[NR], runs, cpu / NR, rss / 1024 }'
}

make_certificates
make_fake_tools
start_service
head -c "$((size_mb * 1024 * 1024))" /dev/urandom >"$work/recording.mp4"
cat "$work/recording.mp4" >/dev/null  # both runs read from the page cache

: >"$work/reelkeep.txt"
: >"$work/curl.txt"
for _ in $(seq "$runs"); do
  measure env -i PATH="$work/bin" HOME="$work" HTTPS_PROXY="$proxy" SSL_CERT_FILE="$work/ca.pem" \
    "$build/bench/reelkeep_upload_driver" "$work/recording.mp4" >>"$work/reelkeep.txt"
  measure curl -sS --fail -o /dev/null --proxy "$proxy" --cacert "$work/ca.pem" \
    -F "file=@$work/recording.mp4" "https://$host" >>"$work/curl.txt"
done

echo "upload of $size_mb MiB to the local service ($(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg))"
report reelkeep "$work/reelkeep.txt"
report curl "$work/curl.txt"
median() { sort -n "$1" | awk '{ wall[NR] = $1 } END { print wall[int((NR + 1) / 2)] }'; }
awk -v r="$(median "$work/reelkeep.txt")" -v c="$(median "$work/curl.txt")" \
  'BEGIN { printf "reelkeep/curl wall ratio (medians): %.2f (target: at most 1.2)\n", r / c }'
awk -v size="$size_mb" '{ if ($2 > rss) rss = $2 }
     END { printf "reelkeep peak over file size: %.1f MiB (target: at most 32)\n", rss / 1024 - size }' \
  "$work/reelkeep.txt"
