#!/usr/bin/env bash
# answers_help.sh PROGRAM: PROGRAM --help must print its usage on standard output and exit 0
# within five seconds (a program that starts its work instead is stopped and fails).
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
timeout 5 "$1" --help >"$out" 2>/dev/null </dev/null
status=$?
if [ $status -eq 124 ]; then echo "$1 --help was still running after 5 s"; exit 1; fi
if [ $status -ne 0 ]; then echo "$1 --help exited $status"; exit 1; fi
if [ ! -s "$out" ]; then echo "$1 --help printed nothing on standard output"; exit 1; fi
head -3 "$out"
