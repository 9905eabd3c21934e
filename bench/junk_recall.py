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


# ---- layer "unseen2": written from how Linux chat, mail, game, creative, note
# and password software stores its data, before the rules were read, and
# measured once as first written ----
mounts = []  # (source, target): target is bound to source for the scan when a mount namespace can be made


def lines(*forms):
    return lambda i: forms[i % len(forms)](i)


def head(magic):  # a binary file with its format's first bytes
    return magic


SQLITE = b"SQLite format 3\x00"
NICKS = ["ann", "bob", "cy"]
# chat logs as terminal, desktop and XMPP clients write them
WIRE_TALK = lines(lambda i: f"2024-11-12 10:{i % 60:02d}:{i % 60:02d}\t{NICKS[i % 3]}\twhat about item {i} tonight?\n",
                  lambda i: f"2024-11-12 10:{i % 60:02d}:{i % 60:02d}\t-->\tguest{i} (~g@host.example) has joined #lounge\n",
                  lambda i: f"2024-11-12 10:{i % 60:02d}:{i % 60:02d}\t@{NICKS[i % 3]}\tsure, bring {i} chairs\n",
                  lambda i: f"2024-11-12 10:{i % 60:02d}:{i % 60:02d}\t <--\tguest{i} (~g@host.example) has quit (Ping timeout)\n")
WIRE_CORE = lines(lambda i: f"2024-11-12 10:{i % 60:02d}:{i % 60:02d}\t\tNew key binding (context \"default\"): meta-{i} => /bar scroll\n",
                  lambda i: f"2024-11-12 10:{i % 60:02d}:{i % 60:02d}\t=!=\tirc: unable to connect to server {i}\n")
WIRE_DIAG = lambda i: f"[2024-11-12 10:{i % 60:02d}:{i % 60:02d}] Writing configuration file plugin{i}.conf\n"
HEX_TALK = lines(lambda i: f"**** BEGIN LOGGING AT Tue Nov 12 10:{i % 60:02d}:00 2024\n" if i % 40 == 0 else
                 f"Nov 12 10:{i % 60:02d}:{i % 60:02d} <{NICKS[i % 3]}>\tthe ferry leaves at {i % 12 + 1}\n",
                 lambda i: f"Nov 12 10:{i % 60:02d}:{i % 60:02d} -->\tguest{i} (~g@host.example) has joined #lounge\n",
                 lambda i: f"Nov 12 10:{i % 60:02d}:{i % 60:02d} *\t{NICKS[i % 3]} laughs\n")
HEX_SCROLL = lambda i: f"T {1731405600 + i} {NICKS[i % 3]}\tsee you at {i % 12 + 1}\n"
PURPLE_TXT = lines(lambda i: "Conversation with ann@example.org at Tue 12 Nov 2024 10:00:00 AM UTC on me@example.org/laptop (jabber)\n"
                   if i == 0 else f"({10 + i % 2}:{i % 60:02d}:{i % 60:02d} AM) {['ann@example.org/phone', 'me'][i % 2]}: line {i} of ours\n")
PURPLE_HTML = lambda i: ('<html><head><meta http-equiv="content-type" content="text/html; charset=UTF-8"><title>Conversation '
                         'with bob@example.org at Tue 12 Nov 2024 10:00:00 AM UTC on me@example.org/laptop (jabber)</title>'
                         '</head><body><h3>Conversation with bob@example.org</h3>\n' if i == 0 else
                         f'<font color="#A82F2F"><font size="2">(10:{i % 60:02d}:{i % 60:02d} AM)</font> <b>bob:</b></font>'
                         f' did you get parcel {i}?<br/>\n')
# a program's own diagnostics, in the forms these programs write them
ELECTRON_JSON = lambda i: f'{{"level":30,"time":"2024-11-12T10:00:{i % 60:02d}.000Z","msg":"updateSchedule: {i}"}}\n'
TELE_DIAG = lambda i: f"[2024.11.12 10:00:{i % 60:02d}] Launched version: 4.8.{i}, install beta: [FALSE]\n"
LEVELDB_LOG = lambda i: f"2024/11/12-10:00:{i % 60:02d}.{i:06d} 7f3a Recovering log #{i}\n"
JOT_DIAG = lambda i: f"2024-11-12 10:00:{i % 60:02d}: Synchronizer: Sync target: {i}\n"
RADIO_DIAG = lambda i: f"E: 10:00:{i % 60:02d}.{i % 1000:03d} serial.cxx [{i}] : open failed\n"
STEAMY_DIAG = lambda i: f"[2024-11-12 10:00:{i % 60:02d}] AppID 440 update started : download {i}/300\n"
CUBE_DIAG = lambda i: f"2024-11-12 10:00:{i % 60:02d}: ACTION[Main]: loaded media file {i}\n"
KART_DIAG = lambda i: f"[info   ] Main: Data files will be fetched from: '/usr/share/games/kart/data{i}'\n"
GECKO_DIAG = lambda i: f"10:00:{i % 60:02d}:{i % 1000:03d} Core/Boot.cpp:{i} N[BOOT]: Booting from disc {i}\n"
EMU_DIAG = lambda i: f"(GSDeviceVK) Pipeline cache entry {i} created\n"
RETRO_DIAG = lambda i: f"[INFO] [Environ]: SET_PIXEL_FORMAT: RGB565 ({i}).\n"
UE_DIAG = lambda i: f"[2024.11.12-10.00.{i % 60:02d}:{i % 1000:03d}][{i % 1000:3d}]LogInit: Display: Engine tick {i}\n"
GODOT_DIAG = lines(lambda i: "Godot Engine v4.2.1.stable.official.b09f793f5 - https://godotengine.org\n",
                   lambda i: "Vulkan API 1.3.242 - Forward+ - Using Vulkan Device #0: AMD - AMD Radeon Graphics\n",
                   lambda i: f"Loaded level chunk {i}\n")
CAST_DIAG = lambda i: f"10:00:{i % 60:02d}.{i % 1000:03d}: [pipewire] Stream {i} started\n"
CODE_DIAG = lambda i: f"2024-11-12 10:00:{i % 60:02d}.{i % 1000:03d} [info] update#setState idle {i}\n"
NV_DIAG = lambda i: f"INF 2024-11-12T10:00:{i % 60:02d}.{i % 1000:03d} nvq.{4000 + i}.0 main:{i}: starting up\n"
XORG_DIAG = lambda i: f"[  {12 + i}.{i % 1000:03d}] (II) LoadModule: \"module{i}\"\n"
XSESSION = lambda i: f"(gnome-shell:{1200 + i}): Gjs-WARNING **: 10:00:{i % 60:02d}.{i % 1000:03d}: JS ERROR: item {i}\n"
# what people write, in files and folders that look like logs
JOURNAL = lambda i: f"2024-11-{12 + i % 9:02d} {8 + i % 12:02d}:00  " + [
    "Coffee with Ann; she is moving to Porto in the spring and wants us to visit.",
    "Long walk by the river, thought about the job offer again.", "Called mum. Her knee is better.",
    "Finished chapter three of the novel, the ending still feels rushed."][i % 4] + "\n"
FLIGHTS = lambda i: f"2024-11-{12 + i % 9:02d},C172,D-EAB{chr(65 + i % 26)},EDDH,EDDB,{1 + i % 3}.{i % 10}\n"
WORKOUTS = lambda i: f"2024-11-{12 + i % 9:02d} 07:{i % 60:02d} run {5 + i % 4}.{i % 10} km 27:{i % 60:02d} felt good, calves tight\n"
ADIF = lambda i: (f"<CALL:5>DL{i % 10}AB <QSO_DATE:8>202411{12 + i % 9:02d} <TIME_ON:4>10{i % 60:02d} <BAND:3>20m"
                  f" <MODE:3>SSB <RST_SENT:2>59 <eor>\n")
EVO_MAIL = lambda i: MOZ_MAIL.format(i=i)
SLANG = lambda i: f"#pragma parameter CRT_GAMMA \"Gamma\" 2.4 1.0 4.0 0.{i % 10}\nvec3 crt(vec3 c) {{ return pow(c, vec3({i})); }}\n"
UNSAVED = lambda i: ("file:///home/me/Documents/letter.md {\"mtime\":1731405600000}\n" if i == 0 else
                     f"Dear Ann, thank you for paragraph {i} of your letter.\n")


def u2(rel, size, form):
    add(rel, size, "junk:unseen2", form)


def u2blob(rel, size):
    blob(rel, size, "junk:unseen2")


# A terminal IRC client: channel and private logs (kept) beside its core buffer log and its own log.
for buf in ["irc.libera.#lounge", "irc.libera.ann", "irc.oftc.#debian-next"]:
    add(f".local/share/wirechat/logs/{buf}.wirechatlog", 40 * K, "keep:conversation", WIRE_TALK)
u2(".local/share/wirechat/logs/core.wirechat.wirechatlog", 12 * K, WIRE_CORE)
u2(".local/share/wirechat/wirechat.log", 10 * K, WIRE_DIAG)
# A desktop IRC client: logs and scrollback per network.
for ch in ["#lounge", "#help", "ann"]:
    add(f".config/hexline/logs/libera/{ch}.log", 24 * K, "keep:conversation", HEX_TALK)
    add(f".config/hexline/scrollback/libera/{ch}.txt", 8 * K, "keep:conversation", HEX_SCROLL)
# An XMPP client's per-contact logs, text and HTML.
for d in range(3):
    add(f".purplechat/logs/jabber/me@example.org/ann@example.org/2024-11-1{d}.100000+0000UTC.txt", 6 * K,
        "keep:conversation", PURPLE_TXT)
    add(f".purplechat/logs/jabber/me@example.org/bob@example.org/2024-11-1{d}.100000+0000UTC.html", 9 * K,
        "keep:conversation", PURPLE_HTML)
# An Electron messenger: its logs and caches are junk; attachments (no endings), its database and
# the leveldb write-ahead files of its IndexedDB are not.
u2(".config/Beacon/logs/app.log", 60 * K, ELECTRON_JSON)
u2(".config/Beacon/logs/main.log", 30 * K, ELECTRON_JSON)
for i in range(10):
    u2blob(f".config/Beacon/Cache/Cache_Data/f_{i:06x}", 20 * K)
    blob(f".config/Beacon/attachments.noindex/{i:02x}/{i:02x}{'7c' * 31}", 90 * K, "keep:data")
add(".config/Beacon/sql/db.sqlite", 400 * K, "keep:conversation", head(SQLITE))
blob(".config/Beacon/IndexedDB/file__0.indexeddb.leveldb/000003.log", 60 * K, "keep:data")
u2(".config/Beacon/IndexedDB/file__0.indexeddb.leveldb/LOG", 2 * K, LEVELDB_LOG)
u2(".config/Beacon/IndexedDB/file__0.indexeddb.leveldb/LOG.old", 2 * K, LEVELDB_LOG)
# An XMPP client keeping its history in a database named like logs; its avatars cache.
add(".local/share/gabble/logs.db", 300 * K, "keep:conversation", head(SQLITE))
for i in range(6):
    u2blob(f".cache/gabble/avatars/{i:040x}", 8 * K)
# A desktop messenger: its own log and media cache; its session keys.
u2(".local/share/TeleDesk/log.txt", 40 * K, TELE_DIAG)
for i in range(8):
    u2blob(f".local/share/TeleDesk/tdata/user_data/cache/0/{i:016X}", 50 * K)
blob(".local/share/TeleDesk/tdata/key_datas", 1 * K, "keep:data")
# Mail: an offline IMAP store kept in the cache folder, a local maildir, a body cache, a profile's mbox files.
for i in range(1, 6):
    add(f".cache/tidings/mail/1731405600.4242.1@host/folders/INBOX/cur/{i:02x}/{1000 + i}", 9 * K, "keep:mail", EVO_MAIL)
    add(f".local/share/tidings/mail/local/cur/1731405600.M{i}P9.host:2,S", 5 * K, "keep:mail", EVO_MAIL)
    add(f".local/share/tidings/mail/local/tmp/1731405700.M{i}P9.host", 5 * K, "keep:mail", EVO_MAIL)
    add(f".cache/muttonchop/bodies/imaps:me@example.org@imap.example.org/INBOX/1731405600-{100 + i}", 7 * K,
        "keep:mail", EVO_MAIL)
    u2blob(f".cache/gullwing/x7k2p9.default-release/cache2/entries/{i:040X}", 30 * K)
add(".cache/tidings/mail/1731405600.4242.1@host/folders.db", 64 * K, "keep:mail", head(SQLITE))
u2blob(".cache/muttonchop/headers", 120 * K)
add(".gullwing/x7k2p9.default-release/ImapMail/imap.example.org/INBOX", 200 * K, "keep:mail", EVO_MAIL)
add(".gullwing/x7k2p9.default-release/ImapMail/imap.example.org/Sent", 80 * K, "keep:mail", EVO_MAIL)
u2blob(".gullwing/Crash Reports/pending/5e2f6b1c-1d2e-4f00-9a7b-3c4d5e6f7a8b.dmp", 180 * K)
# A feed reader's database named like a cache, and a password manager's backups.
add(".local/share/newsbeak/cache.db", 500 * K, "keep:data", head(SQLITE))
blob(".config/vaultkey/backup/Passwords.old.kdbx", 40 * K, "keep:data")
blob(".config/vaultkey/backup/Passwords.kdbx.bak", 40 * K, "keep:data")
u2(".cache/vaultkey/vaultkey.ini", 1 * K, lambda i: f"[General]\nLastActiveDatabase{i}=/home/me/Passwords.kdbx\n")
# Notes: an app's diagnostics, its database and attachments; journals named like logs.
u2(".config/jotwell-desktop/log.txt", 50 * K, JOT_DIAG)
add(".config/jotwell-desktop/database.sqlite", 300 * K, "keep:document", head(SQLITE))
blob(".config/jotwell-desktop/resources/0a1b2c3d4e5f60718293a4b5c6d7e8f9.png", 80 * K, "keep:document")
add(".local/share/daybook/latest.log", 20 * K, "keep:document", JOURNAL)
add(".config/jotter/session.log", 16 * K, "keep:document", JOURNAL)
# Documents with log names: a pilot's flight log, a training log, a radio amateur's logbook.
add(".local/share/fieldbook/flight.log", 12 * K, "keep:document", FLIGHTS)
add(".local/share/stridelog/workouts.log", 10 * K, "keep:document", WORKOUTS)
add(".radiolog/logs/logbook.adif", 30 * K, "keep:document", ADIF)
u2(".radiolog/debug_log.txt", 20 * K, RADIO_DIAG)
# A diary app whose log folder is a link to the user's documents.
add("Documents/Diary/2024-11-12.log", 8 * K, "keep:document", JOURNAL)
blob("Documents/Diary/trip.odt", 30 * K, "keep:document")
# Downloads in progress where caches live.
blob(".cache/fetchwell/incoming/debian-12.4.0-amd64-DVD-1.iso", 600 * K, "keep:download")
blob(".cache/fetchwell/incoming/debian-12.4.0-amd64-DVD-1.iso.aria2", 2 * K, "keep:download")
blob(".var/app/org.example.Tube/cache/tmp/talk-2024.mp4.part", 300 * K, "keep:download")
blob(".local/share/Steamy/steamapps/downloading/440/pak01_000.vpk", 400 * K, "keep:download")
# A folder of pictures bound into a cache folder.
for i in range(3):
    blob(f"Pictures/Holiday/img_{i:04d}.jpg", 60 * K, "keep:document")
mounts.append(("Pictures/Holiday", ".cache/vmshare/host"))
u2blob(".cache/vmshare/vmshare.sock.lock", 1 * K)
# Games: a store client, a voxel game, a kart racer, two console emulators, a frontend, two engines, a tycoon game.
for i in range(6):
    u2blob(f".local/share/Steamy/steamapps/shadercache/440/fozpipelinesv6/steamapp_pipeline_cache_{i}.foz", 60 * K)
    u2blob(f".local/share/Steamy/appcache/httpcache/{i:02x}/{i:016x}", 20 * K)
u2(".local/share/Steamy/logs/content_log.txt", 40 * K, STEAMY_DIAG)
u2(".local/share/Steamy/logs/bootstrap_log.txt", 20 * K, STEAMY_DIAG)
blob(".local/share/Steamy/userdata/12345678/440/remote/save.dat", 30 * K, "keep:save")
u2(".cubeforge/debug.txt", 90 * K, CUBE_DIAG)
for i in range(8):
    u2blob(f".cubeforge/cache/media/{i:040x}", 16 * K)
add(".cubeforge/worlds/world/map.sqlite", 400 * K, "keep:save", head(SQLITE))
add(".cubeforge/worlds/world/world.mt", 1 * K, "keep:save", lambda i: "gameid = cubegame\nbackend = sqlite3\n")
u2(".config/kartrush/config-0.10/stdout.log", 30 * K, KART_DIAG)
u2(".config/kartrush/config-0.10/stdout.log.1", 30 * K, KART_DIAG)
add(".config/kartrush/config-0.10/players.xml", 2 * K, "keep:save", lambda i: f"<player name=\"me\" rank=\"{i}\"/>\n")
blob(".local/share/gecko-emu/StateSaves/GALE01.s01", 200 * K, "keep:save")
blob(".local/share/gecko-emu/GC/USA/Card A/01-GALE-SuperBrawl.gci", 64 * K, "keep:save")
u2(".local/share/gecko-emu/Logs/gecko.log", 30 * K, GECKO_DIAG)
u2blob(".cache/gecko-emu/Shaders/vulkan-pipeline-cache.cache", 200 * K)
blob(".config/psxtwo/sstates/SLUS-20062 (ABCDEF12).00.p2s", 300 * K, "keep:save")
blob(".config/psxtwo/memcards/Mcd001.ps2", 128 * K, "keep:save")
u2blob(".config/psxtwo/cache/shaders/vulkan_shaders.bin", 150 * K)
u2(".config/psxtwo/logs/emulog.txt", 25 * K, EMU_DIAG)
add(".config/retroverse/shaders/shaders_slang/crt/crt-royale.slangp", 4 * K, "keep:data", SLANG)
add(".config/retroverse/shaders/shaders_slang/crt/shaders/crt-royale.slang", 20 * K, "keep:data", SLANG)
u2(".config/retroverse/logs/retroverse__2024_11_12__10_00_00.log", 20 * K, RETRO_DIAG)
blob(".config/retroverse/states/Pocket Quest.state.auto", 100 * K, "keep:save")
blob(".config/retroverse/saves/Pocket Quest.srm", 32 * K, "keep:save")
u2(".config/Epic/Deepdive/Saved/Logs/Deepdive.log", 70 * K, UE_DIAG)
u2(".config/Epic/Deepdive/Saved/Logs/Deepdive-backup-2024.11.12-10.00.00.log", 70 * K, UE_DIAG)
u2blob(".config/Epic/Deepdive/Saved/Crashes/UECC-Linux-9F3E2D1C/minidump.dmp", 150 * K)
blob(".config/Epic/Deepdive/Saved/SaveGames/slot1.sav", 50 * K, "keep:save")
u2(".local/share/godot/app_userdata/Lumen Drift/logs/godot.log", 10 * K, GODOT_DIAG)
u2(".local/share/godot/app_userdata/Lumen Drift/logs/godot2024-11-11T10.00.00.log", 10 * K, GODOT_DIAG)
blob(".local/share/godot/app_userdata/Lumen Drift/savegame.save", 20 * K, "keep:save")
for i in range(4):
    u2blob(f".local/share/godot/app_userdata/Lumen Drift/shader_cache/CanvasShaderRD/{i:040x}/{i:040x}.cache", 30 * K)
u2blob(".local/share/godot/app_userdata/Lumen Drift/vulkan/pipelines.lumen_drift.a1b2c3.cache", 80 * K)
blob(".local/share/tycoon/save/autosave/autosave0.sav", 90 * K, "keep:save")
blob(".local/share/tycoon/save/autosave/autosave1.sav", 90 * K, "keep:save")
# Creative: a video editor's proxies and stale-file recovery, a sound editor's unsaved session, a paint
# program's crash backups, an office suite's recovery copies, a streamer's logs and scene backups, a photo
# manager's thumbnails beside its library snapshots, a drawing program autosaving into its cache folder.
for i in range(4):
    u2blob(f".cache/clipforge/1731405600123/proxy/clip{i}.mkv", 250 * K)
    u2blob(f".cache/clipforge/1731405600123/thumbs/clip{i}.png", 10 * K)
    u2blob(f".cache/filmroll/mipmaps-3b1f0e.d/{i}/{100 + i}.jpg", 40 * K)
blob(".local/share/stalefiles/clipforge/file%3A%2F%2F%2Fhome%2Fme%2FVideos%2Fwedding.clipforge", 50 * K,
     "keep:document")
add(".local/share/wavecraft/SessionData/New Project 2024-11-12 10-00-00 1.aup3", 700 * K, "keep:document",
    head(SQLITE))
blob(".config/Pixmunch/2.10/backups/backup-4242.xcf", 300 * K, "keep:document")
blob(".config/deskoffice/4/user/backup/report_0.odt", 40 * K, "keep:document")
blob(".config/deskoffice/4/user/backup/untitled_0.ods", 30 * K, "keep:document")
u2(".config/castdeck/logs/2024-11-12 10-00-00.txt", 40 * K, CAST_DIAG)
u2(".config/castdeck/logs/2024-11-11 09-00-00.txt", 40 * K, CAST_DIAG)
u2(".config/castdeck/crashes/Crash 2024-11-12 10-30-00.txt", 20 * K, CAST_DIAG)
add(".config/castdeck/basic/scenes/Untitled.json", 8 * K, "keep:document", lambda i: f'{{"name":"Untitled","id":{i}}}\n')
add(".config/castdeck/basic/scenes/Untitled.json.bak", 8 * K, "keep:document", lambda i: f'{{"name":"Untitled","id":{i}}}\n')
add(".config/filmroll/library.db", 600 * K, "keep:data", head(SQLITE))
add(".config/filmroll/library.db-snp-20241112100000", 600 * K, "keep:data", head(SQLITE))
blob(".cache/vectorpen/untitled_2024_11_12_10_00_00_001.svg", 60 * K, "keep:document")
# An editor: its logs and caches; unsaved files' backups and local history; a terminal editor's log and swap.
u2(".config/Codeloom/logs/20241112T100000/main.log", 30 * K, CODE_DIAG)
u2(".config/Codeloom/logs/20241112T100000/window1/renderer.log", 30 * K, CODE_DIAG)
for i in range(5):
    u2blob(f".config/Codeloom/CachedData/0ee08df0cf4527e40edc9aa28f4b5bd38bbce2d2/chrome/js/{i:032x}.code", 40 * K)
    u2blob(f".config/Codeloom/Cache/Cache_Data/f_{i:06x}", 20 * K)
add(".config/Codeloom/Backups/1731405600123/untitled/-7f3a2b1c", 6 * K, "keep:document", UNSAVED)
add(".config/Codeloom/User/History/-1a2b3c4d/AbCd.md", 6 * K, "keep:document", UNSAVED)
u2(".local/state/nvq/log", 20 * K, NV_DIAG)
add(".local/state/nvq/swap/%home%me%Documents%letter.md.swp", 12 * K, "keep:document", UNSAVED)
# The desktop session's own diagnostics.
u2(".xsession-errors", 60 * K, XSESSION)
u2(".xsession-errors.old", 60 * K, XSESSION)
u2(".local/share/xorg/Xorg.0.log", 40 * K, XORG_DIAG)
u2(".local/share/xorg/Xorg.0.log.old", 40 * K, XORG_DIAG)
links = [(".local/share/diarist/logs", "Documents/Diary")]
ENTRIES = [("org.example.Hexline", "Hexline", "Network;Chat;IRCClient;"),
           ("org.example.Beacon", "Beacon", "Network;InstantMessaging;"),
           ("org.example.Tidings", "Tidings", "Office;Email;Calendar;"),
           ("org.example.Gullwing", "Gullwing", "Network;Email;"),
           ("org.example.Steamy", "Steamy", "Network;FileTransfer;Game;"),
           ("org.example.Clipforge", "Clipforge", "AudioVideo;AudioVideoEditing;"),
           ("org.example.Jotwell", "Jotwell", "Office;"),
           ("org.example.Castdeck", "Castdeck", "AudioVideo;Recorder;")]
# ---- layer "unseen3": written from how Linux chat, mail, game, emulator,
# creative, note, developer and download software stores its data (log lines
# as their programs write them), before the rules were read; measured as first
# written, then kept as a layer like the others ----
def u3(rel, size, form):
    add(rel, size, "junk:unseen3", form)


def once(first, then):  # a header a program writes once, at the top of its file
    return lambda i: first(i) if i == 0 else then(i)


ZIP = b"PK\x03\x04\x14\x00\x00\x00\x08\x00"
JPEG = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00"
PNG = b"\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR"
GZ = b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03"
ISO = b"\x00" * 64
# a bouncer's per-channel day files: talk, joins and actions in one file
BOUNCER_TALK = lambda i: [f"[10:{i % 60:02d}:{i % 60:02d}] <{NICKS[i % 3]}> anyone tried the {i}th build?\n",
                          f"[10:{i % 60:02d}:{i % 60:02d}] *** Joins: dave{i} (~dave@203.0.113.{i % 250})\n",
                          f"[10:{i % 60:02d}:{i % 60:02d}] * {NICKS[i % 3]} shrugs\n",
                          f"[10:{i % 60:02d}:{i % 60:02d}] *** Quits: eve (Quit: bye)\n"][i % 4 if i % 7 else 0]
BOUNCER_ADMIN = lambda i: f"[2024-11-12 10:{i % 60:02d}:{i % 60:02d}] [me] connected to relayd from 198.51.100.{i % 250}\n"
KDE_IRC = lambda i: f"[Tue Nov 12 2024] [10:{i % 60:02d}:{i % 60:02d} AM] <{NICKS[i % 3]}>\tlunch at {i % 3 + 12}?\n"
XMPP_DEBUG = lambda i: f"2024-11-12 10:00:{i % 60:02d},{i % 1000:03d} (I) lyrebird.client.connection: Resolved example.org:{5222 + i % 2}\n"
MATRIX_TUI = lambda i: f"2024-11-12T10:00:{i % 60:02d}Z DBG Sync response received component=syncer next_batch=s{i}_{i * 7}\n"
CSV_CHAT = lambda i: f"2024-11-12 10:{i % 60:02d}:{i % 60:02d},{NICKS[i % 3]},ok see you at {i % 12 + 1}\n"
MESSAGE = lambda i: ("Return-Path: <bob@example.net>\nReceived: from mail.example.net by imap.example.org\n"
                     f"Date: Tue, 12 Nov 2024 10:{i % 60:02d}:00 +0000\nFrom: Bob <bob@example.net>\nTo: me@example.org\n"
                     f"Subject: Re: invoice {i}\nMessage-ID: <{i}.bob@example.net>\nMIME-Version: 1.0\n\nThanks, paid.\n\n")
MBOX = lambda i: f"From bob@example.net Tue Nov 12 10:{i % 60:02d}:00 2024\n" + MESSAGE(i)
MAILDEBUG = lambda i: f"[2024-11-12 10:00:{i % 60:02d}]<{i % 5 + 1}> imap_cmd_step() [{i}] < * {i} FETCH (UID {i} FLAGS (\\Seen))\n"
KESTREL_DIAG = lambda i: f"2024-11-12 10:00:{i % 60:02d}.{i % 1000:03d} UTC - [Parent 4242: Main Thread]: D/imap ReadNextLine [stream={i}]\n"
FACTORY_DIAG = once(lambda i: "   0.000 2024-11-12 10:00:00; Gearhaven 1.1.100 (build 60000, linux64, full)\n",
                     lambda i: f"{i * 0.013:8.3f} Loading mod base{i} 1.1.100 (data.lua)\n")
SIEGE_DIAG = lambda i: f"20241112 10:00:{i % 60:02d} info general: Loading game config... ({i})\n"
SIEGE_SAVE = lambda i: f"[replay]\n\t[command]\n\t\t[move]\n\t\t\tx=\"{i % 40},{i % 40 + 1}\"\n\t\t[/move]\n\t[/command]\n[/replay]\n"
HTML_LOG = once(lambda i: "<!DOCTYPE html>\n<title>Main log</title>\n<h2>Main log</h2>\n",
                 lambda i: f"<p class=\"warning\">WARNING: JavaScript warning: gui/common/l10n.js line {i}</p>\n")
PSP_DIAG = lambda i: f"10:00:{i % 60:02d}:{i % 1000:03d} Core/HLE/sceIo.cpp:{i} I[SCEIO]: sceIoOpen(ms0:/PSP/SAVEDATA/{i})\n"
MLT = lambda i: ("<?xml version='1.0' encoding='utf-8'?>\n<mlt LC_NUMERIC=\"C\" version=\"7.22.0\">\n" if i == 0 else
                 f"  <producer id=\"producer{i}\" in=\"00:00:00.000\" out=\"00:00:{i % 60:02d}.000\"/>\n")
SHOT_DIAG = lambda i: f"[Info   <MainWindow>] mainwindow.cpp:{400 + i} Starting Reelwright version 24.11.{i}\n"
SVG = lambda i: ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"210mm\">\n"
                 if i == 0 else f"  <rect id=\"rect{i}\" x=\"{i}\" y=\"{i}\" width=\"10\" height=\"10\"/>\n")
PY_TRACE = lines(lambda i: "Traceback (most recent call last):\n",
                 lambda i: f"  File \"/usr/share/vectorra/extensions/ext{i}.py\", line {i}, in <module>\n",
                 lambda i: "ModuleNotFoundError: No module named 'lxml'\n")
PAINT_USAGE = lambda i: ("SESSION: 12 Nov 2024 10:00:00 +0000. Executing /usr/bin/inkbloom\n" if i % 20 == 0 else
                         f"12 Nov 2024 10:00:{i % 60:02d} +0000: Importing image/png to application/x-inkbloom. "
                         f"Location: /home/me/Pictures/cat{i}.png. Size: 1234567 bytes\n")
PAINT_SYSINFO = once(lambda i: "Inkbloom\n\n Version: 5.2.2\n Hidpi: true\n\nQt\n\n  Version (compiled): 5.15.8\n",
                      lambda i: f"  OpenGL Info\n  Vendor:  \"Mesa\" \n  Renderer: \"llvmpipe {i}\"\n")
SCORE_DIAG = lambda i: f"2024-11-12T10:00:{i % 60:02d}.{i % 1000:03d} | INFO  | main_thread     | GlobalModule::onPreInit | step {i}\n"
CRASHLOG = once(lambda i: "Date: Tue Nov 12 10:00:00 2024\nError: signal 11\n",
                 lambda i: f"[bt]: ({i}) /usr/bin/slatepad(+0x{i * 4096:x}) [0x55d0{i:08x}]\n")
TIMETRACK = lambda i: [f"2024-11-{12 + i // 6 % 9:02d} 09:00 hello\n",
                       f"2024-11-{12 + i // 6 % 9:02d} 10:30 project-a: wrote report section {i}\n",
                       f"2024-11-{12 + i // 6 % 9:02d} 12:00 lunch**\n",
                       f"2024-11-{12 + i // 6 % 9:02d} 14:15 project-b: call with client\n",
                       f"2024-11-{12 + i // 6 % 9:02d} 17:00 project-a: review\n",
                       f"2024-11-{12 + i // 6 % 9:02d} 17:30 admin: mail\n"][i % 6]
DAYBOOK = lambda i: f"[2024-11-{12 + i % 9:02d} 2{i % 4}:00] Ran {5 + i % 3}k. Legs tired, slept badly. @health\n\n"
RUNS = lambda i: f"2024-11-{12 + i % 9:02d} Ran {5 + i % 3}k.\n"
IDE_DIAG = lambda i: f"2024-11-12 10:00:{i % 60:02d},{i % 1000:03d} [   {1000 + i}]   INFO - #c.j.i.AppStarter - JVM options: {i}\n"
THREADDUMP = lines(lambda i: "\"AWT-EventQueue-0\" prio=0 tid=0x0 nid=NA runnable\n  java.lang.Thread.State: RUNNABLE\n",
                   lambda i: f"\tat java.base@17.0.9/java.lang.Object.wait{i}(Native Method)\n")
GLOG = lambda i: f"I1112 10:00:{i % 60:02d}.{i:06d}    4242 out.go:345] Setting OutFile to fd {i} ...\n"
AUDIT = lambda i: ('{"specversion":"1.0","id":"' + f"{i:08x}" + '-aaaa","source":"https://cubeling.example/",'
                   '"type":"io.cubeling.audit","data":{"args":"start","command":"start","startTime":"12 Nov 24 10:00 UTC"}}\n')
LSP_LOG = once(lambda i: "[START][2024-11-12 10:00:00] LSP logging initiated\n",
                lambda i: f"[ERROR][2024-11-12 10:00:{i % 60:02d}] .../lsp/rpc.lua:734\t\"rpc\"\t\"pyright\"\t\"stderr\"\t\"warn {i}\"\n")
EDITOR_LOG = lambda i: f"WRN 2024-11-12T10:00:{i % 60:02d}.{i % 1000:03d} ui.4242 tui_start:{i}: terminfo entry not found\n"
SWAP = b"b0VIM 9.0\x00\x00\x10\x00\x00\x00\x00\x00"
TORRENT_DIAG = lambda i: f"(N) 2024-11-12T10:00:{i % 60:02d} - Torrent added: debian-12.{i}.iso\n"
PULL_DIAG = lambda i: f"2024-11-12 10:00:{i % 60:02d}.{i:06d} [NOTICE] [RequestGroup.cc:{1216 + i}] Download of GID#{i:016x} started\n"
WGET_LOG = once(lambda i: "--2024-11-12 10:00:00--  https://cdn.example.org/big.iso\nResolving cdn.example.org... 192.0.2.1\n"
                           "HTTP request sent, awaiting response... 200 OK\nSaving to: 'big.iso'\n\n",
                 lambda i: f"{i * 50:6d}K .......... .......... .......... .......... ..........  {i % 100}% 1.21M 9m{i % 60}s\n")
QUIRE_NOTE = lambda i: f"Content-Type: text/x-zim-wiki\nWiki-Format: zim 0.6\n\n====== Tuesday {i} ======\nCalled the plumber.\n"

# Relayd: an IRC bouncer, no desktop entry
for day in ("2024-11-11", "2024-11-12"):
    add(f".relayd/users/me/moddata/log/libera/#debian/{day}.log", 40 * K, "keep:conversation", BOUNCER_TALK)
    add(f".relayd/users/me/moddata/log/libera/ann/{day}.log", 12 * K, "keep:conversation", BOUNCER_TALK)
u3(".relayd/moddata/adminlog/relayd.log", 18 * K, BOUNCER_ADMIN)
# Chatterbox: an IRC client, logs named network_window.log
add(".local/share/chatterbox/logs/libera_#lounge.log", 60 * K, "keep:conversation", KDE_IRC)
add(".local/share/chatterbox/logs/libera_bob.log", 14 * K, "keep:conversation", KDE_IRC)
# Lyrebird: an XMPP client, history in SQLite, debug logs per start
add(".local/share/lyrebird/history.db", 400 * K, "keep:conversation", head(SQLITE))
for n in range(3):
    u3(f".local/share/lyrebird/debug/lyrebird-2024-11-1{n}T10-00-00.log", 30 * K, XMPP_DEBUG)
for n in range(20):
    blob(f".cache/lyrebird/avatars/{n:040x}", 8 * K, "junk:unseen3")
blob(".local/share/lyrebird/downloads/report.pdf", 90 * K, "keep:document")
# Whisperline: a terminal Matrix client
u3(".local/state/whisperline/whisperline.log", 50 * K, MATRIX_TUI)
add(".local/share/whisperline/history.db", 300 * K, "keep:conversation", head(SQLITE))
for n in range(15):
    blob(f".cache/whisperline/media/matrix.example.org/{n:024x}", 30 * K, "junk:unseen3")
# Tinytalk: a terminal chat writing CSV lines into .log files
add(".local/share/tinytalk/log/ann@example.org.log", 16 * K, "keep:conversation", CSV_CHAT)
add(".local/share/tinytalk/log/bob@example.org.log", 10 * K, "keep:conversation", CSV_CHAT)
# Fernroom: a sandboxed Matrix client
add(".local/share/flatpak/app/org.example.Fernroom/x86_64/stable/active/metadata", 1 * K, "keep:data",
    lambda i: "[Application]\nname=org.example.Fernroom\n")
add(".var/app/org.example.Fernroom/data/fernroom/me-session/matrix-state.sqlite3", 250 * K, "keep:conversation", head(SQLITE))
for n in range(12):
    blob(f".var/app/org.example.Fernroom/cache/fernroom/media/{n:032x}", 40 * K, "junk:unseen3")
# Posthorn: a terminal mail reader, IMAP bodies and headers cached under ~/.cache
for n in range(1, 9):
    add(f".cache/posthorn/bodies/imaps:me@example.org@imap.example.org:993/INBOX/1700000000-{n}", 6 * K,
        "keep:mail", MESSAGE)
blob(".cache/posthorn/headers/imaps:me@example.org@imap.example.org:993/INBOX.hcache", 64 * K, "keep:mail")
u3(".posthorndebug0", 20 * K, MAILDEBUG)
# Quillbox: a maildir synced from IMAP, with its search index
for box in ("INBOX", "Archive"):
    for n in range(4):
        add(f".local/share/mail/me@example.org/{box}/cur/17314056{n:02d}.4242_{n}.laptop:2,S", 5 * K, "keep:mail", MESSAGE)
    add(f".local/share/mail/me@example.org/{box}/new/1731405700.4242_9.laptop", 5 * K, "keep:mail", MESSAGE)
    add(f".local/share/mail/me@example.org/{box}/tmp/1731405800.4242_10.laptop", 5 * K, "keep:mail", MESSAGE)
blob(".local/share/mail/.notmuch/xapian/postlist.glass", 200 * K, "keep:data")
# Heronmail: mail in SQLite, attachments beside it
add(".local/share/heronmail/me@example.org/heron.db", 500 * K, "keep:mail", head(SQLITE))
blob(".local/share/heronmail/me@example.org/attachments/12/34/invoice.pdf", 80 * K, "keep:document")
# Kestrel: a mail client with mbox folders in its profile and per-day debug logs
add(".kestrel/profiles/default/Mail/Local Folders/Archive", 120 * K, "keep:mail", MBOX)
blob(".kestrel/profiles/default/Mail/Local Folders/Archive.idx", 8 * K, "keep:mail")
u3(".kestrel/profiles/default/logs/kestrel-2024-11-12.log", 40 * K, KESTREL_DIAG)
u3(".kestrel/profiles/default/logs/kestrel-2024-11-11.log", 40 * K, KESTREL_DIAG)
# Gearhaven: a factory game, current/previous logs, saves as zips
u3(".gearhaven/gearhaven-current.log", 60 * K, FACTORY_DIAG)
u3(".gearhaven/gearhaven-previous.log", 60 * K, FACTORY_DIAG)
add(".gearhaven/saves/_autosave1.zip", 400 * K, "keep:save", head(ZIP))
add(".gearhaven/saves/my base.zip", 400 * K, "keep:save", head(ZIP))
# Siegecraft: turn-based strategy, compressed saves, per-start logs, config cache
add(".local/share/siegecraft/1.16/saves/The_South_Guard-Turn_3.gz", 60 * K, "keep:save", SIEGE_SAVE)
add(".local/share/siegecraft/1.16/saves/Autosave-Turn_4.gz", 60 * K, "keep:save", SIEGE_SAVE)
u3(".local/share/siegecraft/1.16/logs/siegecraft-20241112-100000-4242.log", 24 * K, SIEGE_DIAG)
u3(".local/share/siegecraft/1.16/logs/siegecraft-20241111-100000-4100.log", 24 * K, SIEGE_DIAG)
add(".cache/siegecraft/1.16/game.cfg-cache-v1.16.10-0123abcd.gz", 700 * K, "junk:unseen3", head(GZ))
blob(".local/share/siegecraft/1.16/screenshots/Screenshot_2024-11-12.png", 120 * K, "keep:document")
# Stellar Tactics: RTS, HTML logs, zipped saves, replays
u3(".config/stellartactics/logs/mainlog.html", 30 * K, HTML_LOG)
u3(".config/stellartactics/logs/interestinglog.html", 10 * K, HTML_LOG)
add(".local/share/stellartactics/saves/savegame-0001.stsave", 300 * K, "keep:save", head(ZIP))
add(".local/share/stellartactics/replays/0.27.0/2024-11-12_0001/commands.txt", 40 * K, "keep:save",
    lambda i: f"turn {i} 200\ncmd 1 {{\"type\":\"walk\",\"entities\":[{i}],\"x\":{i},\"z\":{i}}}\n")
for n in range(10):
    blob(f".cache/stellartactics/cache/mods/public/art/meshes/m{n}.pmd.cached.pmd", 50 * K, "junk:unseen3")
# Pocketstation: a handheld emulator on a memory-stick tree
for f, size in (("DATA.BIN", 150 * K), ("PARAM.SFO", 4 * K), ("ICON0.PNG", 20 * K)):
    blob(f".config/pocketstation/PSP/SAVEDATA/ULUS10041DATA00/{f}", size, "keep:save")
blob(".config/pocketstation/PSP/STATES/ULUS10041_1.00_0.pst", 900 * K, "keep:save")
blob(".config/pocketstation/PSP/SCREENSHOT/ULUS10041_00000.jpg", 60 * K, "keep:document")
blob(".config/pocketstation/PSP/SYSTEM/CACHE/ULUS10041.vkshadercache", 800 * K, "junk:unseen3")
u3(".config/pocketstation/PSP/pocketlog.txt", 40 * K, PSP_DIAG)
# Cubeflyer: a console emulator, memory-card and state saves, shader and cover caches
blob(".local/share/cubeflyer/GC/USA/Card A/01-GALE-SuperSmash.gci", 64 * K, "keep:save")
blob(".local/share/cubeflyer/StateSaves/GALE01.s01", 700 * K, "keep:save")
for n in range(5):
    blob(f".cache/cubeflyer/Shaders/Vulkan/GALE01-pipeline{n}.cache", 120 * K, "junk:unseen3")
blob(".cache/cubeflyer/GameCovers/GALE01.png", 80 * K, "junk:unseen3")
# Dustland: a Windows game in a launcher's prefix under ~/Games
blob("Games/dustland/drive_c/users/me/AppData/Local/Temp/~DF12AB.tmp", 30 * K, "junk:unseen3")
blob("Games/dustland/drive_c/users/me/Saved Games/Dustland/slot1.sav", 100 * K, "keep:save")
u3(".cache/lodestar/lodestar.log", 30 * K, lambda i: f"2024-11-12 10:00:{i % 60:02d},{i % 1000:03d}: Launching dustland ({i})\n")
# Splicer: a video editor, proxies and thumbs in ~/.cache, project backups in data
for n in range(6):
    blob(f".cache/splicer/proxy/{n:032x}.mkv", 400 * K, "junk:unseen3")
    blob(f".cache/splicer/audiothumbs/{n:032x}.png", 16 * K, "junk:unseen3")
    blob(f".cache/splicer/videothumbs/{n:032x}.png", 16 * K, "junk:unseen3")
add(".local/share/splicer/.backup/3f2a9c/wedding-2024-11-12-10-00.splicer", 60 * K, "keep:document", MLT)
# Reelwright: a video editor, autosave and its own log beside it
add(".local/share/Reeltech/Reelwright/autosave/0f1e2d3c.mlt", 40 * K, "keep:document", MLT)
u3(".local/share/Reeltech/Reelwright/reelwright-log.txt", 60 * K, SHOT_DIAG)
u3(".local/share/Reeltech/Reelwright/reelwright-log.bak", 60 * K, SHOT_DIAG)
# Vectorra: a vector editor autosaving into ~/.cache
add(".cache/vectorra/drawing-new-document-1_2024_11_12_10_00_00.svg", 50 * K, "keep:document", SVG)
add(".cache/vectorra/logo_2024_11_12_10_30_00.svg", 30 * K, "keep:document", SVG)
u3(".config/vectorra/extension-errors.log", 8 * K, PY_TRACE)
# Inkbloom: a painting app, usage logs loose in ~/.local/share
u3(".local/share/inkbloom.log", 30 * K, PAINT_USAGE)
u3(".local/share/inkbloom-sysinfo.log", 10 * K, PAINT_SYSINFO)
add(".local/share/inkbloom/inkbloom-4242-document_1-autosave.kra", 500 * K, "keep:document", head(ZIP))
add(".local/share/inkbloom/resourcecache.sqlite", 200 * K, "keep:data", head(SQLITE))
# Notewright: music notation, per-start logs, autosaved scores
for n in range(3):
    u3(f".local/share/Notewright/Notewright4/logs/Notewright_24111{n}_100000.log", 40 * K, SCORE_DIAG)
add(".local/share/Notewright/Notewright4/autosave/Sonata.nwz", 80 * K, "keep:document", head(ZIP))
# Lightbox: a photo workflow, mipmaps and kernel caches, library snapshots
for lvl in range(3):
    for n in range(10):
        add(f".cache/lightbox/mipmaps-3f2a9c.d/{lvl}/{n + 1}.jpg", (8 << lvl) * K, "junk:unseen3", head(JPEG))
for n in range(4):
    blob(f".cache/lightbox/cached_v1_kernels_for_MesaRusticl_2401/kernel{n}.bin", 60 * K, "junk:unseen3")
add(".config/lightbox/library.db", 600 * K, "keep:data", head(SQLITE))
add(".config/lightbox/library.db-snp-20241112100000", 600 * K, "keep:data", head(SQLITE))
# Slatepad: handwritten notes autosaved into ~/.cache, crash logs beside them
add(".cache/slatepad/autosaves/lecture.autosave.xopp", 200 * K, "keep:document", head(GZ))
u3(".cache/slatepad/errorlogs/errorlog.20241112-100000.log", 6 * K, CRASHLOG)
# Tapedeck: a recording session in ~/Music with its waveform peaks
blob("Music/Tapedeck/Song/interchange/Song/audiofiles/Audio 1-1.wav", 900 * K, "keep:document")
add("Music/Tapedeck/Song/Song.tapedeck", 30 * K, "keep:document", lambda i: f"<Region name=\"Audio 1-{i}\"/>\n")
add("Music/Tapedeck/Song/Song.tapedeck.bak", 30 * K, "keep:document", lambda i: f"<Region name=\"Audio 1-{i}\"/>\n")
blob("Music/Tapedeck/Song/peaks/Audio 1-1.peak", 60 * K, "junk:unseen3")
# Hourglass, Daybook, Stride: a time tracker and journals that write timestamped lines
add(".local/share/hourglass/hourglass.log", 24 * K, "keep:document", TIMETRACK)
add(".local/share/daybook/journal.txt", 20 * K, "keep:document", DAYBOOK)
add(".local/share/stride/logs/2024.log", 4 * K, "keep:document", RUNS)
# Quire: a desktop wiki, its index in ~/.cache, pages in ~/Notebooks
add(".cache/quire/notebook-5a4b3c/index.db", 300 * K, "junk:unseen3", head(SQLITE))
add("Notebooks/Notes/Journal/2024/11/12.txt", 2 * K, "keep:document", QUIRE_NOTE)
# Javelin: an IDE, logs, thread dumps, caches and indexes under ~/.cache
u3(".cache/Javelin/JavIDE2024.2/log/javide.log", 120 * K, IDE_DIAG)
u3(".cache/Javelin/JavIDE2024.2/log/javide.1.log", 120 * K, IDE_DIAG)
u3(".cache/Javelin/JavIDE2024.2/log/threadDumps-freeze-20241112-100000/threadDump-20241112-100000.txt", 30 * K, THREADDUMP)
for n in range(8):
    blob(f".cache/Javelin/JavIDE2024.2/caches/content{n}.dat", 200 * K, "junk:unseen3")
    blob(f".cache/Javelin/JavIDE2024.2/index/stubs/stubs{n}.storage", 150 * K, "junk:unseen3")
# Cubeling: a local cluster, logs, cached images, and the VM's disk
u3(".cubeling/logs/lastStart.txt", 40 * K, GLOG)
u3(".cubeling/logs/audit.json", 20 * K, AUDIT)
add(".cubeling/cache/iso/amd64/cubeling-v1.32.0-amd64.iso", 1500 * K, "junk:unseen3", head(ISO))
blob(".cubeling/cache/preloaded-tarball/preloaded-images-v18-v1.32.0-amd64.tar.lz4", 1200 * K, "junk:unseen3")
blob(".cubeling/machines/cubeling/disk.qcow2", 1500 * K, "keep:data")
# Quill: a terminal editor, logs in its state folder beside swap and undo files
u3(".local/state/quill/lsp.log", 60 * K, LSP_LOG)
u3(".local/state/quill/log", 10 * K, EDITOR_LOG)
add(".local/state/quill/swap/%home%me%Documents%thesis.md.swp", 12 * K, "keep:document", head(SWAP))
blob(".local/state/quill/undo/%home%me%Documents%thesis.md", 20 * K, "keep:document")
# Downloads in progress from four downloaders, and the loggers beside them
blob(".local/share/seedling/BT_backup/0123456789abcdef0123456789abcdef01234567.fastresume", 6 * K, "keep:data")
blob(".local/share/seedling/BT_backup/0123456789abcdef0123456789abcdef01234567.torrent", 30 * K, "keep:data")
u3(".local/share/seedling/logs/seedling.log", 30 * K, TORRENT_DIAG)
blob("Downloads/debian-12.8.0-amd64-netinst.iso.part", 600 * K, "keep:download")
blob("Downloads/blender-4.2.0-linux-x64.tar.xz", 700 * K, "keep:download")
blob("Downloads/blender-4.2.0-linux-x64.tar.xz.aria2", 4 * K, "keep:download")
u3(".local/share/pullstream/pullstream.log", 20 * K, PULL_DIAG)
blob("Videos/talk.f137.mp4.part", 500 * K, "keep:download")
add("Videos/talk.f137.mp4.ytdl", 1 * K, "keep:download", lambda i: '{"downloader": {"current_fragment": {"index": 12}}}')
blob("Downloads/Unconfirmed 812345.crdownload", 300 * K, "keep:download")
blob("Downloads/setup-2.1.AppImage.part", 400 * K, "keep:download")
add("Downloads/setup-2.1.AppImage", 0, "keep:download", lambda i: "")
u3("Downloads/wget-log", 8 * K, WGET_LOG)
ENTRIES += [("org.example.Chatterbox", "Chatterbox", "Qt;KDE;Network;IRCClient;"),
            ("org.example.Lyrebird", "Lyrebird", "Network;Chat;InstantMessaging;"),
            ("org.example.Kestrel", "Kestrel", "Office;Network;Email;"),
            ("org.example.Heronmail", "Heronmail", "GNOME;Network;Email;"),
            ("org.example.Siegecraft", "Siegecraft", "Game;StrategyGame;"),
            ("org.example.Splicer", "Splicer", "Qt;KDE;AudioVideo;AudioVideoEditing;"),
            ("org.example.Lightbox", "Lightbox", "Graphics;Photography;"),
            ("org.example.Slatepad", "Slatepad", "Office;Education;"),
            ("org.example.Seedling", "Seedling", "Network;FileTransfer;P2P;")]

# ---- layer "unseen4": chat, mail, game, tracker and journal software no test
# names, written from how Linux software of these kinds lays out its data (its
# own log formats, its state where it puts it) before any rule was tuned on it;
# measured as first written, then kept as a layer like the others ----
def u4(rel, size, form):
    add(rel, size, "junk:unseen4", form)


def u4blob(rel, size):
    blob(rel, size, "junk:unseen4")


def keep(rel, size, what, form):
    add(rel, size, "keep:" + what, form)


ELF_CORE = b"\x7fELF\x02\x01\x01\x00" + b"\x00" * 8 + b"\x04\x00\x3e\x00\x01\x00\x00\x00"
LMDB = b"\x00" * 16 + b"\xde\xc0\xef\xbe"
ELECTRON_LOG = lambda i: f"[2024-11-12 10:00:{i % 60:02d}.{i % 1000:03d}] [info]  Checking for update {i}\n"
QUASSEL_DIAG = lambda i: f"2024-11-12 10:00:{i % 60:02d} [Info ] Network libera {i}: connected\n"
SPDLOG = lambda i: f"[2024-11-12 10:00:{i % 60:02d}.{i % 1000:03d}] [net] [info] sync finished, next batch s{i}\n"
XML_CHAT = lambda i: (f"<msg from=\"{['ann', 'bob'][i % 2]}@example.org\" stamp=\"2024-11-12T10:{i % 60:02d}:01Z\" "
                      f"dir=\"{['in', 'out'][i % 2]}\">shall we take the {i % 12 + 1} o'clock ferry?</msg>\n")
PSI_HISTORY = lambda i: f"|2024-11-12T10:{i % 60:02d}:01|1|{['from', 'to'][i % 2]}|N3--|bring the map {i}|\n"
VOX_DIAG = lambda i: (f"2024-11-12 10:00:{i % 60:02d}.{i:06d}|INFO    |ClientUI      |   |Using configuration "
                      f"location {i}\n")
VOX_CHAT = lambda i: (f"<msg><time>2024-11-12 10:{i % 60:02d}:01</time><name>{NICKS[i % 3]}</name>"
                      f"<text>ready for round {i}?</text></msg>\n")
SWIFT_SYNC = lambda i: f"[10:00:{i % 60:02d}] [2c1f] [info] <background> Syncing folder INBOX ({i} changes)\n"
LARCH_DEBUG = once(lambda i: "Debug output of 'Larch' 2.26 (PID 4242)\n\n",
                   lambda i: f"IMAP 10:00:{i % 60:02d} {i}/12 mm_log tcp: imap.example.org/993 open\n")
GETMAIL = lambda i: f"2024-11-12 10:{i % 60:02d}:01 msg {i}/3 (4096 bytes) delivered to Maildir /home/me/Mail/\n"
MSMTP = lambda i: (f"Nov 12 10:{i % 60:02d}:01 host=smtp.example.org tls=on auth=on user=me from=me@example.org "
                   f"recipients=ann@example.org mailsize={1000 + i} smtpstatus=250 exitcode=EX_OK\n")
CROWN_DIAG = lambda i: f"[10:00:{i % 60:02d}][persistent.cpp:{100 + i}]: Loaded {i} provinces\n"
CROWN_EXC = once(lambda i: "Exception: EXCEPTION_ACCESS_VIOLATION\nThread: main\n",
                 lambda i: f"  {i}: crownwright3(+0x{i * 4096:x}) [0x55d0{i:08x}]\n")
KUMO_LOG = lambda i: [f"[10:00:{i % 60:02d}.870] ------- Init Kumo 2.0-{i} -------\n",
                      f"[10:00:{i % 60:02d}.871] CPU: AMD Ryzen 7 5800X3D 8-Core Processor\n",
                      f"[10:00:{i % 60:02d}.902] Loading shader cache {i}\n"][i % 3]
TESS_DIAG = lambda i: f"[2024-11-12 10:00:{i % 60:02d}] Running Tessellate 2.8 target 'monkey{i}'\n"
VANGUARD_DIAG = lambda i: f"(10:00:{i % 60:02d}) INFO:    [Backend]:    Loading Steam library {i}\n"
HS_ERR = once(lambda i: ("#\n# A fatal error has been detected by the Java Runtime Environment:\n#\n"
                         "#  SIGSEGV (0xb) at pc=0x00007f3a1c2b3d4e, pid=4242, tid=4243\n#\n"),
              lambda i: f"Stack: [0x00007f3a{i:08x},0x00007f3b{i:08x}],  sp=0x00007f3a{i:08x}\n")
STRIDE_DIAG = lambda i: f"2024-11-12 10:00:{i % 60:02d},{i % 1000:03d} - stridewise.main - INFO - Loaded activity {i}\n"
SLEEP_NOTES = lambda i: [f"2024-11-{12 + i // 2 % 9:02d} 23:{10 + i % 40:02d} in bed, read 20 min\n",
                         f"2024-11-{13 + i // 2 % 9:02d} 06:{50 - i % 40:02d} up, woke twice, rested 3/5\n"][i % 2]
PRESSURE = lambda i: f"{12 + i % 9:02d}.11.2024 07:{30 + i % 20:02d} {120 + i % 15}/{78 + i % 9} {60 + i % 8}\n"
HABITS = lambda i: f"2024-11-{12 + i % 9:02d} 21:00 read yes, stretch yes, run {'no' if i % 3 else 'yes'}\n"
TIMELOG = lambda i: [f"2024-11-{12 + i // 4 % 9:02d} 09:02: arrived**\n",
                     f"2024-11-{12 + i // 4 % 9:02d} 10:40: ops: backup review\n",
                     f"2024-11-{12 + i // 4 % 9:02d} 12:15: lunch **\n",
                     f"2024-11-{12 + i // 4 % 9:02d} 16:55: proj: meeting with Ines\n"][i % 4]
POMODORO = lambda i: f"2024-11-{12 + i % 9:02d} {9 + i % 8:02d}:00 pomodoro 25 min - writing report part {i}\n"
INKDAY_DIAG = lambda i: f"2024-11-12 10:00:{i % 60:02d},{i % 1000:03d} INFO     Loading month 2024-{1 + i % 12:02d}\n"
INKDAY_MONTH = lambda i: f"{12 + i % 18}: {{text: 'Walked to the market, bought pears. Ines called about the flat.'}}\n"
QUILLET = lambda i: f"[2024-11-{12 + i % 9:02d} 10:30:00 AM] Dentist at noon. The tooth is fine, no filling {i}.\n"
LOGLINE = lambda i: [f"2024-11-{12 + i % 9:02d} 22:15 dentist then groceries\n",
                     f"2024-11-{12 + i % 9:02d} 21:40 call with Ines about the flat\n"][i % 2]
GL_NOISE = lines(lambda i: "libEGL warning: DRI2: failed to authenticate\n",
                 lambda i: "MESA-LOADER: failed to open iris: /usr/lib/dri/iris_dri.so: cannot open shared object\n",
                 lambda i: "Fontconfig warning: ignoring UTF-8: not a valid region tag\n")
MAPFORGE_DIAG = lambda i: f"2024-11-12T10:00:{i % 60:02d}.{i % 1000:03d}Z INFO tile {i} rendered in 12 ms\n"
GPG_OUT = lines(lambda i: "gpg: encrypted with 4096-bit RSA key, ID 0x1234ABCD5678EF90, created 2024-01-01\n",
                lambda i: f"gpg: Signature made Tue 12 Nov 2024 10:00:{i % 60:02d} AM UTC\n",
                lambda i: "gpg:                using RSA key 1234ABCD5678EF901234ABCD5678EF90\n")
WIFI = lines(lambda i: "wlan0: authenticate with 00:11:22:33:44:55\n", lambda i: "wlan0: associated\n",
             lambda i: f"wlan0: CTRL-EVENT-CONNECTED - Connection to 00:11:22:33:44:55 completed [id={i}]\n")
VPN_DIAG = lambda i: f"2024-11-12 10:00:{i % 60:02d}.{i % 1000:03d} [INFO] tunnel state changed to Connected ({i})\n"

# Quorra: an Electron voice and text chat, its installed voice module kept
for n in range(12):
    u4blob(f".config/quorra/Cache/Cache_Data/f_{n:06x}", 40 * K)
for n in range(6):
    u4blob(f".config/quorra/Code Cache/js/{n:016x}_0", 16 * K)
    u4blob(f".config/quorra/GPUCache/data_{n}", 8 * K)
u4blob(".config/quorra/DawnCache/data_0", 24 * K)
u4blob(".config/quorra/Crashpad/reports/6f1d2c3e-aaaa-bbbb-cccc-1234567890ab.dmp", 200 * K)
u4(".config/quorra/logs/quorra_main.log", 40 * K, ELECTRON_LOG)
blob(".config/quorra/0.0.310/modules/quorra_voice/voice.node", 900 * K, "keep:data")
blob(".config/quorra/Local Storage/leveldb/000005.ldb", 60 * K, "keep:data")
keep(".config/quorra/settings.json", 1 * K, "data", lambda i: '{"SKIP_HOST_UPDATE": true}\n')
# Moorhen: an XMPP client keeping its history as XML message lines, a month a file, and its debug log
for month in ("2024-10", "2024-11"):
    keep(f".local/share/moorhen/logs/{month}.xml", 24 * K, "conversation", XML_CHAT)
u4(".local/share/moorhen/moorhen.log", 12 * K, SPDLOG)
# Psalter: an XMPP client with one history file per contact
for c in NICKS:
    keep(f".local/share/psalter/profiles/default/history/{c}_at_example.org.history", 10 * K, "conversation",
         PSI_HISTORY)
# Quayside: an IRC core, its database and its log
keep(".config/quayside/quayside-storage.sqlite", 500 * K, "conversation", head(SQLITE))
u4(".config/quayside/quaysidecore.log", 30 * K, QUASSEL_DIAG)
# Fernweh: a Matrix client, its media cache, its log and its LMDB store
for n in range(10):
    u4blob(f".cache/fernweh/media_cache/{n:064x}", 60 * K)
u4(".cache/fernweh/fernweh.log", 20 * K, SPDLOG)
keep(".local/share/fernweh/fernweh/9f8e7d6c5b4a/data.mdb", 800 * K, "conversation", head(LMDB))
blob(".local/share/fernweh/fernweh/9f8e7d6c5b4a/lock.mdb", 8 * K, "keep:conversation")
# Voxcall: a voice chat client, its chat transcripts, settings database, caches and logs
keep(".voxcall/chats/c2VydmVyLmV4YW1wbGUub3Jn/channel_1.txt", 20 * K, "conversation", VOX_CHAT)
keep(".voxcall/settings.db", 120 * K, "data", head(SQLITE))
u4(".voxcall/logs/voxcall_2024-11-12__10_00_01.123456_1.log", 40 * K, VOX_DIAG)
u4(".voxcall/logs/voxcall_2024-11-11__09_00_01.654321_1.log", 40 * K, VOX_DIAG)
for n in range(6):
    u4blob(f".voxcall/cache/c2VydmVyLmV4YW1wbGUub3Jn/icons/icon_{1000 + n}", 12 * K)
# Swiftpost: an Electron mail client, mail in SQLite, attachments, compiled styles, its sync log
keep(".config/Swiftpost/edgehill.db", 900 * K, "mail", head(SQLITE))
blob(".config/Swiftpost/files/ab/cd/abcd1234ef/invoice-2024-11.pdf", 90 * K, "keep:document")
for n in range(8):
    u4blob(f".config/Swiftpost/Cache/Cache_Data/f_{n:06x}", 30 * K)
    u4blob(f".config/Swiftpost/compile-cache/less/{n:040x}.css", 10 * K)
u4(".config/Swiftpost/mailsync-1-stderr.log", 50 * K, SWIFT_SYNC)
# Skylark: a GTK mail client, mail in SQLite, attachments, a WebKit network cache
keep(".local/share/skylark/me@example.org/skylark.db", 700 * K, "mail", head(SQLITE))
blob(".local/share/skylark/me@example.org/attachments/3/receipt.pdf", 40 * K, "keep:document")
for n in range(8):
    u4blob(f".cache/skylark/WebKitCache/Version 16/Records/{n:040X}/Resource/{n + 100:040X}", 24 * K)
u4blob(".cache/skylark/WebKitCache/Version 16/salt", 1 * K)
# Larch: a terminal mail reader's debug dumps in the home; getmail's state and log; msmtp's log
u4(".larch-debug1", 30 * K, LARCH_DEBUG)
u4(".larch-debug2", 30 * K, LARCH_DEBUG)
blob(".getmail/oldmail-imap.example.org-993-me-INBOX", 4 * K, "keep:data")
u4(".getmail/log", 16 * K, GETMAIL)
u4(".msmtp.log", 12 * K, MSMTP)
# Crownwright III: a grand strategy game, its logs, crash folders, saves and settings
cw = ".local/share/Crownhouse Interactive/Crownwright III"
for name in ("error.log", "game.log", "system.log"):
    u4(f"{cw}/logs/{name}", 30 * K, CROWN_DIAG)
u4blob(f"{cw}/crashes/crownwright3_20241112_100001/minidump.dmp", 300 * K)
u4(f"{cw}/crashes/crownwright3_20241112_100001/exception.txt", 8 * K, CROWN_EXC)
blob(f"{cw}/save games/autosave.cw3", 500 * K, "keep:save")
blob(f"{cw}/save games/Aragon 1444.cw3", 500 * K, "keep:save")
keep(f"{cw}/settings.txt", 2 * K, "data", lambda i: f"language=\"l_english\"\nautosave=\"MONTHLY\"\n# {i}\n")
# Alpha Tactics: a ported game in a virtual file system, saves, preferences and a pipeline cache
at = ".local/share/ferrous-interactive/Alpha Tactics"
blob(f"{at}/VFS/User/AppData/Roaming/Alpha/Saves/slot0.sav", 200 * K, "keep:save")
keep(f"{at}/preferences", 4 * K, "data", lambda i: f"<registry><key name=\"Setting{i}\" value=\"1\"/></registry>\n")
u4blob(f"{at}/VFS/Local/shadercache/vulkan/pipeline_cache.bin", 600 * K)
# Tidewalker: a game keeping its profile and progress beside its shader cache in ~/.cache
for n in range(8):
    u4blob(f".cache/tidewalker/shader_cache/{n:016x}.spv", 40 * K)
u4blob(".cache/tidewalker/pipeline.cache", 300 * K)
keep(".cache/tidewalker/settings.cfg", 2 * K, "data", lambda i: f"[display]\nwidth=1920\nvsync={i % 2}\n")
keep(".cache/tidewalker/profile_1.json", 4 * K, "save", lambda i: f'{{"name":"me","level":{i},"gold":1200}}\n')
blob(".cache/tidewalker/progress.bin", 64 * K, "keep:save")
# Kumo: a console emulator, transferable shader caches, its own log, a game's saves, a core dump
u4blob(".local/share/kumo/shaderCache/transferable/0005000010145d00_shaders.bin", 400 * K)
u4blob(".local/share/kumo/shaderCache/precompiled/0005000010145d00_vkpipeline.bin", 300 * K)
u4(".local/share/kumo/log.txt", 30 * K, KUMO_LOG)
blob(".local/share/kumo/mlc01/usr/save/00050000/10145d00/user/80000001/game_data.sav", 120 * K, "keep:save")
add(".local/share/kumo/core", 900 * K, "junk:unseen4", head(ELF_CORE))
# Tessellate: an adventure interpreter, its log in the state folder and numbered saves
u4(".local/state/tessellate/logs/tessellate.log", 20 * K, TESS_DIAG)
blob(".local/share/tessellate/saves/monkey.s00", 40 * K, "keep:save")
blob(".local/share/tessellate/saves/monkey.s01", 40 * K, "keep:save")
# Hearthrun: a game manager, its banners, cover art and installer downloads; its database and runners
for n in range(6):
    u4blob(f".cache/hearthrun/coverart/game-{n}.jpg", 50 * K)
    u4blob(f".cache/hearthrun/banners/game-{n}.jpg", 30 * K)
u4blob(".cache/hearthrun/installer/dustrider/setup_dustrider_1.2.exe", 900 * K)
keep(".local/share/hearthrun/pga.db", 200 * K, "data", head(SQLITE))
blob(".local/share/hearthrun/runners/wine/wine-9.0/bin/wine", 300 * K, "keep:data")
u4blob("Games/dustrider/drive_c/users/me/Temp/~nsu1.tmp/Au_.exe", 100 * K)
blob("Games/dustrider/drive_c/users/me/Documents/My Games/Dustrider/save1.sav", 80 * K, "keep:save")
# Vanguard: an Electron launcher, its logs, store caches, game settings and installed tools
u4(".config/vanguard/logs/vanguard-2024-11-12T10-00-01.log", 40 * K, VANGUARD_DIAG)
u4(".config/vanguard/store_cache/gog_library.json", 200 * K, lambda i: f'{{"games":[{{"id":{i}}}]}}\n')
keep(".config/vanguard/GamesConfig/1207658924.json", 2 * K, "data", lambda i: f'{{"wineVersion":"{i}"}}\n')
blob(".config/vanguard/tools/wine/wine-ge-8-26/bin/wine64", 400 * K, "keep:data")
for n in range(5):
    u4blob(f".config/vanguard/Cache/Cache_Data/f_{n:06x}", 30 * K)
    u4blob(f".config/vanguard/GPUCache/data_{n}", 8 * K)
# A Java game's fatal error file where it was started, and a core dump in its folder
u4("hs_err_pid4242.log", 60 * K, HS_ERR)
add(".blockbuild/core.31337", 700 * K, "junk:unseen4", head(ELF_CORE))
blob(".blockbuild/saves/Meadow/level.dat", 30 * K, "keep:save")
# Stridewise: a training tracker, its log, its database, recorded tracks and a temporary folder
u4(".stridewise/stridewise.log", 30 * K, STRIDE_DIAG)
keep(".stridewise/stridewise.ddbb", 300 * K, "data", head(SQLITE))
blob(".stridewise/gpx/2024-11-12-0630.gpx", 60 * K, "keep:document")
u4blob(".stridewise/tmp/garmin-import-4242.fit", 40 * K)
# Trackers that write a person's own timed lines: sleep, blood pressure, habits, time, pomodoros
keep(".local/share/nightjar/sleep.log", 6 * K, "document", SLEEP_NOTES)
keep(".local/share/pulsebook/readings.log", 4 * K, "document", PRESSURE)
keep(".local/share/habitual/habits.log", 4 * K, "document", HABITS)
keep(".local/share/tickbook/timelog.txt", 8 * K, "document", TIMELOG)
keep(".local/share/tickbook/tasks.txt", 1 * K, "document", lambda i: f"ops: backup review\nproj: flat {i}\n")
keep(".config/watsonish/frames", 20 * K, "data", lambda i: f'[[1731405600, 1731409200, "proj{i}", "abc", []]]\n')
keep(".local/share/tomatoclock/history.log", 6 * K, "document", POMODORO)
# Journals: a diary app's months and its log, a journal of timed entries, a line a day
u4(".inkday/inkday.log", 20 * K, INKDAY_DIAG)
keep(".inkday/data/2024-11.txt", 12 * K, "document", INKDAY_MONTH)
keep(".inkday/configuration.cfg", 1 * K, "data", lambda i: f"userDir=/home/me/.inkday/data\nlastEdit={i}\n")
keep(".local/share/quillet/journal.txt", 10 * K, "document", QUILLET)
keep(".local/share/quillet/work.log", 8 * K, "document", QUILLET)
keep(".local/share/logline/entries.log", 6 * K, "document", LOGLINE)
# Program output: a map app's standard error beside its log; a sync tool's gpg output; a link watcher
u4(".local/state/mapforge/stderr.log", 4 * K, GL_NOISE)
u4(".local/state/mapforge/mapforge.log", 60 * K, MAPFORGE_DIAG)
u4(".local/share/passsync/output.log", 6 * K, GPG_OUT)
u4(".local/state/netwatch/netwatch.log", 10 * K, WIFI)
u4(".local/share/vpnbridge/daemon.log.prev", 30 * K, VPN_DIAG)
u4(".local/share/vpnbridge/daemon.log", 30 * K, VPN_DIAG)
# Downloads: two still running (lftp's and axel's state files beside them), a finished installer
blob("Downloads/kernel-tools_6.1_amd64.deb", 500 * K, "keep:download")
keep("Downloads/kernel-tools_6.1_amd64.deb.lftp-pget-status", 1 * K, "download",
     lambda i: "size=9000000\n0.pos=4096\n0.limit=3000000\n1.pos=3000000\n1.limit=6000000\n")
blob("Downloads/Editor-3.1-x86_64.AppImage", 600 * K, "keep:download")
blob("Downloads/Editor-3.1-x86_64.AppImage.st", 1 * K, "keep:download")
u4blob("Downloads/gamehub_latest_amd64.deb", 800 * K)
ENTRIES += [("org.example.Quorra", "Quorra", "Network;InstantMessaging;"),
            ("org.example.Moorhen", "Moorhen", "Network;Chat;InstantMessaging;"),
            ("org.example.Quayside", "Quayside", "Network;Chat;IRCClient;"),
            ("org.example.Fernweh", "Fernweh", "Network;Chat;"),
            ("org.example.Voxcall", "Voxcall", "Network;Telephony;"),
            ("org.example.Swiftpost", "Swiftpost", "Network;Email;"),
            ("org.example.Skylark", "Skylark", "GNOME;Network;Email;"),
            ("org.example.Kumo", "Kumo", "Game;Emulator;"),
            ("org.example.Stridewise", "Stridewise", "Utility;Sports;"),
            ("org.example.Tickbook", "Tickbook", "Office;ProjectManagement;")]

# What a link or a mount shows is labelled where it shows, as the kept files it is.
for link, target in links + mounts:
    for rel, size, label, text in list(files):
        if rel.startswith(target + "/"):
            files.append((link + rel[len(target):], size, label, "shown"))


def write(home):
    for rel, size, label, text in files:
        if text == "shown":
            continue
        path = os.path.join(home, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if text is None:
            data = rnd.randbytes(size)
        elif isinstance(text, bytes):
            data = text + rnd.randbytes(size - len(text))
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
                              ("org.example.Brushwork", "Brushwork", "Graphics;2DGraphics;")] + ENTRIES:
        with open(os.path.join(apps, ident + ".desktop"), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName={name}\nExec={name.lower()}\nCategories={cats}\n")
    for link, target in links:
        os.makedirs(os.path.dirname(os.path.join(home, link)), exist_ok=True)
        os.symlink(os.path.relpath(os.path.join(home, target), os.path.dirname(os.path.join(home, link))),
                   os.path.join(home, link))
    for _, target in mounts:
        os.makedirs(os.path.join(home, target), exist_ok=True)


def scan_command(build, home):
    """The scan, run with every mount of the home made in a mount namespace of its
    own (as root, or as a user mapped to root); without one, the mount cases are
    left out and said so."""
    bench = [os.path.join(build, "bench/junk_scan_bench"), "--list"]
    if not mounts:
        return bench
    binds = " && ".join(f"mount --bind '{os.path.join(home, s)}' '{os.path.join(home, t)}'" for s, t in mounts)
    for unshare in (["unshare", "-m", "--propagation", "private"], ["unshare", "-rm", "--propagation", "private"]):
        try:
            if subprocess.run(unshare + ["sh", "-c", "mount -t tmpfs none /mnt 2>/dev/null || mount --bind / /mnt"],
                              capture_output=True).returncode == 0:
                return unshare + ["sh", "-c", binds + ' && exec "$0" "$@"'] + bench
        except OSError:
            pass
    print("  (no mount namespace here: the mount cases are left out)")
    for _, target in mounts:
        files[:] = [f for f in files if not f[0].startswith(target + "/")]
    return bench


def main():
    build = sys.argv[1]
    home = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="vantoro-recall-")
    if os.path.exists(home) and len(sys.argv) > 2:
        shutil.rmtree(home)
    os.makedirs(home, exist_ok=True)
    write(home)
    env = {k: v for k, v in os.environ.items() if not k.startswith("XDG_")}
    env["HOME"] = home
    out = subprocess.run(scan_command(build, home), env=env, check=True, capture_output=True, text=True).stdout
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
            found, ticked, total = layers.get(what, (0, 0, 0))
            layers[what] = (found + (size if hit else 0), ticked + (size if hit and hit[1] else 0), total + size)
            if not hit:
                misses.append((what, rel))
            elif not hit[1]:
                misses.append((what, rel + "  (listed unticked)"))
        elif hit:
            kept_hits.append((what, rel, hit[0], "ticked" if hit[1] else "unticked"))
    all_found = sum(f for f, _, _ in layers.values())
    all_ticked = sum(t for _, t, _ in layers.values())
    all_total = sum(t for _, _, t in layers.values())
    for what, (found, ticked, total) in sorted(layers.items()):
        print(f"  layer {what:8} {found / total * 100:6.1f}% of {total} junk bytes found,"
              f" {ticked / total * 100:6.1f}% ticked")
    print(f"  all layers     {all_found / all_total * 100:6.1f}% of {all_total} junk bytes found,"
          f" {all_ticked / all_total * 100:6.1f}% ticked")
    ticked_kept = [k for k in kept_hits if k[3] == "ticked"]
    print(f"  kept files listed: {len(kept_hits)}, of them ticked: {len(ticked_kept)}")
    for k in kept_hits:
        print("    " + "  ".join(k))
    if os.environ.get("MISSES"):
        print(f"  junk files not found or not ticked: {len(misses)}")
        for m in misses:
            print("    " + "  ".join(m))
    if len(sys.argv) <= 2:
        shutil.rmtree(home)


main()
