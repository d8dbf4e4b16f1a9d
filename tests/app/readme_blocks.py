#!/usr/bin/env python3
"""readme_blocks.py README BIN_DIR: runs the command blocks of the README as a reader would.

Every ```sh block carries a marker on the line before it:
  <!-- readme-test: skip (why) -->                  not run (it installs, or needs a person)
  <!-- readme-test: [stops-after N;] [check CMD] -->  run; optionally stopped after N seconds (a
                                                     server or a window that runs until closed),
                                                     then CMD must succeed
Each block runs in a fresh temporary folder that is also $HOME, with build/bin leading to
BIN_DIR, /tmp/dd-e2e moved into that folder, port 8765 replaced by a free port, and
SDL_VIDEODRIVER=dummy. CMD runs there too, with $OUT naming the file of the block's output.
A block without a marker fails the test: a new block is either run or says why not.
"""
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile

MARKER = re.compile(r"<!--\s*readme-test:\s*(.*?)\s*-->")


def blocks(text):
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        if lines[i].strip() == "```sh":
            start = i
            body = []
            i += 1
            while i < len(lines) and lines[i].strip() != "```":
                body.append(lines[i])
                i += 1
            marker = MARKER.search(lines[start - 1]) if start > 0 else None
            yield start + 1, "\n".join(body), marker.group(1) if marker else None
        i += 1


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def run(line, body, marker, bin_dir):
    if marker.startswith("skip"):
        return None
    stops_after, check = None, None
    for part in [p.strip() for p in marker.split(";") if p.strip()]:
        if part.startswith("stops-after "):
            stops_after = float(part.split()[1])
        elif part.startswith("check "):
            check = part[len("check "):]
        else:
            return "unknown marker part '%s'" % part
    work = tempfile.mkdtemp(prefix="dd-readme-")
    try:
        os.makedirs(os.path.join(work, "build"))
        os.symlink(bin_dir, os.path.join(work, "build", "bin"))
        port = str(free_port())
        script = body.replace("/tmp/dd-e2e", os.path.join(work, "dd-e2e")).replace("8765", port)
        if check:
            check = check.replace("/tmp/dd-e2e", os.path.join(work, "dd-e2e")).replace("8765", port)
        env = dict(os.environ, HOME=work, SDL_VIDEODRIVER="dummy", OUT=os.path.join(work, "block.out"))
        env.pop("XDG_DATA_HOME", None)
        with open(env["OUT"], "w") as out:
            # Its own process group: whatever the block leaves running goes with it.
            p = subprocess.Popen(["bash", "-c", "set -e\n" + script], cwd=work, env=env, stdout=out,
                                 stderr=subprocess.STDOUT, start_new_session=True)
            try:
                status = p.wait(timeout=stops_after if stops_after else 500)
            except subprocess.TimeoutExpired:
                status = None
            finally:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                p.wait()
        output = open(env["OUT"]).read()
        if status is None and not stops_after:
            return "still running after 500 s:\n" + output[-2000:]
        if status is not None and status != 0:
            return "exited %d:\n%s" % (status, output[-2000:])
        if stops_after and status is not None:
            return "was to run until stopped but ended after less than %g s:\n%s" % (stops_after, output[-2000:])
        if check and subprocess.call(["bash", "-c", check], cwd=work, env=env) != 0:
            return "ran, but '%s' does not hold; its output:\n%s" % (check, output[-2000:])
        return ""
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    readme, bin_dir = sys.argv[1], os.path.abspath(sys.argv[2])
    failed = False
    found = 0
    for line, body, marker in blocks(open(readme).read()):
        found += 1
        first = body.strip().split("\n")[0][:70]
        if marker is None:
            print("FAIL README line %d: a command block without a readme-test marker: %s" % (line, first))
            failed = True
            continue
        problem = run(line, body, marker, bin_dir)
        if problem is None:
            print("skip README line %d: %s" % (line, marker))
        elif problem:
            print("FAIL README line %d (%s): %s" % (line, first, problem))
            failed = True
        else:
            print("ok   README line %d: %s" % (line, first))
    if found == 0:
        print("no command blocks found in " + readme)
        failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
