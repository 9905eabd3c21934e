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
import gzip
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


# ---- layer "unseen": chat, mail, game and creative apps written after the
# rules were tuned on the layers above, measured once as they were first
# written (their figure is the unseen one), then kept as a layer like the others ----
UNSEEN_DIAG = [
    lambda i: f"2024-11-12 10:{i % 60:02d}:{i % 60:02d},{i % 1000:03d} - stoneforge.launcher - INFO - checked {i}\n",
    lambda i: f"[2024-11-12 10:{i % 60:02d}:{i % 60:02d}.{i % 1000:03d}] [info]  window {i} ready\n",
    lambda i: ["Mono path[0] = '/opt/game/Data/Managed'\n", "[Subsystems] Discovering subsystems\n",
               f"Loading level {i}\n", f"[Physics::Module] Initialized MultithreadedJobDispatcher {i}\n",
               "UnloadTime: 0.512 ms\n"][i % 5],
    lambda i: f"{1731405600 + i} DEBUG sync: peer {i} answered\n",
]
UNSEEN_TALK = [
    lambda i: f"({10 + i % 12:02d}:{i % 60:02d}:01) {['ann', 'bob'][i % 2]}: shall we meet at {i}?\n",
    lambda i: f"2024-11-12T10:{i % 60:02d}:01Z <@{['ann', 'bob'][i % 2]}:example.org> note {i} for you\n",
]
MOZ_MAIL = ("From - Tue Nov 12 10:00:00 2024\nX-Mozilla-Status: 0001\nX-Mozilla-Status2: 00000000\n"
            "Return-Path: <ann@example.org>\nDelivered-To: me@example.org\nReceived: from mx.example.org\n"
            "From: Ann <ann@example.org>\nTo: me@example.org\nSubject: Minutes {i}\n"
            "Date: Tue, 12 Nov 2024 10:00:00 +0000\nMessage-ID: <{i}@example.org>\n\nThe minutes are attached.\n")


def unseen(rel, size, form):
    add(rel, size, "junk:unseen", UNSEEN_DIAG[form])


# Chat: an Electron messenger, an XMPP client with an entry, a terminal IRC client.
for i in range(15):
    blob(f".config/Murmur/Cache/Cache_Data/f_{i:06x}", rnd.randint(16, 80) * K, "junk:unseen")
    blob(f".config/Murmur/Code Cache/js/{i:016x}_0", 12 * K, "junk:unseen")
    blob(f".config/Murmur/Local Storage/leveldb/{i:06d}.ldb", 8 * K, "keep:data")
    blob(f".cache/parley/avatars/{i:040x}", 6 * K, "junk:unseen")
unseen(".config/Murmur/logs/main.log", 48 * K, 1)
unseen(".config/Murmur/logs/renderer1.log", 24 * K, 1)
blob(".config/Murmur/Crashpad/completed/0b1d2c3e-1111-2222-3333-444455556666.dmp", 120 * K, "junk:unseen")
for c in ["ann", "bob", "carol"]:
    add(f".local/share/parley/history/{c}@example.org.log", 14 * K, "keep:conversation", UNSEEN_TALK[0])
    add(f".chirr/logs/libera/#{c}-room.log", 18 * K, "keep:conversation", UNSEEN_TALK[1])
unseen(".chirr/chirr.log", 30 * K, 3)
# Mail: a client with an entry, its message cache by number, its own logs; a maildir.
for i in range(1, 7):
    add(f".quillmail/Cache/imap/acct1/Archive/{4700 + i}", 7 * K, "keep:mail", lambda n, i=i: MOZ_MAIL.format(i=i))
    add(f".local/share/mail/acct1/cur/17314100{i:02d}.M5P6.host:2,S", 5 * K, "keep:mail",
        lambda n, i=i: MOZ_MAIL.format(i=i))
    blob(f".cache/quillmail/thumbnails/{i:032x}.png", 20 * K, "junk:unseen")
unseen(".quillmail/logs/quillmail.log", 36 * K, 0)
# Games: a launcher's shader cache, dated logs and crash dumps beside its saves; a
# Java game's logs and crash reports; an engine's player log; an emulator.
for i in range(12):
    blob(f".local/share/Stoneforge/shadercache/{1000 + i}/fozpipelinesv6/steam_pipeline_cache.foz",
         40 * K, "junk:unseen")
unseen(".local/share/Stoneforge/logs/launcher_2024-11-12.txt", 28 * K, 0)
unseen(".local/share/Stoneforge/logs/launcher_2024-11-11.txt", 28 * K, 0)
blob(".local/share/Stoneforge/crashdumps/crash_20241112.dmp", 256 * K, "junk:unseen")
blob(".local/share/Stoneforge/userdata/saves/slot1.sav", 64 * K, "keep:save")
blob(".local/share/Stoneforge/userdata/saves/slot2.sav", 64 * K, "keep:save")
diag_java = lambda i: f"[10:{i % 60:02d}:{i % 60:02d}] [Worker-Main-{i % 4}/INFO]: Loaded chunk {i}\n"
add(".pixelcraft/logs/latest.log", 70 * K, "junk:unseen", diag_java)
add(".pixelcraft/logs/2024-11-10-1.log.gz", 20 * K, "junk:unseen", diag_java)  # written compressed
add(".pixelcraft/crash-reports/crash-2024-11-10_10.00.00-client.txt", 16 * K, "junk:unseen", diag_java)
blob(".pixelcraft/saves/Island/level.dat", 24 * K, "keep:save")
blob(".pixelcraft/saves/Island/region/r.0.0.mca", 200 * K, "keep:save")
unseen(".config/unity3d/Lanternworks/Deepwell/Player.log", 40 * K, 2)
unseen(".config/unity3d/Lanternworks/Deepwell/Player-prev.log", 40 * K, 2)
for i in range(10):
    blob(f".config/retrogen/shaders/cache/{i:08x}.bin", 16 * K, "junk:unseen")
blob(".config/retrogen/states/game.state", 96 * K, "keep:save")
blob(".config/retrogen/memcards/card1.mcd", 128 * K, "keep:save")
unseen(".config/retrogen/retrogen.log", 22 * K, 3)
# Creative: a painting app, a video editor with proxies and a recovery copy, a sound app.
for i in range(8):
    blob(f".cache/brushwork/thumbnails/{i:032x}.png", 24 * K, "junk:unseen")
    blob(f".config/Brushwork/tmp/brushwork-tile-{i}.tmp", 32 * K, "junk:unseen")
    blob(f".cache/reelcut/proxies/clip{i}.proxy.mp4", 300 * K, "junk:unseen")
    blob(f".tonebox/cache/peaks/take{i}.peak", 30 * K, "junk:unseen")
blob(".cache/reelcut/recovery/wedding-cut.mlt", 40 * K, "keep:document")
blob(".config/Brushwork/autosave/untitled-1.kra", 500 * K, "keep:document")
unseen(".tonebox/logs/tonebox.log", 26 * K, 0)
blob(".tonebox/projects/demo/demo.tbx", 80 * K, "keep:document")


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
            if rel.endswith(".gz"):  # a rotated log as logrotate leaves it: its text, compressed
                data = gzip.compress(data * 8, mtime=0)
        with open(path, "wb") as f:
            f.write(data)
    # Desktop entries: an Email client and an IRC client of other names than their folders.
    apps = os.path.join(home, ".local/share/applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "org.example.Inkwell.desktop"), "w") as f:
        f.write("[Desktop Entry]\nType=Application\nName=Inkwell\nExec=inkwell\nCategories=Network;Email;\n")
    for ident, name, cats in [("org.example.Parley", "Parley", "Network;InstantMessaging;"),
                              ("org.example.Quillmail", "Quillmail", "Office;Network;Email;"),
                              ("org.example.Stoneforge", "Stoneforge", "Game;"),
                              ("org.example.Brushwork", "Brushwork", "Graphics;2DGraphics;")]:
        with open(os.path.join(apps, ident + ".desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName={name}\nExec={name.lower()}\nCategories={cats}\n")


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
