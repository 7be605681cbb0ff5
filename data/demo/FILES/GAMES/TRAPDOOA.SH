#!/bin/sh
# Door A of the demo board's door menu (+): the number-guessing game of GUESS.SH,
# given the same command line. Doors run in START, this area.
exec /bin/sh ./GUESS.SH "$@"
