#!/usr/bin/env python3
"""A render worker's cold start, from outside: spawns PROGRAM --serve RUNS times and takes,
for each, the wall time until the worker says it is ready, until its first page (PAGE, at
192 x 256, no disk cache) is answered, and the CPU time the worker spent on both (start-up,
warm-up page, fences, first page). Prints the medians. On a busy machine the CPU time is
the figure to compare; run two programs interleaved to compare them.

  bench/miniatures/cold-start.py build/tools/thumbnailer/quillbrook-thumbnailer \\
      bench/miniatures/kit/p4_font_tags.html 21
"""
import os
import statistics
import struct
import subprocess
import sys
import time

REQUEST_TAG = 0x51425251  # "QBRQ", miniatures/service/RenderMessages.cpp


def qstring(text):
    data = text.encode('utf-16-be')
    return struct.pack('>I', len(data)) + data


def request(ident, path):
    # tag, kind Render, id, path, size, render size, no disk cache, not forced
    payload = (struct.pack('>IBQ', REQUEST_TAG, 1, ident) + qstring(path) + struct.pack('>iiii', 192, 256, 192, 256)
               + struct.pack('>I', 0xFFFFFFFF) + b'\0')
    return struct.pack('<I', len(payload)) + payload  # the length in host order


def skip_frame(stream):
    header = stream.read(4)
    if len(header) != 4:
        raise SystemExit('the worker ended without answering')
    stream.read(struct.unpack('<I', header)[0])


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    program, page, runs = sys.argv[1], os.path.abspath(sys.argv[2]), int(sys.argv[3])
    ready, first, cpu = [], [], []
    env = dict(os.environ, QT_QPA_PLATFORM='offscreen')
    for _ in range(runs):
        start = time.perf_counter()
        worker = subprocess.Popen([program, '--serve'], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        skip_frame(worker.stdout)
        up = time.perf_counter()
        worker.stdin.write(request(1, page))
        worker.stdin.flush()
        skip_frame(worker.stdout)
        drawn = time.perf_counter()
        worker.stdin.close()
        _, _, usage = os.wait4(worker.pid, 0)
        ready.append((up - start) * 1e3)
        first.append((drawn - start) * 1e3)
        cpu.append((usage.ru_utime + usage.ru_stime) * 1e3)
    print(f'{program}: ready {statistics.median(ready):.1f} ms, first page {statistics.median(first):.1f} ms '
          f'(wall, median of {runs}); worker CPU {statistics.median(cpu):.1f} ms')


if __name__ == '__main__':
    main()
