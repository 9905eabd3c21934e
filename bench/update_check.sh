#!/usr/bin/env bash
# An update check of 250 generated apps (50 from the store, 150 with feeds
# spread over 127.0.0.2 to 127.0.0.21: 200 to ask; and 50 with neither) against the HTTPS
# test server answering after 200 ms, side by side in one hyperfine run with
# curl fetching the same URLs: one `curl --parallel --parallel-max 6` per
# host, all hosts at once. Prints our time over curl's (goal: at most 1.3),
# the connections per host the server counted for one check of ours (goal:
# at most 6 open at once), and our peak descriptors and memory.
# Usage: bench/update_check.sh [build-dir]   (needs vantoro_update_check built there)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${1:-${BUILD_DIR:-build}}
BIN="$BUILD_DIR/tests/vantoro_update_check"
[ -x "$BIN" ] || { echo "build vantoro_update_check first (cmake --build $BUILD_DIR --target vantoro_update_check)"; exit 1; }
WORK=$(mktemp -d /tmp/vantoro-update-bench-XXXXXX)
SERVER_PID=""
cleanup() { [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null; wait 2>/dev/null; rm -rf "$WORK"; }
trap cleanup EXIT

HOSTS=127.0.0.1
for i in $(seq 2 21); do HOSTS="$HOSTS,127.0.0.$i"; done
mkdir -p "$WORK/www"
python3 tests/tools/https_server.py --dir "$WORK" --hosts "$HOSTS" --latency-ms 200 > "$WORK/port" &
SERVER_PID=$!
for _ in $(seq 100); do grep -q PORT "$WORK/port" 2>/dev/null && break; sleep 0.1; done
PORT=$(cut -d' ' -f2 "$WORK/port")
CA="$WORK/cert.pem"

# The apps, their feeds and lookups, and one curl config per host with the same URLs.
python3 - "$WORK" "$PORT" <<'PY'
import os, sys, plistlib
work, port = sys.argv[1], int(sys.argv[2])
apps, www = os.path.join(work, "apps"), os.path.join(work, "www")
os.makedirs(os.path.join(www, "feeds"))
os.makedirs(os.path.join(www, "lookup"))
urls = {}
def bundle(name, info, receipt=False):
    c = os.path.join(apps, name + ".app", "Contents")
    os.makedirs(c)
    with open(os.path.join(c, "Info.plist"), "wb") as f:
        plistlib.dump(info, f)
    if receipt:
        os.makedirs(os.path.join(c, "_MASReceipt"))
        open(os.path.join(c, "_MASReceipt", "receipt"), "w").close()
feed = """<?xml version="1.0"?><rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle"><channel>
<item><enclosure url="https://downloads.example.com/App{i}-{v}.zip" sparkle:version="{v}" length="1000"/></item>
</channel></rss>"""
for i in range(50):
    bid = "org.example.store%d" % i
    bundle("Store %d" % i, {"CFBundleIdentifier": bid, "CFBundleShortVersionString": "1.0"}, True)
    with open(os.path.join(www, "lookup", bid + ".json"), "w") as f:
        f.write('{"resultCount":1,"results":[{"trackId":%d,"version":"%s"}]}' % (1000 + i, "1.1" if i % 2 else "1.0"))
    urls.setdefault("127.0.0.1", []).append(
        "https://127.0.0.1:%d/lookup?bundleId=%s&entity=macSoftware&country=US" % (port, bid))
for i in range(150):
    host = "127.0.0.%d" % (2 + i % 20)
    url = "https://%s:%d/feeds/app%d.xml" % (host, port, i)
    bundle("Feed %d" % i, {"CFBundleIdentifier": "org.example.feed%d" % i, "CFBundleShortVersionString": "1.0",
                           "SUFeedURL": url})
    with open(os.path.join(www, "feeds", "app%d.xml" % i), "w") as f:
        f.write(feed.format(i=i, v="1.1" if i % 3 == 0 else "1.0"))
    urls.setdefault(host, []).append(url)
for i in range(50):
    bundle("Plain %d" % i, {"CFBundleIdentifier": "org.example.plain%d" % i, "CFBundleShortVersionString": "1.0"})
with open(os.path.join(work, "curl-all.sh"), "w") as script:
    for host, list_ in sorted(urls.items()):
        cfg = os.path.join(work, "curl-%s.cfg" % host)
        with open(cfg, "w") as f:
            for u in list_:
                f.write('url = "%s"\noutput = "/dev/null"\n' % u)
        script.write("curl --parallel --parallel-max 6 --silent --show-error --fail --cacert '%s/cert.pem' -K '%s' &\n"
                     % (work, cfg))
    script.write("wait\n")
PY
echo "apps: $(find "$WORK/apps" -maxdepth 1 -name '*.app' | wc -l), hosts: $(ls "$WORK"/curl-*.cfg | wc -l)"

export LC_ALL=C  # the lookups ask for country=US, as curl's URLs do
OURS="'$BIN' --root '$WORK/apps' --ca '$CA' --store 'https://127.0.0.1:$PORT' --no-brew --os 'Debian GNU/Linux 12 (bookworm)'"

# One check of ours on its own: what it found, the server's connection counts, descriptors, memory.
curl -s --cacert "$CA" "https://127.0.0.1:$PORT/stats?reset=1" > /dev/null
eval "$OURS --stats" > "$WORK/result.json" 2> "$WORK/stats.txt"
curl -s --cacert "$CA" "https://127.0.0.1:$PORT/stats?reset=1" > "$WORK/server.json"
python3 - "$WORK/result.json" "$WORK/server.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
print("found: %d updates, %d up to date, %d can't check, %d failed"
      % tuple(len(r[k]) for k in ("updates", "upToDate", "cantCheck", "failed")))
s = json.load(open(sys.argv[2]))
hosts = sorted((h for h in s if s[h]["connections"]), key=lambda h: int(h.split(".")[-1]))
# The two stats requests around the check are connections to 127.0.0.1 too.
conns = [s[h]["connections"] - 2 * (h == "127.0.0.1") for h in hosts]
peaks = [s[h]["peak"] for h in hosts]
print("connections per host: %d to %d made, at most %d open at once (goal: at most 6); store host %d"
      % (min(conns), max(conns), max(peaks), conns[0]))
PY
sed 's/^/ours: /' "$WORK/stats.txt"

JSON="$WORK/hyperfine.json"
hyperfine --warmup 1 --runs 10 --export-json "$JSON" \
  -n "update check" "$OURS > /dev/null" \
  -n "curl --parallel per host" "bash '$WORK/curl-all.sh'"
python3 - "$JSON" <<'PY'
import json, sys
r = {x["command"]: x["mean"] for x in json.load(open(sys.argv[1]))["results"]}
ratio = r["update check"] / r["curl --parallel per host"]
print(f"update check / curl = {ratio:.2f} (goal: at most 1.3)")
PY
