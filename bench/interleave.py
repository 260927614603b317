#!/usr/bin/env python3
"""Times two or more whole commands in turn (A B C A B C ...) and prints each one's median
wall time and processor time (user and system, with the children it waited for: the git runs
of a velmor-cli call) and their ratios to the last command (the yardstick), medians of the
pairwise ratios taken run by run, so that a machine whose speed drifts during the call keeps
the ratio meaningful. Each command's output goes to /dev/null; the machine's load average is
printed with the figures.
  usage: interleave.py RUNS LABEL=COMMAND... (each COMMAND one shell-split string)
"""
import os
import shlex
import statistics
import sys
import time


def run_once(argv):
    devnull = os.open(os.devnull, os.O_RDWR)
    try:
        actions = [(os.POSIX_SPAWN_DUP2, devnull, 0), (os.POSIX_SPAWN_DUP2, devnull, 1),
                   (os.POSIX_SPAWN_DUP2, devnull, 2)]
        start = time.perf_counter_ns()
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=actions)
        _, status, usage = os.wait4(pid, 0)
        end = time.perf_counter_ns()
    finally:
        os.close(devnull)
    # Exit codes are data (git merge-file -p exits with its conflict count, up to 127); a
    # command that cannot start raises in posix_spawnp.
    return (end - start) / 1e6, (usage.ru_utime + usage.ru_stime) * 1e3


def main():
    runs = int(sys.argv[1])
    commands = []
    for spec in sys.argv[2:]:
        label, _, command = spec.partition("=")
        commands.append((label, shlex.split(command)))
    for _, argv in commands:  # one warm-up each: caches, the index's stat data
        run_once(argv)
    times = {label: [] for label, _ in commands}
    ratios = {label: [] for label, _ in commands}
    cpus = {label: [] for label, _ in commands}
    cpu_ratios = {label: [] for label, _ in commands}
    load = os.getloadavg()[0]
    for _ in range(runs):
        row = {label: run_once(argv) for label, argv in commands}
        wall, cpu = row[commands[-1][0]]
        for label, _ in commands:
            times[label].append(row[label][0])
            ratios[label].append(row[label][0] / wall)
            cpus[label].append(row[label][1])
            cpu_ratios[label].append(row[label][1] / max(cpu, 1e-3))
    load = (load + os.getloadavg()[0]) / 2
    yardstick = commands[-1][0]
    print(f"interleaved {runs} runs, load average {load:.1f}; ratio = median of run-by-run ratios to {yardstick}")
    for label, _ in commands:
        median = statistics.median(times[label])
        ratio = statistics.median(ratios[label])
        cpu = statistics.median(cpus[label])
        cpu_ratio = statistics.median(cpu_ratios[label])
        print(f"  {label:<34} median {median:9.1f} ms  (min {min(times[label]):8.1f})  ratio {ratio:5.2f}"
              f"  processor {cpu:8.1f} ms  ratio {cpu_ratio:5.2f}")


if __name__ == "__main__":
    main()
