#!/bin/sh
# Number-guessing door of the demo board: the caller has seven tries to find a
# number from 1 to 100. Started by the node with the external command line:
#   GUESS port rate NAME... level colour datapath LOCAL|CARRIER node
# The caller's terminal is a raw pseudo-terminal, so the door asks for a cooked one
# (line editing, echo, CR read as a line end, LF written as CR LF) and gives the raw
# one back before it returns.

saved_tty=$(stty -g 2>/dev/null)
stty sane 2>/dev/null
restore_tty() { [ -n "$saved_tty" ] && stty "$saved_tty" 2>/dev/null; }
trap 'restore_tty; exit 0' HUP INT TERM

first_name=${3:-CALLER}
# The colour flag is the fourth word from the end; a name may be one or more words.
eval "colour=\${$(($# - 3))}"
if [ "$colour" = "Y" ]; then
  bold=$(printf '\033[1;33m'); plain=$(printf '\033[0;37m')
else
  bold=''; plain=''
fi

# A line from the caller with blanks trimmed; a telnet client may end a line with
# CR LF, which the cooked terminal reads as a line and an empty one: empty lines
# are skipped. Ends the door when the caller has gone, or has typed nothing for
# idle_seconds (the node's keyboard time-out does not reach into a door).
idle_seconds=240
read_answer() {
  while :; do
    if command -v timeout >/dev/null 2>&1; then
      # --foreground: the reader stays in the terminal's process group.
      line=$(timeout --foreground "$idle_seconds" sh -c 'IFS= read -r l && printf "%s" "$l"')
      status=$?
      if [ "$status" -eq 124 ]; then
        printf '\nNo guess for a while: back to the board.\n'
        restore_tty
        exit 0
      fi
      [ "$status" -eq 0 ] || { restore_tty; exit 0; }
    else
      IFS= read -r line || { restore_tty; exit 0; }
    fi
    line=$(printf '%s' "$line" | tr -d '\r' | sed 's/^[[:blank:]]*//; s/[[:blank:]]*$//')
    [ -n "$line" ] && return 0
  done
}

secret=$(( $(od -An -N2 -tu2 /dev/urandom | tr -d ' ') % 100 + 1 ))
printf '\n%sNUMBER GUESS%s\n\n' "$bold" "$plain"
printf 'Hello %s!  I am thinking of a number from 1 to 100.\n' "$first_name"
printf 'You have seven tries.  Type Q to leave.\n\n'

tries=0
while [ "$tries" -lt 7 ]; do
  printf 'Guess %d: ' $((tries + 1))
  read_answer
  case $line in
    q|Q) printf 'Goodbye!\n'; restore_tty; exit 0 ;;
  esac
  case $line in
    ''|*[!0-9]*) printf 'Please type a number from 1 to 100.\n'; continue ;;
  esac
  guess=$(printf '%s' "$line" | sed 's/^0*//')
  if [ -z "$guess" ] || [ "${#guess}" -gt 3 ] || [ "$guess" -gt 100 ]; then
    printf 'Please type a number from 1 to 100.\n'
    continue
  fi
  tries=$((tries + 1))
  if [ "$guess" -eq "$secret" ]; then
    printf '%sRight!%s You found it on guess %d.\n' "$bold" "$plain" "$tries"
    restore_tty
    exit 0
  elif [ "$guess" -lt "$secret" ]; then
    printf 'Higher.\n'
  else
    printf 'Lower.\n'
  fi
done
printf 'Out of tries: the number was %d.\n' "$secret"
restore_tty
exit 0
