#!/bin/sh
# The demo board's echo-mail program, main menu E (ECHODOOR, the SysOp's only): a
# real board runs its mail exchange here. Doors run in START, this area. It gets
# the node's command line: port, rate, the caller's name, level, colour, DATAPATH,
# CARRIER or LOCAL, node.
for node; do :; done  # the last word
printf '\r\nEcho mail, node %s: the demo board belongs to no mail network,\r\n' "$node"
printf 'so nothing was sent or received.\r\n\r\nPress ENTER to return to the board: '
saved_tty=$(stty -g 2>/dev/null)
stty sane 2>/dev/null
read -r _ || true
[ -n "$saved_tty" ] && stty "$saved_tty" 2>/dev/null
printf '\r\n'
