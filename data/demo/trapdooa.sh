#!/bin/sh
# Door A of the demo board's door menu (+): the number-guessing game of guess.sh,
# given the same command line.
exec /bin/sh ./guess.sh "$@"
