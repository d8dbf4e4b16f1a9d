#!/usr/bin/env bash
# every_program_answers_help.sh BIN_DIR: every program in BIN_DIR (the whole build's programs,
# tests and benchmarks included) answers --help at once: its usage on standard output, exit 0
# within five seconds, nothing on standard error (no debug lines), and no file or folder made
# in the folder it runs in (a program that takes --help for an output folder fails).
set -u
bin=$(cd "${1:?usage: every_program_answers_help.sh BIN_DIR}" && pwd)
failed=0
count=0
for program in "$bin"/*; do
  [ -f "$program" ] && [ -x "$program" ] || continue
  count=$((count + 1))
  name=$(basename "$program")
  work=$(mktemp -d)
  (cd "$work" && timeout 5 "$program" --help >"$work/.out" 2>"$work/.err" </dev/null)
  status=$?
  made=$(cd "$work" && ls -A | grep -v '^\.out$' | grep -v '^\.err$')
  problem=""
  if [ $status -eq 124 ]; then problem="still running after 5 s"
  elif [ $status -ne 0 ]; then problem="exited $status"
  elif [ ! -s "$work/.out" ]; then problem="printed no usage on standard output"
  elif [ -s "$work/.err" ]; then problem="wrote to standard error: $(head -2 "$work/.err" | tr '\n' ' ')"
  elif [ -n "$made" ]; then problem="made $(echo $made) in the folder it ran in"
  fi
  if [ -n "$problem" ]; then
    echo "FAIL $name --help: $problem"
    failed=1
  else
    echo "ok   $name: $(head -1 "$work/.out" | cut -c1-100)"
  fi
  rm -rf "$work"
done
if [ $count -eq 0 ]; then echo "no programs in $bin"; exit 1; fi
exit $failed
