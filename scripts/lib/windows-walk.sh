# Sourced after simulated-machine.sh and wizard-walk.sh. The Windows build of the installer walked
# under Wine as a user walks it, in an X server of the walk's own (x_start_display): the machine's
# queue in the prefix's spooler, trv61kz-machine-sim.exe serving it in the session's simulator
# namespace, and the program on a Wine desktop of the walk's own, whose windows are X windows
# that xdotool types into and `import` photographs. What the windows show (which is the wizard and
# which a message box with the same caption, which page, which buttons are enabled) is read with
# the build's window probe, a Windows program (tests/windows/blackbox/window_probe.cpp).
#
#   win_begin BUILD_DIR           the build's prefix (a wineserver the walk starts ends by itself
#                                 after the walk's last program)
#   win_hold_queue NAME           the machine's queue NAME on USB001 until win_stop_all
#   win_start_machine NAME OPT... trv61kz-machine-sim.exe serving NAME, ready to answer
#   win_walk_wizard EXE LANG NAME [DIR]  the whole walk (below), pictures into DIR
#   win_stop_all                  ends everything win_* started
# and the steps of a walk:
#   win_start_program EXE LOCALE  the program on the walk's desktop, in that locale
#   win_wait SECONDS WHAT PATTERN...  until a window shows everything the patterns match
#   win_keys KEY... / win_click ID    types into / clicks a control of the window found last
#   win_capture FILE              a picture of that window
#
# Every wait is bounded; a failed one says what it waited for and what the desktop showed.

win_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
win_wine_run=$win_repo/scripts/wine-run
win_launcher_pid=
win_holder_pid=
win_queue_fd=
win_window=
win_x_window=

# win_begin BUILD_DIR: after sim_begin and x_start_display.
win_begin() {
  win_build=$(cd "$1" && pwd)
  export WINEPREFIX=$win_build/wine-prefix
  win_probe_exe=$win_build/tests/windows/blackbox/trv_window_probe.exe
  win_holder_exe=$win_build/tests/windows/blackbox/trv_printer_holder.exe
  win_desktop=trv-walk-$$
  win_seen=$sim_work/windows-seen.txt
  : > "$win_seen"
  # Where the queue holder's input will be; until then nothing.
  exec {win_queue_fd}> /dev/null
}

# A Windows path of a file here: Wine's drive Z: is the root.
win_path() {
  printf 'Z:%s\n' "${1//\//\\}"
}

# win_hold_queue NAME: the holder keeps the queue while the walk keeps the write end of its input
# open; no program the walk starts later inherits that end, so that closing it ends the holder.
win_hold_queue() {
  local input=$sim_work/queue-holder-input
  mkfifo "$input"
  "$win_wine_run" "$win_holder_exe" "$1" USB001 < "$input" > "$sim_work/queue-holder.out" 2>&1 &
  win_holder_pid=$!
  exec {win_queue_fd}>&- {win_queue_fd}> "$input"
  for _ in $(seq 300); do
    grep -q '^installed' "$sim_work/queue-holder.out" 2>/dev/null && return 0
    kill -0 "$win_holder_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the machine's queue was not installed: $(cat "$sim_work/queue-holder.out")" >&2
  return 1
}

# win_start_machine NAME OPTION...: like sim_start_machine, under Wine.
win_start_machine() {
  : > "$sim_machine_log"
  : > "$sim_machine_json"
  "$win_wine_run" "$win_build/machine/trv61kz-machine-sim.exe" --name "$1" --log "$(win_path "$sim_machine_json")" \
    "${@:2}" > "$sim_machine_log" 2>&1 {win_queue_fd}>&- &
  sim_machine_pid=$!
  sim_pids+=("$sim_machine_pid")
  sim_wait_for_log ' ready ' 1 30 || { echo "the machine did not start: $(cat "$sim_machine_log")" >&2; return 1; }
}

# win_start_program EXE LOCALE: the program alone on the walk's desktop, which ends with it. The
# desktop's size fits every window of the program.
win_start_program() {
  LANG=$2 LC_ALL= LANGUAGE= "$win_wine_run" explorer "/desktop=$win_desktop,1024x768" "$(win_path "$1")" \
    > "$sim_work/program.out" 2>&1 {win_queue_fd}>&- &
  win_launcher_pid=$!
}

# win_program_ended SECONDS: until the program, and with it its desktop, has ended.
win_program_ended() {
  wait_for_exit "$win_launcher_pid" "$1"
}

win_probe() {
  timeout 20 "$win_wine_run" "$win_probe_exe" list "$win_desktop" > "$win_seen.new" 2>&1 {win_queue_fd}>&- || true
  mv "$win_seen.new" "$win_seen"
}

# win_find PATTERN...: the first window line of the last probe whose window line and control lines
# together match every pattern (extended regular expressions, each matched by some line).
win_find() {
  # Through the environment, where awk leaves backslashes as they are.
  win_patterns=$(printf '%s\n' "$@") awk '
    BEGIN { count = split(ENVIRON["win_patterns"], pattern, "\n") }
    function take() { if (window != "" && matched == count && !found) { print window; found = 1 } }
    /^window / { take(); window = $0; matched = 0; delete hit }
    { for (i = 1; i <= count; i++) if (!(i in hit) && $0 ~ pattern[i]) { hit[i] = 1; matched++ } }
    END { take() }' "$win_seen"
}

# win_wait SECONDS WHAT PATTERN...: probes until a window matches; it becomes the window that
# win_keys and win_capture act on. Fails saying WHAT did not show.
win_wait() {
  local seconds=$1 what=$2 deadline
  shift 2
  deadline=$((SECONDS + seconds))
  while [ "$SECONDS" -le "$deadline" ]; do
    win_probe
    win_window=$(win_find "$@")
    if [ -n "$win_window" ]; then
      win_x_window=$(win_x_window_of "$win_window")
      [ -n "$win_x_window" ] && return 0
    fi
    sleep 0.2
  done
  win_failed "$what did not show within $seconds s; waited for:$(printf '\n  %s' "$@")"
}

# win_wait_gone SECONDS WHAT PATTERN...: probes until no window matches any more.
win_wait_gone() {
  local seconds=$1 what=$2 deadline
  shift 2
  deadline=$((SECONDS + seconds))
  while [ "$SECONDS" -le "$deadline" ]; do
    win_probe
    [ -z "$(win_find "$@")" ] && return 0
    sleep 0.2
  done
  win_failed "$what did not close within $seconds s"
}

# win_failed WHAT: says what went wrong and what the desktop showed, and keeps the screen.
win_failed() {
  {
    echo "the walk's desktop showed:"
    cat "$win_seen"
  } >&2
  walk_failed "$1"
}

# win_control ID CLASS STATE TEXT: the pattern of a control line (TEXT a pattern itself).
win_control() {
  printf '^  control %s %s %s [^ ]+ "%s"' "$1" "$2" "$3" "$4"
}

# win_click ID: a click into the middle of the control of the window found last, as a user
# clicks a button (a button disabled while the user waited has lost the keyboard focus).
win_click() {
  local place
  place=$(awk -v window="$win_window" -v id="$1" '
    $0 == window { inside = 1; next }
    /^window / { inside = 0 }
    inside && $1 == "control" && $2 == id { split($5, p, /[,x]/); print int(p[1] + p[3] / 2), int(p[2] + p[4] / 2); exit }' "$win_seen")
  [ -n "$place" ] || { win_failed "no control $1 to click in: $win_window"; return 1; }
  xdotool mousemove $place click 1
}

# win_x_window_of WINDOW-LINE: the X window showing it. Without a window manager Wine places each
# window's X window exactly where the window is, so place and size find it among those mapped.
win_x_window_of() {
  local place id
  place=$(awk '{ split($4, p, /[,x]/); printf "%sx%s+%s+%s", p[3], p[4], p[1], p[2] }' <<< "$1")
  for id in $(xwininfo -root -tree | awk -v place="$place" '$1 ~ /^0x/ && index($0, " " place " ") { print $1 }'); do
    [[ $(xwininfo -id "$id" 2>/dev/null) == *'Map State: IsViewable'* ]] && { echo "$id"; return; }
  done
}

# win_keys KEY...: gives the window found last the keyboard and types.
win_keys() {
  xdotool windowfocus --sync "$win_x_window" 2>/dev/null || true
  xdotool key --delay 60 "$@"
}

# win_capture FILE: the window found last, once it has painted.
win_capture() {
  x_capture "$win_x_window" "$1"
}

win_stop_all() {
  if [ -n "$win_launcher_pid" ]; then
    timeout 20 "$win_wine_run" "$win_probe_exe" end "$win_desktop" > /dev/null 2>&1 {win_queue_fd}>&- || true
    wait_for_exit "$win_launcher_pid" 10 || kill "$win_launcher_pid" 2>/dev/null || true
    win_launcher_pid=
  fi
  if [ -n "$win_queue_fd" ]; then
    exec {win_queue_fd}>&-
  fi
  if [ -n "$win_holder_pid" ]; then
    wait_for_exit "$win_holder_pid" 20 || kill "$win_holder_pid" 2>/dev/null || true
    win_holder_pid=
  fi
  sim_stop_all
}

# The ids of the property sheet's own buttons and of the page number every page shows.
readonly win_back=12323 win_next=12324 win_finish=12325 win_page_number=10353

# win_page N BUTTON: the pattern pair of the wizard on page N with the button enabled.
win_page() {
  printf '%s\n' "$(win_control "$win_page_number" Static enabled "$1/6")" "$(win_control "$2" Button enabled '[^"]*')"
}

# win_next_page N BUTTON SECONDS: a click on Next, then the wizard on page N once BUTTON is
# enabled there.
win_next_page() {
  local patterns
  mapfile -t patterns < <(win_page "$1" "$2")
  win_click "$win_next"
  win_wait "$3" "page $1/6" "${patterns[@]}"
}

# win_open_about [FILE]: the About box through the system menu of the window found last (Alt+Space,
# then its last item: Wine's own "About Wine" before it takes the same mnemonic); pictured into
# FILE when given, then closed.
win_open_about() {
  local owner=$win_window owner_x=$win_x_window file=${1:-}
  win_keys alt+space
  win_wait 10 "the system menu" '^window [^ ]+ #32768 '
  # The menu takes the keys of the window it belongs to. Up from its first item is its last.
  xdotool key --delay 60 Up Return
  win_wait 10 "the About box" '^window .* "About TRV-61KZ Firmware Installer"$' \
    "$(win_control 11001 Static enabled 'Version 3\.10')" "$(win_control 1 Button enabled OK)"
  [ -z "$file" ] || win_capture "$file"
  win_keys Return
  win_wait_gone 10 "the About box" '^window .* "About TRV-61KZ Firmware Installer"$'
  win_window=$owner win_x_window=$owner_x
}

# win_select_queue NAME: the device list's entry NAME, by the keyboard: Tab to the list, Down
# through it, until Start is enabled with NAME selected.
win_select_queue() {
  local tries
  for tries in $(seq 12); do
    win_probe
    [ -n "$(win_find "$(win_control 1004 ComboBox enabled "$1")" "$(win_control 1002 Button enabled '[^"]*')")" ] &&
      return 0
    if [ -n "$(win_find "$(win_control 1004 ComboBox enabled '[^"]*') focused$")" ]; then
      win_keys Down
    else
      win_keys Tab
    fi
    sleep 0.2
  done
  win_failed "the device list did not select $1"
}

# win_walk_wizard PROGRAM en|ja QUEUE [PICTURES_DIR]: one complete install into the machine
# serving QUEUE, from the machine selection to Finish, with the About box of both windows and the
# cancel question on the way, answered No. With PICTURES_DIR, each window is pictured as
# PICTURES_DIR/<window>-<language>.png; the machine should then be slow enough to catch the install
# page half-way.
win_walk_wizard() {
  local program=$1 language=$2 queue=$3 pictures=${4:-} locale start cancel patterns
  case $language in
  en) locale=en_US.UTF-8 start=Start cancel=Cancel ;;
  ja) locale=ja_JP.UTF-8 start=開始 cancel=キャンセル ;;
  *) echo "no walk in the language $language" >&2; return 2 ;;
  esac
  win_picture() { [ -z "$pictures" ] || win_capture "$pictures/$1-$language.png"; }
  walk_out=${walk_out:-$sim_work}

  win_start_program "$program" "$locale"
  win_wait 60 "the machine selection" '^window [^ ]+ #32770 .* "TRV-61KZ Firmware Installer"$' \
    "$(win_control 1003 ComboBox disabled USB)" "$(win_control 1002 Button disabled "$start")" \
    "$(win_control 2 Button enabled "$cancel")"
  win_select_queue "$queue"
  win_picture select-machine
  win_open_about "${pictures:+$pictures/about-$language.png}"
  win_wait 10 "the machine selection again" "$(win_control 1004 ComboBox enabled "$queue")"

  mapfile -t patterns < <(win_page 1 "$win_next")
  win_click 1002
  win_wait 30 "the wizard" '^window [^ ]+ #32770 .* "TRV-61KZ Firmware Installer"$' "${patterns[@]}"
  win_picture page1-start
  win_open_about
  win_wait 10 "the wizard again" "${patterns[@]}"
  # Esc asks whether to end the install; No keeps the wizard where it was.
  win_keys Escape
  win_wait 10 "the cancel question" '^window [^ ]+ #32770 .* "TRV-61KZ Firmware Installer"$' \
    "$(win_control 6 Button enabled '[^"]+')" "$(win_control 7 Button enabled '[^"]+') focused$"
  win_picture cancel-question
  win_keys Return
  win_wait_gone 10 "the cancel question" "$(win_control 7 Button enabled '[^"]+')"
  win_wait 10 "the wizard after No" "${patterns[@]}"

  win_next_page 2 "$win_next" 10
  win_picture page2-prepare
  # Next only while the machine answers.
  win_next_page 3 "$win_next" 20
  win_picture page3-connect
  # Next once the machine's versions are read and older than the images.
  win_next_page 4 "$win_next" 30
  win_picture page4-confirm
  win_click "$win_next"
  win_wait 20 "page 5/6 at its start" "$(win_control "$win_page_number" Static enabled 5/6)"
  if [ -n "$pictures" ]; then
    # Half-way through an image: a second image waited for, and the bar moved on in it.
    sim_wait_for_log ' waiting ' 2 60 || { walk_failed "the machine did not wait for a second image"; return 1; }
    win_wait 20 "progress in the second image" "$(win_control 10352 msctls_progress32 enabled '') position [1-9]"
    win_picture page5-install
  fi
  win_wait 60 "the install's end" "$(win_control "$win_page_number" Static enabled 5/6)" \
    "$(win_control "$win_next" Button enabled '[^"]*')"
  win_next_page 6 "$win_finish" 40
  win_picture page6-end
  win_click "$win_finish"
  win_program_ended 20 || { walk_failed "the program did not end at Finish"; return 1; }
}
