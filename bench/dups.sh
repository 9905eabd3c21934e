#!/usr/bin/env bash
# Processor time (user+sys) and wall time of one duplicate search
# (`vantoro-dups`, what the Duplicates page runs, no hash cache read or
# kept) against jdupes on eight shapes of corpus, first on a quiet machine,
# then with every processor kept busy by as many spinning processes as there
# are processors (started and stopped here), and the peak memory of each on a
# quiet machine. The two run in turn, one run of each per round
# (bench/alternate.py), and the medians are compared, so a change in the
# machine's load falls on both alike; the load is printed beside every figure.
# Before timing, our sets are checked against jdupes' with the same floor.
# Warm page cache (the corpus is read whole before each round), but for the
# sparse and huge ones, taken out of the page cache before every run (reading
# a hole caches pages of zeros, and a tool that reads them would hand the next
# run a cached file; 12 GiB would not stay cached anyway). Ours settles a set
# by its bytes and makes a whole-file digest (for the hash cache) only for
# sets of three or more copies read from the disk: no shape here pays for one.
# A table of every shape's ratios ends the run. PEERS (e.g. "rmlint fdupes
# rdfind") adds those tools, where installed, to the timed runs and the table
# (their sets are not checked).
#
# Shapes (each made under /tmp/vantoro-bench-dups-SHAPE, deleted after unless KEEP=1):
#   floor    24,000 files of the floor's length -4 KiB .. +8 KiB (about 2.5 GB): many
#            lengths shared by files that differ from their first bytes, 1,500 sets
#   late     1,600 files of 1 MiB + 1 byte with the same head and tail (about 1.7 GB):
#            400 sets of two, 800 files that differ from the rest late in the file
#   sparse   6 sparse files of 1.5 and 2 GiB (a few MiB on disk) sharing their
#            first and last MiB: two sets of two and two that differ in the middle
#   pairs    300 pairs of copies of 2-4 MiB, each pair a length of its own (about
#            1.8 GB): plain copies, as most duplicates on a disk are
#   samelen  6,000 files of 200,000 bytes that differ in their first block, no
#            copies (1.2 GB): the search is one small read of each file
#   mixed    4,000 files of 100-300 KiB (0.8 GB): 400 sets of two or three copies,
#            300 lengths of three files that differ late (between the sampled
#            blocks), the rest of 100 lengths shared by files that differ early
#   huge     two copies of 4 GiB and a near copy that differs in one 4 KiB block
#            at about three quarters, between the sampled blocks (12 GiB on disk:
#            needs 16 GiB free)
#   hugesparse the same as sparse files: data at both ends and in 32 stretches of
#            1 MiB, the near copy's block in a hole (100 MiB on disk)
# Usage: bench/dups.sh [SHAPE...]   (default: all eight; BUILD_DIR, default build;
#        RUNS: rounds per figure, default 15, 5 for floor, late and pairs, 3 for
#        sparse, huge and hugesparse)
# bench/dups_tools.sh compares more tools on one corpus and the cached re-run.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/tree.sh
BUILD_DIR=${BUILD_DIR:-build}
bash bench/prepare.sh "$BUILD_DIR"
BIN=${BIN:-"$PWD/$BUILD_DIR/bench/vantoro-dups"}
FLOOR=104857
[ -x "$BIN" ] || { echo "build vantoro-dups first (cmake --build $BUILD_DIR --target vantoro-dups)"; exit 1; }
for tool in jdupes python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/install.sh installs it)"; exit 1; }
done
SHAPES=("$@")
[ ${#SHAPES[@]} -gt 0 ] || SHAPES=(floor late sparse pairs samelen mixed huge hugesparse)
# The shapes read from the disk: taken out of the page cache before every run.
fromDisk() { case "$1" in sparse | huge | hugesparse) return 0 ;; *) return 1 ;; esac; }
PEER_NAMES=()
for peer in ${PEERS:-}; do
  if command -v "$peer" >/dev/null; then PEER_NAMES+=("$peer"); else echo "$peer is not installed: left out"; fi
done
# Our search reads no hash cache and keeps nothing (it cannot write below /proc).
export XDG_CACHE_HOME=/proc/vantoro-no-cache

WORK=$(mktemp -d /tmp/vantoro-dups-bench-XXXXXX)
CORPUS=
cleanup() {
  stop_spinners
  rm -rf "$WORK"
  [ -n "$CORPUS" ] && [ -z "${KEEP:-}" ] && rm -rf "$CORPUS"
  return 0
}
trap cleanup EXIT

make_corpus() {  # shape, folder
  python3 - "$1" "$2" "$FLOOR" <<'PY'
import os, random, sys
shape, root, floor = sys.argv[1], sys.argv[2], int(sys.argv[3])
rnd = random.Random(38)
os.makedirs(root)
made = 0
def place(data, sparse_len=None):
    global made
    d = os.path.join(root, f"d{made // 100:03}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"f{made % 100:02}.bin"), "wb") as f:
        if sparse_len is None:
            f.write(data)
        else:  # data: (offset, bytes) pieces; the rest is a hole
            for off, piece in data:
                f.seek(off); f.write(piece)
            f.truncate(sparse_len)
    made += 1
if shape == "floor":
    pool = os.urandom(4 << 20)
    def fresh(k):
        size = rnd.randint(floor - 4096, floor + 8191)
        off = rnd.randrange(len(pool) - size)
        data = bytearray(pool[off:off + size])
        data[:8] = k.to_bytes(8, "little")
        return data
    k = 0
    for s in range(1500):
        data = fresh(k); k += 1
        for c in range(rnd.randint(2, 3)):
            place(data)
    while made < 24000:
        place(fresh(k)); k += 1
elif shape == "late":
    length = (1 << 20) + 1
    base = os.urandom(length)
    def fresh(k):
        data = bytearray(base)
        at = rnd.randrange(length // 2, length - 65536 - 8)
        data[at:at + 8] = k.to_bytes(8, "little")
        return data
    k = 1
    for s in range(400):
        data = fresh(k); k += 1
        place(data); place(data)
    while made < 1600:
        place(fresh(k)); k += 1
elif shape == "sparse":
    ends = os.urandom(2 << 20)
    for length in (3 << 29, 2 << 30):
        pieces = [(0, ends[:1 << 20]), (length - (1 << 20), ends[1 << 20:])]
        place(pieces, length); place(pieces, length)
        stamp = (rnd.randrange(1 << 20, length - (2 << 20)) & ~4095, os.urandom(4096))
        place(pieces + [stamp], length)
elif shape == "samelen":
    length = 200_000
    pool = os.urandom(length + (1 << 20))
    for k in range(6000):
        off = rnd.randrange(1 << 20)
        data = bytearray(pool[off:off + length])
        data[:8] = k.to_bytes(8, "little")
        place(data)
elif shape == "mixed":
    lo, hi = 100 << 10, 300 << 10
    pool = os.urandom(hi + (1 << 20))
    def fresh(length, k):
        off = rnd.randrange(1 << 20)
        data = bytearray(pool[off:off + length])
        data[:8] = k.to_bytes(8, "little")
        return data
    k = 0
    for s in range(400):  # copies: 2 or 3 of each
        data = fresh(rnd.randrange(lo, hi), k); k += 1
        for c in range(rnd.randint(2, 3)):
            place(data)
    for s in range(300):  # three of one length that differ late, between the sampled blocks
        length = rnd.randrange(lo, hi)
        base = fresh(length, k); k += 1
        for c in range(3):
            data = bytearray(base)
            at = rnd.randrange(length // 2 + 8192, length - 8192 - 8)
            data[at:at + 8] = (k + c).to_bytes(8, "little")
            place(data)
        k += 3
    lengths = [rnd.randrange(lo, hi) for _ in range(100)]
    while made < 4000:  # lengths shared by many, differing early
        place(fresh(rnd.choice(lengths), k)); k += 1
elif shape in ("huge", "hugesparse"):
    # Two copies of 4 GiB and a near copy that differs in one block between
    # the sampled middle and last blocks: read in step to three quarters.
    length = 4 << 30
    mib = 1 << 20
    near = (length * 3 // 4 + rnd.randrange(mib)) & ~4095
    stamp = os.urandom(4096)
    if shape == "huge":
        pool = os.urandom(64 << 20)
        stretches = [pool[(i * 37 % 63) << 20:((i * 37 % 63) + 1) << 20] for i in range(64)]
        def write(f, changed):
            for i in range(length // mib):
                data = stretches[i % 64]
                at = i * mib
                if changed and at <= near < at + mib:
                    data = bytearray(data)
                    data[near - at:near - at + 4096] = stamp
                f.write(data)
        for changed in (False, False, True):
            d = os.path.join(root, f"d{made // 100:03}")
            os.makedirs(d, exist_ok=True)
            with open(os.path.join(d, f"f{made % 100:02}.bin"), "wb") as f:
                write(f, changed)
            made += 1
    else:
        # Data at both ends and in 32 stretches of 1 MiB spread over the holes.
        spots = sorted(rnd.randrange(1, length // mib - 1) * mib for _ in range(32))
        stretches = [(0, os.urandom(mib)), (length - mib, os.urandom(mib))]
        stretches += [(at, os.urandom(mib)) for at in spots]
        place(stretches, length); place(stretches, length)
        place(stretches + [(near, stamp)], length)
elif shape == "pairs":
    lengths = rnd.sample(range(2 << 20, 4 << 20), 300)
    for length in lengths:
        data = os.urandom(length)
        place(data); place(data)
PY
}

# The same sets as jdupes (hidden files left out, the same floor), in any order.
canon() { python3 -c '
import sys
sets = [tuple(sorted(s.split("\n"))) for s in sys.stdin.read().strip().split("\n\n") if s.strip()]
print("\n".join(" ".join(s) for s in sorted(sets)))'; }

# Median peak resident memory (KiB) of a command over three runs.
peak_kb() {
  for _ in 1 2 3; do rss "$@"; done | sort -n | sed -n 2p
}

SUMMARY=$WORK/summary
: >"$SUMMARY"
for shape in "${SHAPES[@]}"; do
  CORPUS=/tmp/vantoro-bench-dups-$shape
  if [ ! -f "$CORPUS/.complete" ]; then
    rm -rf "$CORPUS"
    if [ "$shape" = huge ] && [ "$(df -B1G --output=avail /tmp | tail -1)" -lt 16 ]; then
      echo "huge needs 16 GiB free in /tmp: $(df -h --output=avail /tmp | tail -1 | tr -d ' ') there"; exit 1
    fi
    make_corpus "$shape" "$CORPUS"
    touch "$CORPUS/.complete"
  fi
  echo "== $shape: $(find "$CORPUS" -type f -name '*.bin' | wc -l) files," \
    "$(du -s -B1 --apparent-size --exclude=.complete "$CORPUS" | cut -f1) bytes ($(du -sh "$CORPUS" | cut -f1) on disk)"
  ours="$BIN --min $FLOOR $CORPUS"
  theirs="jdupes -r -q -A -X size+=:$FLOOR $CORPUS"
  $ours | canon >"$WORK/ours"
  $theirs 2>/dev/null | canon >"$WORK/jdupes"
  if ! cmp -s "$WORK/ours" "$WORK/jdupes"; then
    echo "our sets differ from jdupes':"; diff "$WORK/ours" "$WORK/jdupes" | head -20; exit 1
  fi
  echo "  sets: $(wc -l <"$WORK/ours") (the same as jdupes')"
  case "$shape" in
    sparse | huge | hugesparse) runs=${RUNS:-3} ;;
    floor | late | pairs) runs=${RUNS:-5} ;;
    *) runs=${RUNS:-15} ;;
  esac
  for mode in quiet busy; do
    # Read whole first, so every tool finds the corpus cached (our reads leave
    # a file that was not wholly cached out of the cache); the corpora read
    # from the disk are taken out of the cache before every run instead.
    prepare=()
    if fromDisk "$shape"; then
      prepare=(--prepare "python3 bench/uncache.py $CORPUS")
    else
      find "$CORPUS" -type f -name '*.bin' -print0 | xargs -0 cat >/dev/null
    fi
    peers=()
    for peer in "${PEER_NAMES[@]}"; do
      case "$peer" in
        rmlint) peers+=(rmlint "rmlint -T df --size $FLOOR -o fdupes:$WORK/rmlint.out $CORPUS") ;;
        fdupes) peers+=(fdupes "fdupes -r -q -G $FLOOR $CORPUS") ;;
        rdfind) peers+=(rdfind "rdfind -minsize $FLOOR -outputname $WORK/rdfind.out $CORPUS") ;;
        *) echo "no command line for $peer" && exit 1 ;;
      esac
    done
    [ "$mode" = busy ] && start_spinners
    echo "  $mode, before: $(machine_load)"
    echo "shape $shape $mode" >>"$SUMMARY"
    python3 bench/alternate.py --runs "$runs" "${prepare[@]}" --label "$mode" --summary "$SUMMARY" \
      vantoro "$ours" "${peers[@]}" jdupes "$theirs"
    echo "  $mode, after:  $(machine_load)"
    stop_spinners
  done
  if fromDisk "$shape"; then python3 bench/uncache.py "$CORPUS"; fi
  ours_kb=$(peak_kb $ours)
  if fromDisk "$shape"; then python3 bench/uncache.py "$CORPUS"; fi
  theirs_kb=$(peak_kb $theirs)
  echo "  peak memory: vantoro $ours_kb KiB, jdupes $theirs_kb KiB:" \
    "ours/jdupes $(python3 -c "print(f'{$ours_kb / $theirs_kb:.2f}')")x ($(machine_load))"
  echo "memory $shape $ours_kb $theirs_kb" >>"$SUMMARY"
  if [ -z "${KEEP:-}" ]; then rm -rf "$CORPUS"; fi
done

# Every shape's ratios: each tool's time over ours (above 1 is ours ahead),
# jdupes' first; our peak memory over jdupes'.
python3 - "$SUMMARY" <<'PY'
import sys
figures, memory, order = {}, {}, []  # figures[(shape, tool)][mode] = (wall, processor)
shape = None
for words in (line.split() for line in open(sys.argv[1])):
    if words[0] == "shape":
        shape = words[1]
        if shape not in order:
            order.append(shape)
    elif words[0] == "memory":
        memory[words[1]] = int(words[2]) / int(words[3])
    else:
        figures.setdefault((shape, words[1]), {})[words[0]] = (float(words[2]), float(words[3]))
print()
print(f"{'shape':<11} {'peer':<7} {'quiet wall':>11} {'quiet proc':>11} {'busy wall':>11} {'busy proc':>11} {'memory':>8}")
for shape in order:
    ours = figures[(shape, "vantoro")]
    peers = [tool for (s, tool) in figures if s == shape and tool != "vantoro"]
    peers.sort(key=lambda tool: tool != "jdupes")
    for tool in peers:
        theirs = figures[(shape, tool)]
        cells = "".join(f" {theirs[mode][k] / ours[mode][k]:10.2f}x" for mode in ("quiet", "busy") for k in (0, 1))
        mem = f" {memory[shape]:7.2f}x" if tool == "jdupes" and shape in memory else ""
        print(f"{shape:<11} {tool:<7}{cells}{mem}")
PY
