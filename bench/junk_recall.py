#!/usr/bin/env python3
"""Builds a realistic home of chat, mail, game, emulator, creative and
developer software that no test names (real folder shapes, real-looking log
heads), each file labelled junk (with its layer) or kept (a conversation,
mail, a save, a document); runs one junk scan of it (junk_scan_bench --list)
and prints the junk bytes found per layer, over all layers, and every kept
file that a listed item holds (ticked or not).

Usage: bench/junk_recall.py BUILD_DIR [HOME_DIR]   (HOME_DIR kept when given;
MISSES=1 also lists every junk file not found)
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

rnd = random.Random(59)
files = []  # (rel, size, label)  label: "junk:<layer>" or "keep:<what>"

DIAG_FORMS = [
    lambda i: f"2024-11-{12 + i % 9:02d} 10:{i % 60:02d}:{i % 60:02d}.{i % 1000:03d} INFO  [main] step {i} done\n",
    lambda i: f"[10:{i % 60:02d}:{i % 60:02d}] [Render thread/WARN]: Slow frame {i}\n",
    lambda i: f"{{\"level\":\"info\",\"time\":\"2024-11-12T10:00:{i % 60:02d}Z\",\"msg\":\"sync {i}\"}}\n",
    lambda i: f"Nov 12 10:00:{i % 60:02d} host daemon[4242]: tick {i}\n",
    lambda i: f"(II) module {i} loaded\n",
    lambda i: f"W/Engine( 1234): texture {i} missing\n",
    lambda i: f"{i} verbose step {i}\n",
    lambda i: f"I1112 10:00:{i % 60:02d}.123456 4242 loader.cc:{i}] loaded {i}\n",
]
TALK_FORMS = [
    lambda i: f"[10:{i % 60:02d}] <{['ann', 'bob', 'cy'][i % 3]}> message number {i} about the weekend\n",
    lambda i: f"2024-11-12 10:{i % 60:02d}:00\t{['ann', 'bob'][i % 2]}\tline {i} of our chat\n",
    lambda i: f"10:{i % 60:02d} {['ann', 'bob'][i % 2]}: did you see item {i}?\n",
    lambda i: f"10:{i % 60:02d} -!- user{i} [~u@host] has joined #lounge\n",
    lambda i: f"[10:{i % 60:02d}] * {['ann', 'bob'][i % 2]} waves {i}\n",
]
MAIL = ("Return-Path: <ann@example.org>\nDelivered-To: me@example.org\nReceived: from mx.example.org\n"
        "From: Ann <ann@example.org>\nTo: me@example.org\nSubject: Plans {i}\nMessage-ID: <{i}@example.org>\n\n"
        "Hello, see you soon.\n")


def add(rel, size, label, text=None):
    files.append((rel, size, label, text))


def diag(rel, size, layer, form=None):
    f = DIAG_FORMS[form if form is not None else rnd.randrange(len(DIAG_FORMS))]
    add(rel, size, "junk:" + layer, f)


def talk(rel, size, form=None):
    f = TALK_FORMS[form if form is not None else rnd.randrange(len(TALK_FORMS))]
    add(rel, size, "keep:conversation", f)


def blob(rel, size, label):
    add(rel, size, label, None)


K = 1024
# ---- layer "named": the user's caches folder, browsers, developer caches ----
for app in ["vellum", "orrery", "quarry-maps", "tidepool"]:
    for i in range(20):
        blob(f".cache/{app}/data/{i:04x}", rnd.randint(4, 64) * K, "junk:named")
for i in range(30):
    blob(f".cache/pip/http-v2/{i:02x}/{i}.body", 32 * K, "junk:named")
    blob(f".m2/repository/org/example/lib{i}/1.0/lib{i}-1.0.jar", 48 * K, "junk:named")
    blob(f".npm/_cacache/content-v2/sha512/{i:02x}/{i}", 16 * K, "junk:named")
blob(".cache/vellum/icon.svg", 2 * K, "keep:document")  # a drawing where a cache keeps icons: kept, the rest listed
# ---- layer "kind": apps' own caches, crash reports, temporary files ----
for i in range(25):
    blob(f".config/Lattice/Cache/Cache_Data/f_{i:06x}", rnd.randint(8, 96) * K, "junk:kind")
    blob(f".config/Lattice/GPUCache/data_{i}", 8 * K, "junk:kind")
    blob(f".local/share/starforge/ShaderCache/{i:08x}.bin", 24 * K, "junk:kind")
    blob(f".config/Tracklab/Crashpad/completed/{i:08x}.dmp", 40 * K, "junk:kind")
blob(".config/Tracklab/tmp/render-4411.tmp", 300 * K, "junk:kind")
# ---- layer "content": logs found by what they hold ----
for i in range(12):
    diag(f".config/Lattice/logs/main-2024-11-{i + 1:02d}.log", rnd.randint(8, 64) * K, "content")
    diag(f".local/share/retrobox/logs/2024-11-{i + 1:02d}.txt", 12 * K, "content", 0)
    diag(f".config/starforge/logs/info-log{i}.json", 8 * K, "content", 2)
diag(".local/share/retrobox/emulog.txt", 64 * K, "content", 5)
diag(".local/share/retrobox/logs/netplay_log.txt", 16 * K, "content", 0)
diag(".config/Pixelmill/log.txt", 40 * K, "content", 0)
diag(".config/Pixelmill/debug.txt", 24 * K, "content", 3)
diag(".config/Pixelmill/log", 20 * K, "content", 6)
diag(".config/Pixelmill/pixelmill.log.bak0", 30 * K, "content", 0)
diag(".local/share/Tracklab/session.log", 50 * K, "content", 4)
diag(".local/state/cutline/cutline.log", 36 * K, "content", 7)
diag(".local/state/cutline/render.log.1", 36 * K, "content", 7)
diag(".blockworld/instances/skyblock/logs/latest.log", 80 * K, "content", 1)
diag(".blockworld/instances/skyblock/logs/2024-11-10-1.log", 60 * K, "content", 1)
diag(".npm/_logs/2024-11-12T10_00_00_000Z-debug-0.log", 20 * K, "content", 6)
# ---- kept: conversations, mail, saves, documents ----
for c in ["ann", "bob", "cy"]:
    for d in range(4):
        talk(f".local/share/chirp/chatlogs/me_at_example.org/{c}_at_example.org/2024_11_{d + 10}.log", 12 * K, 0)
    talk(f".bouncer/users/me/moddata/log/libera/{c}/2024-11-12.log", 20 * K, 3)
    talk(f".local/share/hearth/logs/matrix/{c}/2024-11-12.log", 16 * K, 1)
talk(".quill-irc/logs/#lounge.log", 30 * K, 0)
talk(".quill-irc/logs/libera/ann.log", 30 * K, 4)
for i in range(1, 9):
    add(f".postwick/imapcache/imap.example.org/me/INBOX/{i}", 6 * K, "keep:mail", lambda n, i=i: MAIL.format(i=i))
    add(f".postwick/cache/acct1/{100 + i}", 6 * K, "keep:mail", lambda n, i=i: MAIL.format(i=i))
    add(f"Mail/work/cur/17314056{i:02d}.M1P2.host:2,S", 6 * K, "keep:mail", lambda n, i=i: MAIL.format(i=i))
    add(f"Mail/work/tmp/17314057{i:02d}.M1P2.host", 6 * K, "keep:mail", lambda n, i=i: MAIL.format(i=i))
add(".local/share/muttish/mbox", 40 * K, "keep:mail", lambda n: MAIL.format(i=0))
for i in range(3):
    blob(f".cache/starforge/save{i}.sav", 64 * K, "keep:save")
    blob(f".local/share/starforge/ShaderCache/slot{i}.sav", 32 * K, "keep:save")
    blob(f".config/retrobox/saves/game{i}.srm", 8 * K, "keep:save")
    blob(f".config/retrobox/states/game{i}.state{i + 1}", 128 * K, "keep:save")
    blob(f".blockworld/instances/skyblock/saves/World{i}/level.dat", 16 * K, "keep:save")
for name in ["thesis.md", "notes.org", "report.lyx", "budget.gnumeric", "data.csv"]:
    blob(f".config/Quire/tmp/{name}", 20 * K, "keep:document")
blob(".cache/pixelmill/autosave/poster.kra", 400 * K, "keep:document")
blob(".local/state/quire/logbook.xlsx", 30 * K, "keep:document")
blob(".local/state/quire/logo.png", 12 * K, "keep:document")
for i in range(10):
    blob(f".cache/pixelmill/tiles/{i:04x}", 48 * K, "junk:named")


def write(home):
    for rel, size, label, text in files:
        path = os.path.join(home, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if text is None:
            data = rnd.randbytes(size)
        else:
            out, i = [], 0
            while sum(map(len, out)) < size:
                out.append(text(i))
                i += 1
            data = "".join(out).encode()[:size]
        with open(path, "wb") as f:
            f.write(data)
    # Desktop entries: an Email client and an IRC client of other names than their folders.
    apps = os.path.join(home, ".local/share/applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "org.example.Inkwell.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Inkwell\nExec=inkwell\nCategories=Network;Email;\n")


def main():
    build = sys.argv[1]
    home = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="vantoro-recall-")
    if os.path.exists(home) and len(sys.argv) > 2:
        shutil.rmtree(home)
    os.makedirs(home, exist_ok=True)
    write(home)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env["HOME"] = home
    out = subprocess.run([os.path.join(build, "bench/junk_scan_bench"), "--list"], env=env, check=True,
                         capture_output=True, text=True).stdout
    listed = []
    for line in out.splitlines():
        parts = line.split("\t")
        if len(parts) == 4:
            listed.append((parts[0], parts[1] == "x", parts[3]))

    def under(path):
        for cat, ticked, item in listed:
            if path == item or path.startswith(item + "/"):
                return cat, ticked
        return None

    layers, kept_hits, misses = {}, [], []
    for rel, size, label, _ in files:
        path = os.path.join(home, rel)
        hit = under(path)
        kind, what = label.split(":")
        if kind == "junk":
            found, total = layers.get(what, (0, 0))
            layers[what] = (found + (size if hit else 0), total + size)
            if not hit:
                misses.append((what, rel))
        elif hit:
            kept_hits.append((what, rel, hit[0], "ticked" if hit[1] else "unticked"))
    all_found = sum(f for f, _ in layers.values())
    all_total = sum(t for _, t in layers.values())
    for what, (found, total) in sorted(layers.items()):
        print(f"  layer {what:8} {found / total * 100:6.1f}% of {total} junk bytes")
    print(f"  all layers     {all_found / all_total * 100:6.1f}% of {all_total} junk bytes")
    print(f"  kept files listed: {len(kept_hits)}")
    for k in kept_hits:
        print("    " + "  ".join(k))
    if os.environ.get("MISSES"):
        print(f"  junk files not found: {len(misses)}")
        for m in misses:
            print("    " + "  ".join(m))
    if len(sys.argv) <= 2:
        shutil.rmtree(home)


main()
