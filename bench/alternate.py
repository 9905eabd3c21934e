#!/usr/bin/env python3
# Runs commands in turn, one run of each per round, so that a change in the
# machine's load falls on all of them alike, and prints each one's median
# wall time and processor time (user + system, of the command and every
# thread and process it started) with the ratios to the last command.
#   bench/alternate.py [--runs N] [--warmup N] [--prepare CMD] [--label TEXT] NAME CMD [NAME CMD]...
# --prepare runs CMD (through sh) before every run and is not timed; --warmup
# rounds (default 1) are run first and not counted. Standard output of the
# commands and their messages are thrown away; a command that fails ends the
# benchmark.
# With --summary FILE, one line "LABEL NAME WALL PROCESSOR" per command is
# appended to FILE, seconds, for a table at the end of a longer benchmark.
import argparse
import os
import statistics
import subprocess
import sys
import time


def run(argv, prepare):
    if prepare:
        subprocess.run(prepare, shell=True, check=True, stdout=subprocess.DEVNULL)
    start = time.perf_counter()
    with open(os.devnull, "wb") as null:
        quiet = [(os.POSIX_SPAWN_DUP2, null.fileno(), 1), (os.POSIX_SPAWN_DUP2, null.fileno(), 2)]
        pid = os.posix_spawnp(argv[0], argv, os.environ, file_actions=quiet)
    _, status, usage = os.wait4(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{argv[0]} failed ({os.waitstatus_to_exitcode(status)})")
    return wall, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--warmup", type=int, default=1)
    parser.add_argument("--prepare", default="")
    parser.add_argument("--label", default="")
    parser.add_argument("--summary", default="")
    parser.add_argument("commands", nargs="+")
    args = parser.parse_args()
    if len(args.commands) % 2:
        sys.exit("give each command a name: NAME CMD [NAME CMD]...")
    names = args.commands[0::2]
    argvs = [cmd.split() for cmd in args.commands[1::2]]
    figures = {name: [] for name in names}
    for round_ in range(args.warmup + args.runs):
        for name, argv in zip(names, argvs):
            figure = run(argv, args.prepare)
            if round_ >= args.warmup:
                figures[name].append(figure)
    medians = {name: (statistics.median(w for w, _ in f), statistics.median(c for _, c in f)) for name, f in figures.items()}
    label = f"{args.label:<6} " if args.label else ""
    for name in names:
        wall, cpu = medians[name]
        print(f"  {label}{name:<8} wall {wall:7.3f} s   processor {cpu:7.3f} s   (median of {args.runs})")
    last_wall, last_cpu = medians[names[-1]]
    for name in names[:-1]:
        wall, cpu = medians[name]
        print(f"  {label}{names[-1]}/{name}: wall {last_wall / wall:5.2f}x   processor {last_cpu / cpu:5.2f}x")
    if args.summary:
        with open(args.summary, "a") as out:
            for name in names:
                out.write(f"{args.label or '-'} {name} {medians[name][0]:.6f} {medians[name][1]:.6f}\n")


if __name__ == "__main__":
    main()
