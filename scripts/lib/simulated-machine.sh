# Sourced. A simulated TRV-61KZ reached as the installer reaches a real one: a private CUPS
# scheduler (scripts/private-cupsd, through libcups's own CUPS_SERVER, so nothing on the system
# changes) with one machine queue, and trv61kz-machine-sim named like that queue, since the
# installer connects by the queue's name. The session has a simulator namespace of its own, which
# the machine and the installer started from here take from the environment, so sessions run side
# by side. Everything started here is stopped by sim_stop_all, which the caller runs on exit.
#
#   sim_work         the private folder of the session (made by sim_begin)
#   sim_machine_log  the machine's event log, one text line per event
#   sim_machine_json the same events as JSON lines

sim_pids=()
sim_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

sim_begin() {
  export TRV61KZ_SIM_NAMESPACE=session-$$
  sim_work=$(mktemp -d)
  sim_machine_log=$sim_work/machine.log
  sim_machine_json=$sim_work/machine.json
}

sim_stop_all() {
  local pid
  for pid in "${sim_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${sim_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  sim_pids=()
  if [ -n "${sim_work:-}" ]; then
    "$sim_repo/scripts/private-cupsd" stop "$sim_work/cups" >/dev/null 2>&1 || true
    rm -rf "$sim_work"
    # The session's events stay behind by design; its namespace, "/" escaped, begins their names.
    rm -f "/dev/shm/$TRV61KZ_SIM_NAMESPACE%2F"*
  fi
}

# sim_start_scheduler QUEUE: the scheduler, and the queue on a machine's USB device URI.
sim_start_scheduler() {
  eval "$("$sim_repo/scripts/private-cupsd" start "$sim_work/cups" $$ | grep '^CUPS_SERVER=')"
  export CUPS_SERVER
  lpadmin -p "$1" -E -v "usb://KOVALTA/TRV-61KZ?serial=KZ61000001" \
    -P "$sim_repo/packaging/kovalta-trv61kz.ppd" 2>/dev/null
}

# sim_start_machine PROGRAM NAME [OPTION...]: a new machine (its log starts empty), ready to answer.
sim_start_machine() {
  local program=$1 name=$2
  : > "$sim_machine_log"
  : > "$sim_machine_json"
  "$program" --name "$name" --log "$sim_machine_json" "${@:3}" > "$sim_machine_log" &
  sim_machine_pid=$!
  sim_pids+=("$sim_machine_pid")
  sim_wait_for_log ' ready ' 1 10
}

sim_stop_machine() {
  kill "$sim_machine_pid" 2>/dev/null || true
  wait "$sim_machine_pid" 2>/dev/null || true
}

# sim_wait_for_log PATTERN COUNT SECONDS: until the machine has logged COUNT lines with the
# pattern; false after the time.
sim_wait_for_log() {
  local tenths
  for tenths in $(seq $(($3 * 10))); do
    [ "$(grep -c -- "$1" "$sim_machine_log" || true)" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}

# sim_images_taken: "unit kind version outcome" of every image the machine was given, one a line.
sim_images_taken() {
  python3 -c '
import json, sys
for line in open(sys.argv[1], encoding="utf-8"):
    event = json.loads(line)
    if event.get("event") == "image":
        print(event.get("unit"), event.get("kind"), event.get("version"), event.get("outcome"))
' "$sim_machine_json"
}

# wait_for_exit PID SECONDS: until the process has ended; false after the time.
wait_for_exit() {
  local tenths
  for tenths in $(seq $(($2 * 10))); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
  return 1
}

# The images a machine at its default "V200 B200" takes in a complete install, in order.
readonly sim_all_four_images="0 boot program B300 writing
0 firmware V310 writing
1 boot program B300 writing
1 firmware V300 writing"

# sim_keep_logs DIR: the machine's logs, for a look after a failure.
sim_keep_logs() {
  mkdir -p "$1"
  cp "$sim_machine_log" "$sim_machine_json" "$1/" 2>/dev/null || true
}
