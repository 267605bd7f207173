# Sourced after simulated-machine.sh. The simulator build of the installer in a real X server
# (Xvfb, no window manager), walked with the keyboard through xdotool as a user would: the machine
# selection, the About box, the six pages to Finish, a picture of each window on the way.

# x_start_display: Xvfb on the first free display from :90; DISPLAY names it.
x_start_display() {
  local display
  for display in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$display" ] && continue
    Xvfb ":$display" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    sim_pids+=($!)
    export DISPLAY=":$display"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  done
  echo "no X display could be started" >&2
  return 1
}

# x_wait_for_window TITLE: the id of the visible window of that title; empty after 15 s.
x_wait_for_window() {
  local id
  for _ in $(seq 150); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1) && [ -n "$id" ] && { echo "$id"; return; }
    sleep 0.1
  done
}

# x_keys WINDOW KEY...: gives the window the keyboard focus (no window manager keeps it) and types.
x_keys() {
  xdotool windowfocus --sync "$1"
  xdotool key --delay 80 "${@:2}"
  sleep 0.5
}

# x_capture WINDOW FILE
x_capture() {
  sleep 0.5
  import -window "$1" "$2"
  echo "  $2"
}

# walk_failed WHAT: says what went wrong and keeps the screen beside the pictures.
walk_failed() {
  echo "$1" >&2
  import -window root "$walk_out/failure-screen.png" 2>/dev/null || true
  return 1
}

# walk_wizard PROGRAM OUT_DIR SUFFIX LOCALE: one complete install into the machine started last,
# the machine being slow enough (sim_start_machine ... --write-ms 4000) to catch the install page
# half-way through an image. Pictures go to OUT_DIR/<window>-SUFFIX.png.
walk_wizard() {
  local program=$1 suffix=$3 window about installer
  walk_out=$2
  mkdir -p "$walk_out"
  LANG=$4 LC_ALL= LANGUAGE= "$program" &
  installer=$!
  sim_pids+=("$installer")
  window=$(x_wait_for_window "TRV-61KZ Firmware Installer")
  [ -n "$window" ] || { walk_failed "the selection dialog did not show"; return 1; }
  x_keys "$window" Down
  x_capture "$window" "$walk_out/select-machine-$suffix.png"

  x_keys "$window" shift+F10 Down Return
  about=$(x_wait_for_window "About TRV-61KZ Firmware Installer")
  [ -n "$about" ] || { walk_failed "the About box did not show"; return 1; }
  x_capture "$about" "$walk_out/about-$suffix.png"
  x_keys "$about" Return

  x_keys "$window" Tab Return                 # from the machine list to Start
  sleep 1
  window=$(x_wait_for_window "TRV-61KZ Firmware Installer")
  [ -n "$window" ] || { walk_failed "the wizard did not show"; return 1; }
  x_capture "$window" "$walk_out/page1-start-$suffix.png"
  x_keys "$window" Return
  x_capture "$window" "$walk_out/page2-prepare-$suffix.png"
  x_keys "$window" Return
  sleep 1
  x_capture "$window" "$walk_out/page3-connect-$suffix.png"
  x_keys "$window" Return
  sleep 1
  x_capture "$window" "$walk_out/page4-confirm-$suffix.png"
  x_keys "$window" Return
  sim_wait_for_log ' waiting ' 2 60 || { walk_failed "the machine did not wait for a second image"; return 1; }
  sleep 2.5                                   # half-way through writing the second image
  x_capture "$window" "$walk_out/page5-install-$suffix.png"
  sim_wait_for_log ' written ' 4 120 || { walk_failed "the machine did not write four images"; return 1; }
  sleep 1                                     # the install page says the images are sent: Next
  x_keys "$window" Return
  sim_wait_for_log 'into="normal mode"' 1 30 || { walk_failed "the machine was not restarted"; return 1; }
  sleep 5                                     # the last restart and the final version check
  x_capture "$window" "$walk_out/page6-end-$suffix.png"
  x_keys "$window" Return
  wait_for_exit "$installer" 20 || { walk_failed "the installer did not end at Finish"; return 1; }
}
