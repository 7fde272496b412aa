#!/bin/sh
# A keymap compiler that never answers: the server must give up on it.
sleep 60
