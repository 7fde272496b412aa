#!/bin/sh
# A keymap compiler that only notes that it ran, in $XKB_RECORD.
echo "$@" >> "$XKB_RECORD"
exit 1
