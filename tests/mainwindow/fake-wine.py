#!/usr/bin/env python3
# A stand-in for "wine quillbrook-winereg64.exe": speaks the helper's protocol over its
# standard input and output, on a registry kept in a JSON file (FAKE_WINE_REGISTRY), which
# it rewrites after every change, so that a test can read back what Wine would hold.
#
# FAKE_WINE_DIE_AT=N with the file FAKE_WINE_DIE_ONCE present: the helper is killed when
# the N-th change arrives, before it takes it, and the file is removed, so that the next
# helper lives.
import json, os, signal, sys

state_file = os.environ["FAKE_WINE_REGISTRY"]
die_at = int(os.environ.get("FAKE_WINE_DIE_AT", "0"))
die_once = os.environ.get("FAKE_WINE_DIE_ONCE", "")

with open(state_file) as f:
    reg = json.load(f)  # "HIVE\\path" (lower case) -> {name lower: [name, type, hex data]}

def key_of(hive, sub):
    path = bytes.fromhex(sub).decode("latin-1") if sub != "-" else ""
    return "%x\\%s" % (hive, path.strip("\\").lower())

def save():
    tmp = state_file + ".tmp"
    with open(tmp, "w") as f:
        json.dump(reg, f)
    os.replace(tmp, state_file)

def answer(text):
    sys.stdout.write(text + "\n")
    sys.stdout.flush()

answer("ready 2 4e4")
handles, next_handle, changes = {}, 1, 0
for line in sys.stdin:
    f = line.split()
    if not f:
        continue
    op = f[0]
    if op == "O":
        k = key_of(int(f[1], 16), f[2])
        if k not in reg:
            answer("2")
            continue
        handles[next_handle] = k
        longest = max([len(v[2]) // 2 for v in reg[k].values()] + [0])
        answer("0 %x %x" % (next_handle, longest))
        next_handle += 1
    elif op == "I":
        k = handles.get(int(f[1], 16))
        answer("0 %x" % max([len(v[2]) // 2 for v in reg[k].values()] + [0]) if k else "6 0")
    elif op == "Q":
        k = handles.get(int(f[1], 16))
        name = bytes.fromhex(f[2]).decode("latin-1").lower() if f[2] != "-" else ""
        v = reg.get(k, {}).get(name) if k else None
        if v is None:
            answer("2 0 0 -")
            continue
        size = len(v[2]) // 2
        if f[3] != "-" and int(f[3], 16) < size:
            answer("ea %x %x -" % (v[1], size))
        else:
            answer("0 %x %x %s" % (v[1], size, v[2] or "-"))
    elif op == "S":
        changes += 1
        if die_at and changes == die_at and die_once and os.path.exists(die_once):
            os.remove(die_once)
            os.kill(os.getpid(), signal.SIGKILL)
        k = handles.get(int(f[1], 16))
        name = bytes.fromhex(f[2]).decode("latin-1") if f[2] != "-" else ""
        reg[k][name.lower()] = [name, int(f[3], 16), "" if f[4] == "-" else f[4]]
        save()
        answer("0")
    elif op == "C":
        handles.pop(int(f[1], 16), None)
        answer("0")
    else:
        answer("57")
