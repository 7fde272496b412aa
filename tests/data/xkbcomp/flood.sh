#!/bin/sh
# A keymap compiler that writes without end.
exec yes
