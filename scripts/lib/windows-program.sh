# Sourced by scripts/test-windows: drives the Windows program under wine through the virtual X
# display as a technician does, with the mouse and the keyboard (xdotool), since Qt's
# accessibility is not visible from the X side. Needs the test script's `run`, `say`, `pass`,
# `fail` and a prefix whose windows wine frames itself (see prepare_prefix there).

# Wine draws each window's frame inside its X window: the client area starts this far in (a
# resizable window at 96 DPI: a 4-pixel border, then the 19-pixel caption).
client_left=4
client_top=23

# The X window of the visible top-level window named exactly $1, or nothing.
window_named() {
  { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; } | head -1
}

# Waits up to $2 seconds (default 60) for the window named $1; prints its X window.
wait_for_window() {
  local name=$1 seconds=${2:-60} id
  for _ in $(seq $((seconds * 10))); do
    id=$(window_named "$name")
    if [[ -n "$id" ]]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}

# Waits up to $2 seconds (default 60) for the command $1 to succeed.
wait_until() {
  local check=$1 seconds=${2:-60}
  for _ in $(seq $((seconds * 10))); do
    eval "$check" && return 0
    sleep 0.1
  done
  return 1
}

# Waits up to $2 seconds (default 60) until no window is named $1.
wait_for_window_gone() { wait_until "[[ -z \"\$(window_named '$1')\" ]]" "${2:-60}"; }

# Clicks the point x=$2 y=$3 of the client area of the X window $1 (button $4, default left).
# A window that has gone in between is no failure here: the checks after the click tell.
click_client() {
  xdotool mousemove --window "$1" $(($2 + client_left)) $(($3 + client_top)) click "${4:-1}" \
    2>/dev/null || true
}

# Lines the simulator whose wire log is $1 has received, and those among them that begin with $2.
received_lines() { grep -c " RX ${2:-}" "$1" 2>/dev/null || true; }
# Whether the simulator has received more than $2 lines beginning with $3.
received_more() { (($(received_lines "$1" "${3:-}") > $2)); }

# Milliseconds on the clock of the simulator's wire log (CLOCK_MONOTONIC).
monotonic_ms() { python3 -c 'import time; print(f"{time.monotonic() * 1000:.0f}")'; }

# The terminal's X window and the bus's wire log, while drive_program runs.
terminal_window=
bus_wire_log=

# Sends the terminal's command line and waits for the command on the wire.
send_command() {
  local sent
  sent=$(received_lines "$bus_wire_log" '$01M')
  click_client "$terminal_window" 96 17
  xdotool key Return
  wait_until "received_more '$bus_wire_log' $sent '\$01M'" 30
}

# Chooses the entry of the terminal log's menu with the underlined letter $1; when $2 names the
# save dialog that it opens, saves to the file $3 there.
use_log_menu() {
  local letter=$1 dialog_name=${2:-} file=${3:-}
  click_client "$terminal_window" 196 207 3
  sleep 0.5
  xdotool key "$letter"
  [[ -z "$dialog_name" ]] && return 0
  wait_for_window "$dialog_name" 30 >/dev/null || return 1
  # The file name field has the focus and the proposed name.
  xdotool key End shift+Home
  xdotool type "$(windows_path "$file")"
  xdotool key Return
  wait_for_window_gone "$dialog_name" 30 && wait_until "[[ -e '$file' ]]" 30
}

# Starts the program's folder's kv4872.exe ($1) on the bus $2 (a COM name) whose simulator logs
# to $3, and checks, step by step: the port kept from the last run is proposed and kept again at
# OK; a search's first probe (its time after OK is printed); then ten rounds of the terminal's
# "Log to File..." and "Save Log As..." through Windows' own save dialog, each file holding the
# log and the program alive after each.
drive_program() {
  local program=$1 bus_port=$2
  bus_wire_log=$3
  local program_pid setup main search before started probe_at
  local key='HKCU\Software\kv4872'

  # As a run before this one would have left it: the port without its adapter.
  timeout 120 wine reg delete "$key" /f >/dev/null 2>&1 || true
  timeout 120 wine reg add "$key" /v Port /t REG_SZ /d "$bus_port" /f >"$run/program-key.out" 2>&1
  wine "$program" >"$run/program.out" 2>&1 &
  program_pid=$!
  if ! setup=$(wait_for_window "Setup COM Port" 120); then
    fail "the program's \"Setup COM Port\"" "not shown; see $run/program.out"
    kill "$program_pid" 2>/dev/null || true
    return 0
  fi
  click_client "$setup" 150 -12  # its caption: the dialog takes the keys
  xdotool key Return
  wait_for_window_gone "Setup COM Port" 30 || true
  timeout 120 wine reg query "$key" >"$run/program-key.out" 2>&1 || true
  tr -d '\r' <"$run/program-key.out" >"$run/program-key.txt"
  if grep -Eq "^ +Port +REG_SZ +$bus_port\$" "$run/program-key.txt" &&
    grep -E '^ +Device +REG_SZ ' "$run/program-key.txt" | grep -qF "\\\\.\\$bus_port"; then
    pass "\"Setup COM Port\" proposes the port of the last run; OK keeps it and its device under $key"
  else
    fail "the port kept under $key" "see $run/program-key.txt"
  fi

  main=$(window_named "Varo \\(Ver 1.00.1104\\)")
  click_client "$main" 82 12  # "Search"
  if search=$(wait_for_window "Search device" 30); then
    click_client "$search" 100 -12
    xdotool type 0
    xdotool key Tab
    xdotool type 5
    before=$(received_lines "$bus_wire_log")
    started=$(monotonic_ms)
    xdotool key Return
    if wait_until "received_more '$bus_wire_log' $before" 30; then
      # After the wake-up's carriage returns, the first probe.
      probe_at=$(tail -n +"$((before + 1))" <(grep ' RX ' "$bus_wire_log") |
        awk '$3 ~ /^\$00M/ { print int($1); exit }')
      pass "a search from the windows: its first probe ${probe_at:+$((probe_at - started)) ms }after OK"
    else
      fail "a search from the windows" "nothing reached the bus"
    fi
    wait_for_window_gone "Searching" 120 || fail "the search's end" "\"Searching\" is still shown"
  else
    fail "the \"Search device\" dialog" "not shown"
  fi

  click_client "$main" 137 12  # "Terminal"
  if terminal_window=$(wait_for_window "Terminal" 30); then
    click_client "$terminal_window" 96 17
    xdotool type '$01M'
    send_command || true
    local round logged=0 saved=0 alive=true
    for round in $(seq 10); do
      local log_file=$run/terminal-log-$round.log saved_file=$run/terminal-saved-$round.txt
      rm -f "$log_file" "$saved_file"
      if use_log_menu l "Log to File" "$log_file" && send_command &&
        wait_until "grep -qF '\$01M' '$log_file' && grep -q received '$log_file'" 30; then
        logged=$((logged + 1))
      fi
      use_log_menu l  # "Stop Logging to ..."
      if use_log_menu s "Save Log" "$saved_file" && grep -qF '$01M' "$saved_file"; then
        saved=$((saved + 1))
      fi
      if ! kill -0 "$program_pid" 2>/dev/null || [[ -z "$(window_named Terminal)" ]]; then
        alive=false
        break
      fi
    done
    if $alive && ((logged == 10 && saved == 10)); then
      pass "the terminal's log menu, ten rounds through Windows' own save dialog: each file holds the log, the program runs on"
    else
      fail "the terminal's log menu" "alive: $alive after round $round; log files right: $logged, saved logs right: $saved; see $run/terminal-*"
    fi
  else
    fail "the terminal" "not shown"
  fi
  timeout 60 wine taskkill /f /im kv4872.exe >"$run/taskkill.out" 2>&1 || true
  timeout 30 tail --pid="$program_pid" -f /dev/null || kill -KILL "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
}
