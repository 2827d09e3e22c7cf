# SPDX-License-Identifier: GPL-3.0-or-later
# Writes two trees for the Compare & Sync benchmarks: ROOT/left and
# ROOT/right of COUNT files in folders of 100, the right a copy of the left
# but for 2 % changed in size, 1 % only left, 1 % only right, 1 % dated 1 s
# later (equal within the 2-second window) and 1 % dated 3 s later.
import os
import sys

root, count = sys.argv[1], int(sys.argv[2])
left, right = os.path.join(root, "left"), os.path.join(root, "right")
base = 1_700_000_000
for i in range(count):
    folder = "d%04d" % (i // 100)
    if i % 100 == 0:
        os.makedirs(os.path.join(left, folder), exist_ok=True)
        os.makedirs(os.path.join(right, folder), exist_ok=True)
    name = os.path.join(folder, "f%03d.txt" % (i % 100))
    kind = (i * 37) % 100
    data = b"%d " % i * (1 + i % 40)
    if kind != 3:
        path = os.path.join(left, name)
        with open(path, "wb") as out:
            out.write(data)
        os.utime(path, (base, base))
    if kind == 2:
        continue
    path = os.path.join(right, name)
    with open(path, "wb") as out:
        out.write(data + b"changed" if kind in (0, 1) else data)
    stamp = base + (1 if kind == 4 else 3 if kind == 5 else 0)
    os.utime(path, (stamp, stamp))
