#!/usr/bin/env python3
"""The Pictures listing against `find`, in alternating rounds.

    bench/pictures-against-find.py DIR ROUNDS NAME=PROGRAM [NAME=PROGRAM ...]

Each round runs `PROGRAM photos-scan DIR` for every NAME in turn, then `find DIR -type f > /dev/null`, so that
what else the machine does weighs on all alike. Prints each one's median and range in milliseconds (the scan's
own figure; `find` as a whole process) and the load average before and after.
"""
import os
import statistics
import subprocess
import sys
import time


def scan(program, folder):
    out = subprocess.run([program, 'photos-scan', folder], capture_output=True, text=True, check=True).stdout
    return 1000 * float(next(line.split()[1] for line in out.splitlines() if line.startswith('seconds')))


def find(folder):
    start = time.perf_counter()
    subprocess.run(['find', folder, '-type', 'f'], stdout=subprocess.DEVNULL, check=True)
    return 1000 * (time.perf_counter() - start)


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    folder, rounds = sys.argv[1], int(sys.argv[2])
    programs = dict(argument.split('=', 1) for argument in sys.argv[3:])
    runs = {name: (lambda program=program: scan(program, folder)) for name, program in programs.items()}
    runs['find'] = lambda: find(folder)
    times = {name: [] for name in runs}
    load_before = os.getloadavg()[0]
    for _ in range(rounds):
        for name, run in runs.items():
            times[name].append(run())
    for name, values in times.items():
        print(f'{name:8s} median {statistics.median(values):6.1f} ms   range {min(values):6.1f} to {max(values):6.1f}')
    print(f'load average {load_before:.2f} before, {os.getloadavg()[0]:.2f} after')


if __name__ == '__main__':
    main()
