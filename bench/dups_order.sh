#!/usr/bin/env bash
# Writes bench/vantoro-dups.order: the functions of vantoro-dups that a search
# runs, in the order it first runs them, which the linker places side by side
# (bench/CMakeLists.txt). A fault in the program's code maps a whole window of
# pages around it, so code run scattered through 4 MB of text makes most of
# the program's resident memory; side by side it fills a few windows.
# Run under callgrind on a small corpus of every kind the search meets (copies
# and files alike to their head, their samples or their end, short files,
# a sparse pair, an empty folder), from the page cache and from the disk, with
# enough of each that the search takes its paths for many files.
# Rerun after a change to the search; a function it does not name is only
# placed after the others.
#   bench/dups_order.sh   (BUILD_DIR, default build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build}
BIN="$PWD/$BUILD_DIR/bench/vantoro-dups"
[ -x "$BIN" ] || { echo "build vantoro-dups first (cmake --build $BUILD_DIR --target vantoro-dups)"; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is missing"; exit 1; }
WORK=$(mktemp -d /tmp/vantoro-dups-order-XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
export XDG_CACHE_HOME=/proc/vantoro-no-cache

python3 - "$WORK/corpus" <<'PY'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(5)
made = 0
def place(data, sparse_len=None):
    global made
    d = os.path.join(root, "sparse" if sparse_len else "plain", f"d{made // 10}")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, f"f{made % 10}.bin"), "wb") as f:
        if sparse_len is None:
            f.write(data)
        else:
            f.seek(sparse_len - len(data)); f.write(data)
    made += 1
base = os.urandom((1 << 20) + 1)
for k in range(40):  # one length, alike but late: ten pairs and twenty apart
    if k % 2 and k < 20:
        place(data)
        continue
    data = bytearray(base)
    at = rnd.randrange(600_000, 900_000)
    data[at:at + 8] = k.to_bytes(8, "little")
    place(data)
for length in rnd.sample(range(140_000, 400_000), 60):  # plain pairs, each a length of its own
    data = os.urandom(length)
    place(data); place(data)
pool = os.urandom(1 << 20)
for k in range(200):  # one length, different heads
    data = bytearray(pool[k:k + 200_000])
    data[:8] = k.to_bytes(8, "little")
    place(data)
for k in range(30):  # short files: sets of two or three, and lengths of a few that differ
    data = bytearray(pool[k:k + rnd.randrange(105_000, 130_000)])
    for c in range(k % 3 + 1):
        data[:8] = (k if k % 3 else 1000 + c).to_bytes(8, "little")
        place(data)
for k in range(20):  # one short length shared by many that differ in their head
    data = bytearray(pool[k:k + 120_000])
    data[:8] = (2000 + k).to_bytes(8, "little")
    place(data)
tail = os.urandom(4096)
for k in range(2):  # a sparse pair
    place(tail, 8 << 20)
PY
mkdir "$WORK/empty"

run() {  # label, folder
  valgrind --tool=callgrind --demangle=no --compress-strings=no --callgrind-out-file="$WORK/$1.out" \
    "$BIN" --min 104857 "$2" >/dev/null 2>"$WORK/$1.log"
}
run empty "$WORK/empty"
find "$WORK/corpus" -type f -print0 | xargs -0 cat >/dev/null
# Files all in the page cache first, so what only a digest needs (a sparse
# file is never wholly cached) comes after what every search runs.
run plain "$WORK/corpus/plain"
run cached "$WORK/corpus"
python3 bench/uncache.py "$WORK/corpus"
run disk "$WORK/corpus"

python3 - "$BIN" "$WORK"/empty.out "$WORK"/plain.out "$WORK"/cached.out "$WORK"/disk.out >bench/vantoro-dups.order <<'PY'
import sys
binary, outs = sys.argv[1], sys.argv[2:]
# The entry and start-up code the tool does not name, and data every search
# reads (the table of hash-map sizes, the type records dynamic_cast reads,
# the path separator).
names = ["_start", "frame_dummy", "__do_global_dtors_aux", "_ZZNKSt8__detail20_Prime_rehash_policy11_M_next_bktEmE10__fast_bkt",
         "_ZTVN10__cxxabiv117__class_type_infoE", "_ZTVN10__cxxabiv120__si_class_type_infoE",
         "_ZTVN10__cxxabiv121__vmi_class_type_infoE", "_ZNSt10filesystem7__cxx114path19preferred_separatorE"]
seen = set(names)
for out in outs:
    obj = None
    for line in open(out):
        if line.startswith("ob="):
            obj = line[3:].strip()
        elif line.startswith("fn=") and obj == binary:
            name = line[3:].strip().split(" ")[0].split("'")[0]  # less a recursion mark
            if name not in seen and not name.startswith("0x"):  # unnamed code
                seen.add(name)
                names.append(name)
print("\n".join(names))
PY
echo "bench/vantoro-dups.order: $(wc -l <bench/vantoro-dups.order) functions"
