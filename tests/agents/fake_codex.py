#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# A stand-in for the agent's command-line tool: records how it was started
# and plays a script of writes, pauses and rollout appends.
#
# FAKE_CODEX_LOG    folder for argv.json, stdin, env.json and pid (optional)
# FAKE_CODEX_STEPS  JSON list of steps (optional):
#   {"out": text} / {"err": text}   written and flushed at once
#   {"outhex": hex} / {"errhex": hex}  raw bytes
#   {"sleep": seconds}
#   {"append": line}                a line added to FAKE_CODEX_ROLLOUT
#   {"flood": bytes}                that much junk output (no JSON)
#   {"spawn": seconds}              a child that holds the pipes that long
#   {"wait": true}                  sleeps until a signal ends it
# FAKE_CODEX_STDIN  "ignore": standard input is never read
# FAKE_CODEX_TERM   "ignore": SIGTERM is ignored
# FAKE_CODEX_EXIT   the exit status (0)
import json
import os
import signal
import subprocess
import sys
import time

log = os.environ.get("FAKE_CODEX_LOG")
if os.environ.get("FAKE_CODEX_TERM") == "ignore":
    signal.signal(signal.SIGTERM, signal.SIG_IGN)
if log:
    with open(os.path.join(log, "argv.json"), "w") as f:
        json.dump([os.fsdecode(a) for a in sys.argv[1:]], f)
    with open(os.path.join(log, "env.json"), "w") as f:
        json.dump(dict(os.environ), f)
    with open(os.path.join(log, "pid"), "w") as f:
        f.write(str(os.getpid()))
if os.environ.get("FAKE_CODEX_STDIN") != "ignore":
    data = sys.stdin.buffer.read()
    if log:
        with open(os.path.join(log, "stdin"), "wb") as f:
            f.write(data)

steps = []
if os.environ.get("FAKE_CODEX_STEPS"):
    with open(os.environ["FAKE_CODEX_STEPS"]) as f:
        steps = json.load(f)
out = sys.stdout.buffer
err = sys.stderr.buffer
for step in steps:
    for name, stream in (("out", out), ("err", err)):
        if name in step:
            stream.write(step[name].encode())
        if name + "hex" in step:
            stream.write(bytes.fromhex(step[name + "hex"]))
        stream.flush()
    if "sleep" in step:
        time.sleep(step["sleep"])
    if "append" in step:
        with open(os.environ["FAKE_CODEX_ROLLOUT"], "a") as f:
            f.write(step["append"] + "\n")
    if "flood" in step:
        chunk = b"not an event line, just noise from the tool\n" * 1024
        left = step["flood"]
        while left > 0:
            out.write(chunk[:left])
            left -= len(chunk)
        out.write(b"\n")
        out.flush()
    if "spawn" in step:
        child = subprocess.Popen(["sleep", str(step["spawn"])])
        if log:
            with open(os.path.join(log, "child"), "w") as f:
                f.write(str(child.pid))
    if step.get("wait"):
        while True:
            time.sleep(0.05)
sys.exit(int(os.environ.get("FAKE_CODEX_EXIT", "0")))
