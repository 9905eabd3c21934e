#!/usr/bin/env bash
# The Startup tool at size: one scan (`vantoro_startup_scan`, built with the
# tests) of 500 generated launchd property lists (200 in the home's
# LaunchAgents, 150 in /Library/LaunchAgents, 150 in /Library/LaunchDaemons,
# XML and binary) and a dump of 100 login items, with a launchctl stand-in
# that prints outputs naming every label; then the page drawn with 500 jobs
# and 100 login items (`vantoro-startup-page`, offscreen). No Linux tool
# does this job, so nothing is compared: the figures stand alone. Goals: a
# page draw within one 16 ms frame of main-thread time.
# Usage: bench/startup_scan.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
bash bench/prepare.sh "$BUILD_DIR"
SCAN="$BUILD_DIR/tests/vantoro_startup_scan"
PAGE="$BUILD_DIR/bench/vantoro-startup-page"
[ -x "$SCAN" ] || { echo "build vantoro_startup_scan first (cmake --build $BUILD_DIR --target vantoro_startup_scan)"; exit 1; }
WORK=$(mktemp -d /tmp/vantoro-startup-bench-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

python3 - "$WORK" <<'PY'
import os, sys, plistlib
work = sys.argv[1]
home, root, out = (os.path.join(work, d) for d in ("home", "root", "out"))
folders = [(os.path.join(home, "Library/LaunchAgents"), 200), (os.path.join(root, "Library/LaunchAgents"), 150),
           (os.path.join(root, "Library/LaunchDaemons"), 150)]
os.makedirs(out)
labels, n = [], 0
for folder, count in folders:
    os.makedirs(folder)
    for i in range(count):
        label = "org.example.job%d" % n
        labels.append(label)
        if n % 3 == 0:
            job = {"Label": label, "ProgramArguments": ["/Applications/App %d.app/Contents/MacOS/agent" % n, "-x"]}
        elif n % 3 == 1:
            job = {"Label": label, "Program": "/usr/local/libexec/job%d" % n, "RunAtLoad": True}
        else:
            job = {"Label": label, "ProgramArguments": ["job%d" % n], "KeepAlive": {"SuccessfulExit": False}}
        with open(os.path.join(folder, label + ".plist"), "wb") as f:
            plistlib.dump(job, f, fmt=plistlib.FMT_BINARY if n % 2 else plistlib.FMT_XML)
        n += 1
with open(os.path.join(out, "print-disabled"), "w") as f:
    f.write("disabled services = {\n" + "".join('\t"%s" => %s\n' % (l, "disabled" if i % 4 == 0 else "enabled")
                                             for i, l in enumerate(labels)) + "}\n")
with open(os.path.join(out, "list"), "w") as f:
    f.write("PID\tStatus\tLabel\n" + "".join("%s\t0\t%s\n" % (1000 + i if i % 2 else "-", l) for i, l in enumerate(labels)))
with open(os.path.join(out, "print-system"), "w") as f:
    f.write("system = {\n\tservices = {\n" + "".join("\t\t%8d %6d \t%s\n" % (2000 + i if i % 2 else 0, 0, l)
                                                    for i, l in enumerate(labels)) + "\t}\n}\n")
with open(os.path.join(work, "dump.txt"), "w") as f:
    f.write("========================\n Records for UID 501 : X\n========================\n\n Items:\n\n")
    for i in range(100):
        kind = "app (0x2)" if i % 4 == 0 else "login item (0x4)"
        f.write(" #%d:\n                 Name: App %d\n                 Type: %s\n" % (i + 1, i, kind))
        f.write("          Disposition: [enabled, allowed, visible, notified] (0xb)\n")
        f.write("           Identifier: %d.org.example.login%d\n" % (2 if i % 4 == 0 else 4, i))
        f.write("                  URL: file:///Applications/App%%20%d.app/\n" % i)
        f.write("    Bundle Identifier: org.example.login%d\n\n" % i)
    for i, l in enumerate(labels[:200]):
        f.write(" #%d:\n                 Name: Job %d\n                 Type: legacy agent (0x10008)\n" % (101 + i, i))
        f.write("           Identifier: 8.%s\n                  URL: file://%s/Library/LaunchAgents/%s.plist\n\n"
                % (l, home, l))
with open(os.path.join(work, "launchctl"), "w") as f:
    f.write('#!/bin/sh\nd=%s\ncase "$*" in\n  "print-disabled "*) cat "$d/print-disabled" ;;\n'
            '  list) cat "$d/list" ;;\n  "print system") cat "$d/print-system" ;;\nesac\n' % out)
os.chmod(os.path.join(work, "launchctl"), 0o755)
PY

ARGS=(--home "$WORK/home" --root "$WORK/root" --launchctl "$WORK/launchctl" --systemctl "$WORK/none" --uid 501
      --dump "$WORK/dump.txt")
items=$("$SCAN" "${ARGS[@]}" | python3 -c 'import json,sys; d=json.load(sys.stdin); print(len(d["items"]), len(d["login"]))')
echo "== scan: $items (jobs, login items) from 500 property lists and 100 login records"
[ "$items" = "500 100" ] || { echo "expected 500 jobs and 100 login items"; exit 1; }
hyperfine --warmup 3 --runs 30 -N "$SCAN ${ARGS[*]}" --export-json "$WORK/scan.json" >/dev/null
python3 - "$WORK/scan.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"][0]
print("whole program (start, dump parsed, four launchctl runs, scan, JSON): median %.1f ms, mean %.1f +- %.1f ms"
      % (r["median"] * 1e3, r["mean"] * 1e3, r["stddev"] * 1e3))
PY
"$SCAN" "${ARGS[@]}" --repeat 21 2>&1 >/dev/null | awk '{print $2}' | sort -n |
  awk '{a[NR]=$1} END {printf "the scan alone, in process: median %.1f ms of %d\n", a[int((NR+1)/2)], NR}'

if [ -x "$PAGE" ]; then
  echo "== page: 500 jobs and 100 login items, offscreen"
  mkdir -p "$WORK/page/bin"
  for i in $(seq 0 3 500); do : > "$WORK/page/bin/job$i"; done
  "$PAGE" "$WORK/page" 500 100 21 2>/dev/null
else
  echo "(no $PAGE: build with the UI for the page's figures)"
fi
