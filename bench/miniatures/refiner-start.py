#!/usr/bin/env python3
"""The refiner's start, from outside: spawns HELPER --serve [ARGS...] RUNS times and takes,
for each, the wall time until it says it is ready and until its first page (PAGE, at
192 x 256, no disk cache) is answered, and the memory of its whole process tree (the
helper, its display server, the engine's processes, and bubblewrap's where it is fenced)
once that page is drawn: the sum of their resident sizes (RSS, shared pages counted in
every process) and of their proportional sizes (PSS, shared pages divided among the
processes that share them; needs root or a tree that is not fenced off from the caller).
Prints the medians. Needs a display (run under xvfb-run); the helper draws on one of its
own, but, as Quillbrook, it is only started where there is one.

  bench/miniatures/refiner-start.py build/tools/renderd/quillbrook-renderd \\
      bench/miniatures/kit/p4_font_tags.html 7 --folder bench/miniatures/kit
"""
import os
import runpy
import statistics
import subprocess
import sys
import time

# The worker's messages, as the cold-start benchmark of the instant workers speaks them.
_cold_start = runpy.run_path(os.path.join(os.path.dirname(os.path.abspath(__file__)), 'cold-start.py'))
request, skip_frame = _cold_start['request'], _cold_start['skip_frame']


def tree(root):
    parents = {}
    for entry in os.listdir('/proc'):
        if not entry.isdigit():
            continue
        try:
            with open(f'/proc/{entry}/stat') as f:
                line = f.read()
            parents[int(entry)] = int(line[line.rindex(')') + 2:].split()[1])
        except OSError:
            pass
    found = []
    for pid in parents:
        up = pid
        while up > 1:
            if up == root:
                found.append(pid)
                break
            up = parents.get(up, 0)
    return found


def memory(pids):
    rss = pss = 0
    for pid in pids:
        try:
            with open(f'/proc/{pid}/smaps_rollup') as f:
                for line in f:
                    if line.startswith('Rss:'):
                        rss += int(line.split()[1])
                    elif line.startswith('Pss:'):
                        pss += int(line.split()[1])
        except OSError:
            pass
    return rss / 1024, pss / 1024


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    helper, page, runs = sys.argv[1], os.path.abspath(sys.argv[2]), int(sys.argv[3])
    extra = [os.path.abspath(a) if os.path.exists(a) else a for a in sys.argv[4:]]
    ready, first, rss, pss, count = [], [], [], [], []
    for _ in range(runs):
        start = time.perf_counter()
        p = subprocess.Popen([helper, '--serve'] + extra, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        skip_frame(p.stdout)
        ready.append((time.perf_counter() - start) * 1000)
        p.stdin.write(request(1, page))
        p.stdin.flush()
        skip_frame(p.stdout)
        first.append((time.perf_counter() - start) * 1000)
        pids = [p.pid] + tree(p.pid)
        r, s = memory(pids)
        rss.append(r)
        pss.append(s)
        count.append(len(pids))
        p.stdin.close()
        p.wait(30)
    print(f'{helper}: ready {statistics.median(ready):.0f} ms, first page {statistics.median(first):.0f} ms, '
          f'{statistics.median(count):.0f} processes, RSS {statistics.median(rss):.0f} MB, '
          f'PSS {statistics.median(pss):.0f} MB (medians of {runs})')


if __name__ == '__main__':
    main()
