#!/usr/bin/env python3
"""The real program on a copy of the demo prefix whose stationery folder holds N more files
(links to one of its pages): its resident memory once the folder is in, and how long it
takes to end on SIGTERM. Run once with 0 and once with N to see the growth per file.

    python3 bench/grid/large_folder_process.py build/app/quillbrook 0 100000

Prints one line per count: files, rss_mb (highest while it ran), settled_rss_mb (once it has
gone idle with the folder in), load_s (from the start until it went idle: the listing and the
first pictures), sigterm_ms (from the signal to the program's exit, idle), and
sigterm_loading_ms (a second run, signalled 1.5 s after its start, while it still loads).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DEMO = os.path.join(HERE, "..", "..", "assets", "demo", "prefix")
STATIONERY = os.path.join("drive_c", "Program Files", "Common Files", "Microsoft Shared", "Stationery")


def rss_mb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024.0
    except OSError:
        pass
    return 0.0


def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])  # utime + stime
    except (OSError, IndexError, ValueError):
        return -1


def run(program, files, signal_after=None):
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "prefix")
        shutil.copytree(DEMO, prefix, symlinks=True)
        folder = os.path.join(prefix, STATIONERY)
        page = os.path.join(folder, "Ivy.htm")
        for i in range(files):
            os.symlink(page, os.path.join(folder, "%06d Ivy.htm" % i))
        env = dict(os.environ, QT_QPA_PLATFORM=os.environ.get("QT_QPA_PLATFORM", "offscreen"),
                   XDG_CONFIG_HOME=os.path.join(tmp, "config"), XDG_CACHE_HOME=os.path.join(tmp, "cache"),
                   XDG_DATA_HOME=os.path.join(tmp, "data"))
        proc = subprocess.Popen([program, "--prefix=" + prefix], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Until the program has used no processor time for two seconds: the folder is listed
        # and in the grid, and the pictures in view are drawn.
        started = time.monotonic()
        peak, last_cpu, still_since = 0.0, -1, time.monotonic()
        deadline = time.monotonic() + (signal_after if signal_after is not None else 300)
        while time.monotonic() < deadline and proc.poll() is None:
            peak = max(peak, rss_mb(proc.pid))
            now = cpu_ticks(proc.pid)
            if now != last_cpu:
                last_cpu, still_since = now, time.monotonic()
            elif signal_after is None and time.monotonic() - still_since > 2:
                break
            time.sleep(0.1)
        load_s = still_since - started
        settled = rss_mb(proc.pid)
        start = time.monotonic()
        proc.send_signal(signal.SIGTERM)
        try:
            proc.wait(timeout=30)
            ended = (time.monotonic() - start) * 1000
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            ended = float("inf")
        return peak, settled, load_s, ended, proc.returncode


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    for n in sys.argv[2:]:
        peak, settled, load_s, ended, code = run(sys.argv[1], int(n))
        loading = run(sys.argv[1], int(n), signal_after=1.5)
        print("files=%d rss_mb=%.1f settled_rss_mb=%.1f load_s=%.1f sigterm_ms=%.0f exit=%s "
              "sigterm_loading_ms=%.0f exit=%s" % (int(n), peak, settled, load_s, ended, code,
                                                   loading[3], loading[4]), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
