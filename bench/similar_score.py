#!/usr/bin/env python3
"""Scores the similar-photo search on a corpus of bench/similar_corpus.sh.

  similar_score.py accuracy BIN SET_FOLDER   groups and distances
  similar_score.py speed BIN FOLDER ROUNDS   ours and findimagedupes, run in turn
  similar_score.py apart BIN SET_FOLDER      a set of different photos only: every pair's distance

Files are named PHOTO.jpg (a photo: source number and a or b) and
PHOTO_KIND.EXT (a copy); the truth is every pair of files of one photo within
one of the set's folders 1, 2 and 3, each of which is scanned on its own. Groups
are scored on the pictures the scan looks at (over 20,000 bytes); distances on
all.
"""
import itertools
import os
import re
import resource
import statistics
import subprocess
import sys
import time

NOCACHE = dict(os.environ, XDG_CACHE_HOME="/proc/vantoro-no-cache")  # every run of ours indexes afresh
SMALLEST = 20_000  # the scan leaves out pictures of this size or smaller
PICTURE = re.compile(r"^(p\d+[ab])(?:_([a-z0-9]+))?\.(jpg|png|heic)$")


def parse(path):
    """(photo, kind) of a corpus file; kind None for the photo itself."""
    m = PICTURE.match(os.path.basename(path))
    return (m.group(1), m.group(2)) if m else (None, None)


def files_of(folder):
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if parse(f)[0])


def scanned(files):
    return [f for f in files if os.path.getsize(f) > SMALLEST]


def ours_groups(binary, folder, sweep=None):
    """Our groups; with a sweep, {threshold: groups}."""
    args = [binary] + (["--sweep", ",".join(sweep)] if sweep else []) + [folder]
    text = subprocess.run(args, env=NOCACHE, check=True, capture_output=True, text=True).stdout
    runs = re.split(r"^threshold (\S+)\n", text, flags=re.M)
    runs = [("0.40", runs[0])] if len(runs) == 1 else list(zip(runs[1::2], runs[2::2]))
    out = {t: [b.split("\n") for b in body.strip().split("\n\n") if b.strip()] for t, body in runs}
    return out if sweep else out["0.40"]


def findimagedupes_groups(folder):
    text = subprocess.run(["findimagedupes", "-t", "95%", folder], check=True, capture_output=True, text=True).stdout
    return [line.split() for line in text.splitlines() if line.strip()]


def score(runs):
    """Precision and recall of the pairs, and recall per copy kind, over [(files, groups)]."""
    truth, predicted = set(), set()
    found, copies = {}, {}
    for files, groups in runs:
        looked = set(files)
        for a, b in itertools.combinations(files, 2):
            if parse(a)[0] == parse(b)[0]:
                truth.add((a, b))
        group_of = {}
        for n, g in enumerate(groups):
            for p in g:
                group_of[p] = n
            predicted |= set(p for p in itertools.combinations(sorted(g), 2) if p[0] in looked and p[1] in looked)
        for f in files:
            photo, kind = parse(f)
            original = os.path.join(os.path.dirname(f), photo + ".jpg")
            if kind is None or original not in looked:
                continue
            copies[kind] = copies.get(kind, 0) + 1
            same = f in group_of and group_of[f] == group_of.get(original)
            found[kind] = found.get(kind, 0) + same
    hit = len(predicted & truth)
    precision = hit / len(predicted) if predicted else 1.0
    recall = hit / len(truth) if truth else 1.0
    return precision, recall, {k: (found[k], copies[k]) for k in copies}


def print_kinds(kinds, indent="    "):
    missed = {k: v for k, v in kinds.items() if v[0] < v[1]}
    line = ", ".join(f"{k} {f}/{n}" for k, (f, n) in sorted(missed.items()))
    print(f"{indent}copies found with their photo, by kind: all of {sum(v[1] for v in kinds.values())}"
          if not missed else f"{indent}kinds with copies missed: {line}")


def distances(binary, pairs):
    run = subprocess.run([binary, "--pairs"], input="".join(f"{a}\t{b}\n" for a, b in pairs),
                         check=True, capture_output=True, text=True)
    text = run.stdout
    print(f"  {run.stderr.strip()}")
    out = {}
    for line in text.splitlines():
        a, b, d = line.split("\t")
        out[(a, b)] = None if d == "none" else float(d)
    return out


def accuracy(binary, set_folder):
    folders = [os.path.join(set_folder, s) for s in ("1", "2", "3")]
    files = {f: files_of(f) for f in folders}
    looked = {f: scanned(files[f]) for f in folders}
    left_out = sum(len(files[f]) - len(looked[f]) for f in folders)
    if left_out:
        print(f"  {left_out} pictures of 20,000 bytes or smaller, which the scan leaves out, are left out of the pairs")
    runs = [(looked[f], ours_groups(binary, f)) for f in folders]
    p, r, kinds = score(runs)
    groups = sum(len(g) for _, g in runs)
    print(f"  ours at 0.4: precision {p:.3f}  recall {r:.3f}  ({groups} groups)")
    print_kinds(kinds)
    sweeps = {f: ours_groups(binary, f, [f"{t / 100:.2f}" for t in range(20, 65, 5)]) for f in folders}
    for t in sweeps[folders[0]]:
        p, r, _ = score([(looked[f], sweeps[f][t]) for f in folders])
        print(f"    threshold {t}: precision {p:.3f}  recall {r:.3f}")
    p, r, kinds = score([(looked[f], findimagedupes_groups(f)) for f in folders])
    print(f"  findimagedupes -t 95%: precision {p:.3f}  recall {r:.3f}")
    print_kinds(kinds)

    # Every copy against its photo; every file against every other photo of the set.
    photos = [f for f in files[folders[0]] if parse(f)[1] is None]
    everything = files[folders[0]] + [f for g in folders[1:] for f in files[g] if parse(f)[1] is not None]
    pairs = []
    for f in everything:
        photo, kind = parse(f)
        # A set made of some sets' pictures (jpegs) may hold a copy without its photo.
        if kind is not None and os.path.exists(os.path.join(folders[0], photo + ".jpg")):
            pairs.append((os.path.join(folders[0], photo + ".jpg"), f))
        pairs += [(o, f) for o in photos if parse(o)[0] != photo]
    d = distances(binary, pairs)
    by_kind = {}
    for (a, b), v in d.items():
        if parse(a)[0] == parse(b)[0]:
            by_kind.setdefault(parse(b)[1], []).append((v if v is not None else 9, os.path.basename(b)))
    print("  distance of each copy to its photo, by kind: largest (which), median")
    for kind, values in sorted(by_kind.items(), key=lambda kv: -max(kv[1])[0]):
        worst = max(values)
        print(f"    {kind:<11} {worst[0]:.3f} ({worst[1]})  {statistics.median(v for v, _ in values):.3f}")
    partner = [(v, a, b) for (a, b), v in d.items()
               if parse(a)[0] != parse(b)[0] and parse(a)[0][:-1] == parse(b)[0][:-1] and v is not None]
    other = [(v, a, b) for (a, b), v in d.items() if parse(a)[0][:-1] != parse(b)[0][:-1] and v is not None]
    for label, values in (("the other crop of one photo", partner), ("other photos", other)):
        if values:
            v, a, b = min(values)
            print(f"  smallest distance to {label}: {v:.3f} ({os.path.basename(a)}, {os.path.basename(b)});"
                  f" {sum(x < 0.6 for x, _, _ in values)} of {len(values)} pairs below 0.6")


def apart(binary, set_folder):
    """Every pair of a set whose photos all differ (no copies): how many measure under 0.4, and the
    nearest; and the groups a scan makes of them, beside findimagedupes' (every one is wrong)."""
    folder = os.path.join(set_folder, "1")
    files = files_of(folder)
    pairs = list(itertools.combinations(files, 2))
    d = distances(binary, pairs)
    values = sorted((v, a, b) for (a, b), v in d.items() if v is not None)
    print(f"  {len(files)} different photos, {len(pairs)} pairs: {sum(v < 0.4 for v, _, _ in values)} under 0.4,"
          f" {sum(v < 0.5 for v, _, _ in values)} under 0.5")
    for v, a, b in values[:5]:
        print(f"    {v:.3f} {os.path.basename(a)} {os.path.basename(b)}")
    looked = set(scanned(files))
    ours = [g for g in ours_groups(binary, folder) if len(set(g) & looked) >= 2]
    theirs = [g for g in findimagedupes_groups(folder) if len(set(g) & looked) >= 2]
    print(f"  groups of different photos a scan makes: ours {len(ours)} ({sum(len(g) for g in ours)} photos),"
          f" findimagedupes -t 95% {len(theirs)} ({sum(len(g) for g in theirs)} photos)")


def timed(command, env=None):
    """Wall and processor seconds of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(command, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def speed(binary, folder, rounds):
    # findimagedupes reads the folders it is given, not their subfolders.
    parts = [os.path.join(folder, s) for s in ("1", "2", "3")]
    commands = [
        ("vantoro", [binary, folder], NOCACHE),
        ("findimagedupes", ["findimagedupes", "-t", "95%"] + parts, None),
        ("findimagedupes (1 thread)", ["findimagedupes", "-t", "95%"] + parts, dict(os.environ, OMP_NUM_THREADS="1")),
    ]
    results = {name: [] for name, _, _ in commands}
    for name, command, env in commands:  # warm-up
        timed(command, env)
    for _ in range(rounds):
        for name, command, env in commands:
            results[name].append(timed(command, env))
    n = sum(len(files_of(p)) for p in parts)
    median = {name: (statistics.median(w for w, _ in r), statistics.median(c for _, c in r))
              for name, r in results.items()}
    for name, (wall, cpu) in median.items():
        print(f"  {name:<26} wall {wall:7.3f} s  processor {cpu:7.3f} s  ({n / wall:7.1f} photos/s)")
    best = min((w, name) for name, (w, _) in median.items() if name != "vantoro")
    best_cpu = min(c for name, (_, c) in median.items() if name != "vantoro")
    print(f"  ours against the faster findimagedupes ({best[1]}): {best[0] / median['vantoro'][0]:.1f}x wall time,"
          f" {best_cpu / median['vantoro'][1]:.1f}x processor time (medians of {rounds} runs in turn)")


if __name__ == "__main__":
    if sys.argv[1] == "accuracy":
        accuracy(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "apart":
        apart(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "speed":
        speed(sys.argv[2], sys.argv[3], int(sys.argv[4]))
