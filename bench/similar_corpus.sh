#!/usr/bin/env bash
# Makes the labelled corpus of bench/similar.sh: real photographs of Debian's
# packages, each followed by its copies of 26 kinds.
#   bench/similar_corpus.sh SET FOLDER     SET: tune, held, scenes, scenes-held, fresh, opencv, puzzles, monuments,
#                                          panoramas, jpegs, night, small, horizons, horizons-marked, album,
#                                          album-marked, tracks, tracks-marked or horizon-copies
#
# tune: 39 photographs of plasma-workspace-wallpapers, mate-backgrounds and
# lomiri-wallpapers (installed when missing); each gives two photos, its left
# and its right 60 % (overlapping crops of one photo, look-alikes of one
# palette). held: the 24 photographs of kphotoalbum's demo album (taken from
# the package without installing it), whole; among them several shots of one
# scene. The held set is for checking, never for tuning. scenes: scratch's
# 61 backgrounds and the wallpapers of plasma-workspace-wallpapers,
# mate-backgrounds and lomiri-wallpapers, whole; scenes-held, for checking:
# kphotoalbum's demo photos and the wallpapers of ukui-wallpapers and
# lomiri-wallpapers (both taken from the packages without installing them).
# fresh, for checking on photos no one tuned on: scikit-image's sample photos.
# opencv, another such set: OpenCV's sample photos, with shots of one scene.
# puzzles, a third: palapeli's puzzle photographs and scikit-learn's samples.
# monuments, a fourth: gcompris-qt's photographs of monuments and of animals
# (read out of its Qt resource files) and lxqt-themes' photographic wallpapers.
# panoramas, a fifth: neighbouring sections of Stellarium's photographed horizons.
# night: kphotoalbum's demo photos made night photos (darkened, or made dull),
# each with its copies, a notice across the centre among them.
# horizon-copies: every fifth tile of horizons with its copies, for tuning.
# small: kphotoalbum's demo photos and their copies shrunk to 1,040 pixels at
# most (about 0.8 megapixels), as a web album or a messenger keeps them.
# Every source is turned upright, stripped and shrunk to 3000 pixels at most.
#
# Sets of different photos only, no copies, all in folder 1 (for
# similar_score.py apart: every pair is two different photos):
# horizons: tiles of Stellarium's photographed horizons (fields, a snowy ridge,
# the open sea, Mars and the Moon), each 3:2 and as far from the others as a
# tile's width, their transparent sky filled with one pale blue, enlarged to
# 900 x 600: hundreds of wide flat horizons under one pale sky.
# album: the photographs of gcompris-qt-data's activities (tools on white,
# fish under water, monuments under a blue sky, farm and wild animals).
# tracks: tiles of the painted and photographed backgrounds of torcs-data's
# race tracks (hills, mountains by day and by night, a snowy ridge, plains,
# a valley, cloudy skies), each picture once however many tracks share it,
# 3:2 and enlarged to 900 x 600: hundreds of wide horizons again, but none
# that the print was tuned on.
# horizons-marked, album-marked, tracks-marked: the same, each under one
# watermark ("SAMPLE ©", half-white, across the centre).
#
# The copies of photo X (named X_KIND.EXT):
#   half, upscale    50 % and 150 % of its size
#   q40, png, heic   JPEG quality 40, PNG, HEIC quality 50 with a thumbnail of 320 pixels
#   contrast, saturation, bright, dark
#                    contrast +15 %, saturation -20 %, brightness +8 % and -8 %
#   sharpen, noise, blur
#   mark, text       a half-white rectangle near a corner; a caption
#   centremark       a semi-transparent white notice across the centre
#   gray, sepia      grayscale; sepia-toned
#   letterbox, frame black bars above and below (5 % of the height each);
#                    a white frame of 4 % of the short side all round
#   mat              a dark line of 1 % and a white mat of 4 % of the short side
#   exif             the pixels turned, with an EXIF orientation that turns them back
#   crop8, crop10    8 % and 10 % off every side's length, centred (92 % and 90 % kept)
#   side5, side10    5 % and 10 % off one side (each photo its own sides)
#   turn2, turn3     turned 2 and 3 degrees (alternately either way), cropped to
#                    the largest rectangle of the same shape inside
# A scan compares a photo with the twelve that follow it in creation order,
# so the photos are written in three folders, 1, 2 and 3, each photo followed by
# at most eleven of its copies and then the next photo.
set -euo pipefail
MAXSIDE=${MAXSIDE:-3000} # the longest side of a source, in pixels
SET=$1
OUT=$2
KINDS1=(half q40 png heic contrast saturation sharpen mark exif crop8 side5)
KINDS2=(upscale bright dark noise blur text crop10 side10 turn2 turn3)
KINDS3=(gray sepia letterbox frame mat centremark)

# Unpacks the packages named into $DEB/root, without installing them.
unpack() {
  DEB=$(mktemp -d /tmp/vantoro-similar-deb-XXXXXX)
  chmod 755 "$DEB" # apt downloads as its own user
  trap 'rm -rf "$DEB"' EXIT
  (cd "$DEB" && apt-get download "$@" >/dev/null) || { echo "could not download $*"; exit 1; }
  for p in "$@"; do dpkg-deb -x "$DEB/${p}"_*.deb "$DEB/root"; done
}

# jpegs: no pictures of its own. Every JPEG of tune, held and scenes (made
# first beside it when missing) of at most 1,200 pixels on the long side, in
# the same folder and order, each set's photos numbered on from the last
# set's: JPEGs only, small photos many of them, as a phone's or a web
# album's folder holds.
if [ "$SET" = jpegs ]; then
  BASE=$(dirname "$OUT")
  rm -rf "$OUT"
  mkdir -p "$OUT"/{1,2,3}
  offset=0
  for s in tune held scenes; do
    [ -f "$BASE/$s/.complete" ] || bash "$0" "$s" "$BASE/$s"
    last=0
    for part in 1 2 3; do
      # In creation order: a copy's time is when the set was written.
      while read -r f; do
        size=$(file -b "$f" | grep -oE ', [0-9]+x[0-9]+,' | tr -dc '0-9x')
        w=${size%x*} h=${size#*x}
        [ -n "$size" ] && [ "$w" -le 1200 ] && [ "$h" -le 1200 ] || continue
        name=$(basename "$f")
        digits=$(echo "$name" | sed -E 's/^p([0-9]+).*/\1/')
        number=$((10#$digits))
        ((number > last)) && last=$number
        cp "$f" "$OUT/$part/$(printf 'p%03d' $((offset + number)))${name#p"$digits"}"
      done < <(find "$BASE/$s/$part" -maxdepth 1 -name '*.jpg' -printf '%T@ %p\n' | sort -n | cut -d' ' -f2-)
    done
    offset=$((offset + last))
  done
  touch "$OUT/.complete"
  exit 0
fi

# Extracts the pictures (.webp) of Qt resource files RCC... into OUT:
# a tree of 22-byte entries, each naming a folder's children or a file's
# data (its size first; zlib-packed behind its size when flagged).
rcc_extract() {
  python3 - "$@" <<'PY'
import os, struct, sys, zlib
def extract(path, out):
    b = open(path, "rb").read()
    assert b[:4] == b"qres"
    tree, data, names = struct.unpack(">III", b[8:20])
    def name(off):
        n = struct.unpack(">H", b[names + off:names + off + 2])[0]
        return b[names + off + 6:names + off + 6 + 2 * n].decode("utf-16-be")
    def walk(i, prefix):
        e = tree + i * 22
        off, flags = struct.unpack(">IH", b[e:e + 6])
        path = prefix + "/" + name(off) if i else prefix
        if flags & 2:
            count, first = struct.unpack(">II", b[e + 6:e + 14])
            for c in range(count):
                walk(first + c, path)
        elif not flags & 4:
            at = data + struct.unpack(">I", b[e + 10:e + 14])[0]
            d = b[at + 4:at + 4 + struct.unpack(">I", b[at:at + 4])[0]]
            if flags & 1:
                d = zlib.decompress(d[4:])
            if path.endswith(".webp"):
                os.makedirs(out, exist_ok=True)
                open(os.path.join(out, path.strip("/").replace("/", "_")), "wb").write(d)
    walk(0, "")
for f in sys.argv[2:]:
    extract(f, sys.argv[1])
PY
}

# Sets of different photos only (see above).
case "$SET" in
  horizons | horizons-marked | album | album-marked | tracks | tracks-marked)
    rm -rf "$OUT"
    mkdir -p "$OUT"/{1,2,3}
    PICS=$(mktemp -d /tmp/vantoro-similar-pics-XXXXXX)
    if [ "${SET%-marked}" = horizons ]; then
      unpack stellarium-data
      L=$DEB/root/usr/share/stellarium/landscapes
      strip() { # NAME PICTURE...: the sections side by side, the sky pale blue
        local name=$1
        shift
        convert "$@" +append -background '#a4bfdc' -alpha remove -alpha off "$DEB/$name.png"
      }
      strip garching "$L"/garching/garching-gl[1-4].png
      strip hurricane "$L"/hurricane/hurricane[1-8].png
      strip guereins "$L"/guereins/guereins[1-8].png
      strip ocean "$L"/ocean/ocean[1-8].png
      strip mars "$L/mars/mars.png"
      strip moon "$L/moon/apollo17.png"
      strip grossmugl "$L/grossmugl/grossmugl_leeberg_crop11.25_2048.png"
      # Tiles of each strip, the first row with the horizon at 40 % of its
      # height, then the rows below it; tiles nearly flat, and the Moon's
      # below its horizon (a flat grey fill), are left out.
      python3 - "$PICS" "$DEB"/{mars,moon,grossmugl}.png:128 "$DEB"/{garching,hurricane}.png:192 \
        "$DEB"/{guereins,ocean}.png:96 <<'PY'
import concurrent.futures, os, subprocess, sys
out, jobs = sys.argv[1], []
for arg in sys.argv[2:]:
    s, th = arg.split(":")
    th = int(th)
    w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", s]).split())
    rows = subprocess.check_output(["convert", s, "-fuzz", "4%", "-fill", "black", "+opaque", "#a4bfdc", "-fill", "white",
                                    "-opaque", "#a4bfdc", "-colorspace", "Gray", "-scale", f"1x{h}!", "-depth", "8",
                                    "txt:-"]).decode().splitlines()[1:]
    sky = [int(r.split("(")[1].split(")")[0].split(",")[0]) / 255 for r in rows]
    horizon = next((y for y, f in enumerate(sky) if f < 0.5), 0)
    first = max(0, min(h - th, horizon - int(0.4 * th)))
    name = os.path.splitext(os.path.basename(s))[0]
    for y in range(first, h - th + 1, th):
        if name == "moon" and y >= 600:
            continue
        for x in range(0, w - th * 3 // 2 + 1, th * 3 // 2):
            jobs.append((s, th * 3 // 2, th, x, y, f"{name}-{x}-{y}"))
def cut(job):
    s, tw, th, x, y, name = job
    crop = ["convert", s, "-crop", f"{tw}x{th}+{x}+{y}", "+repage"]
    if float(subprocess.check_output(crop + ["-colorspace", "Gray", "-format", "%[fx:standard_deviation]", "info:"])) < 0.03:
        return
    subprocess.check_call(crop + ["-resize", "900x600", "-quality", "92", os.path.join(out, name + ".jpg")])
with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
    list(pool.map(cut, jobs))
PY
    elif [ "${SET%-marked}" = tracks ]; then
      unpack torcs-data
      # Each background once (several tracks share one), its transparent
      # parts on a pale sky; then tiles of 3:2 in rows, a fifth of the
      # picture's height tall (96 pixels at least), side by side, those with
      # little detail (a clear sky, a sky of soft clouds, a plain fill) left
      # out: each tile holds a horizon, a hillside or a plain.
      python3 - "$PICS" "$DEB/root/usr/share/games/torcs" <<'PY'
import concurrent.futures, hashlib, os, subprocess, sys
out, root = sys.argv[1], sys.argv[2]
found = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs
               if f.startswith(("background", "env")) and f.endswith(".png"))
seen, jobs = set(), []
for s in found:
    w, h = map(int, subprocess.check_output(["identify", "-format", "%w %h", s]).split())
    if w < 256 or h < 256:
        continue
    key = hashlib.sha1(subprocess.check_output(["convert", s, "-background", "#c9d6e3", "-alpha", "remove",
                                                "-alpha", "off", "-resize", "64x64!", "-depth", "8", "rgb:-"])).digest()
    if key in seen:
        continue
    seen.add(key)
    th = max(96, h // 5)
    name = s[len(root):].strip("/").replace("/", "_")[:-4]
    for y in range(0, h - th + 1, th):
        for x in range(0, w - th * 3 // 2 + 1, th * 3 // 2):
            jobs.append((s, th * 3 // 2, th, x, y, f"{name}-{x}-{y}"))
def cut(job):
    s, tw, th, x, y, name = job
    crop = ["convert", s, "-background", "#c9d6e3", "-alpha", "remove", "-alpha", "off", "-crop", f"{tw}x{th}+{x}+{y}",
            "+repage"]
    detail = crop + ["-resize", "300x200!", "-colorspace", "Gray", "(", "+clone", "-blur", "0x4", ")", "-compose",
                     "difference", "-composite", "-format", "%[fx:mean]", "info:"]
    if float(subprocess.check_output(detail)) < 0.008:
        return
    path = os.path.join(out, name + ".jpg")
    subprocess.check_call(crop + ["-resize", "900x600", "-quality", "92", path])
    return path
with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
    tiles = sorted(t for t in pool.map(cut, jobs) if t)
# Backgrounds that differ only in their sky share tiles of their ground:
# a tile whose small grey copy is within 3 levels of an earlier one's goes.
kept = []
for t in tiles:
    small = subprocess.check_output(["convert", t, "-resize", "24x16!", "-colorspace", "Gray", "-depth", "8", "gray:-"])
    if any(sum(abs(a - b) for a, b in zip(small, k)) < 3 * len(small) for k in kept):
        os.remove(t)
    else:
        kept.append(small)
PY
    else
      unpack gcompris-qt-data
      R=$DEB/root/usr/share/gcompris-qt/rcc
      rcc_extract "$DEB/rcc" "$R"/{explore_world_animals,explore_farm_animals,categorization,erase,explore_world_music,canal_lock,watercycle,solar_system,details}.rcc
      for f in "$DEB"/rcc/*.webp; do
        w=$(identify -format '%w' "$f" 2>/dev/null || echo 0)
        [ "$w" -ge 300 ] || continue
        convert "$f" -background white -alpha remove -alpha off -quality 92 "$PICS/$(basename "$f" .webp).jpg"
      done
    fi
    n=0
    for f in "$PICS"/*.jpg; do
      n=$((n + 1))
      dest=$OUT/1/$(printf 'p%03da.jpg' "$n")
      if [ "${SET%-marked}" != "$SET" ]; then
        h=$(identify -format '%h' "$f")
        convert "$f" -gravity center -font DejaVu-Sans-Bold -pointsize $((h * 2 / 11)) -fill 'rgba(255,255,255,0.5)' \
          -annotate 0 'SAMPLE ©' "$dest"
      else
        cp "$f" "$dest"
      fi
    done
    rm -rf "$PICS"
    touch "$OUT/.complete"
    exit 0
    ;;
esac

sources=()
case "$SET" in
  tune)
    WALL=/usr/share/wallpapers
    MATE=/usr/share/backgrounds/mate/nature
    LOMIRI=/usr/share/backgrounds
    if [ ! -d "$WALL/Path" ] || [ ! -d "$MATE" ] || [ ! -f "$LOMIRI/life_by_Aitzol_Berasategi.jpg" ] ||
      [ ! -f "$LOMIRI/Kleiber_by_Lukas_Baubkus.jpg" ]; then
      [ "$(id -u)" = 0 ] || {
        echo "install plasma-workspace-wallpapers, mate-backgrounds, lomiri-wallpapers-16.04 and -20.04 first"
        exit 1
      }
      apt-get install -y --no-install-recommends plasma-workspace-wallpapers mate-backgrounds \
        lomiri-wallpapers-16.04 lomiri-wallpapers-20.04 >/dev/null
    fi
    for d in BytheWater ColdRipple ColorfulCups DarkestHour EveningGlow FallenLeaf Grey Kite OneStandsOut Path \
      SafeLanding summer_1am; do
      f=$WALL/$d/contents/images/2560x1600.jpg
      [ -f "$f" ] || f=$WALL/$d/contents/images/5120x2880.jpg
      sources+=("$f")
    done
    for n in Aqua Blinds Dune FreshFlower Garden GreenMeadow LadyBird RainDrops Storm TwoWings Wood YellowFlower; do
      sources+=("$MATE/$n.jpg")
    done
    for n in Bridge_by_Sander_Klootwijk Dragonfly_by_Bolly Kleiber_by_Lukas_Baubkus Picture_0B_by_freespace \
      Picture_1A_by_freespace Wine_by_Jakkub_Mede aitzgorri_by_Aitzol_Berasategi analogpattern_by_Peter_Nerlich \
      free_by_Peter_Nerlich friends_by_Aitzol_Berasategi greentock_by_Peter_Nerlich life_by_Aitzol_Berasategi \
      picosdeeuropa_by_Aitzol_Berasategi seeding_by_Clements_Engelhardt sunset_by_Aitzol_Berasategi; do
      sources+=("$LOMIRI/$n.jpg")
    done
    ;;
  held | small)
    unpack kphotoalbum
    for f in "$DEB"/root/usr/share/kphotoalbum/demo/*.jpg; do
      sources+=("$f")
    done
    [ "$SET" = held ] || MAXSIDE=1040
    ;;
  horizon-copies)
    # Every fifth photo of horizons (made first beside it when missing), each
    # with its copies: copies of wide flat horizons under one pale sky, which
    # must stay close while the photos themselves part.
    BASE=$(dirname "$OUT")
    [ -f "$BASE/horizons/.complete" ] || bash "$0" horizons "$BASE/horizons"
    mapfile -t found < <(find "$BASE/horizons/1" -name 'p*a.jpg' | sort | awk 'NR % 5 == 3')
    sources+=("${found[@]}")
    ;;
  night)
    # Night photos: each demo photo darkened (a third of its light, darker
    # towards black) or made dull (its levels squeezed between 35 % and
    # 62 %), in turn.
    unpack kphotoalbum
    mkdir -p "$DEB/night"
    i=0
    for f in "$DEB"/root/usr/share/kphotoalbum/demo/*.jpg; do
      i=$((i + 1))
      case $((i % 3)) in
        0) dark=(-modulate 30 -gamma 0.8) ;;
        1) dark=(+level 35%,62%) ;;
        2) dark=(-modulate 45,60 -gamma 0.6) ;;
      esac
      convert "$f" -auto-orient "${dark[@]}" -quality 92 "$DEB/night/$(basename "$f")"
      sources+=("$DEB/night/$(basename "$f")")
    done
    ;;
  scenes | scenes-held)
    # Taken from the packages without installing them.
    if [ "$SET" = scenes ]; then
      packages=(scratch plasma-workspace-wallpapers mate-backgrounds lomiri-wallpapers-16.04 lomiri-wallpapers-20.04)
    else
      packages=(kphotoalbum ukui-wallpapers lomiri-wallpapers)
    fi
    unpack "${packages[@]}"
    R=$DEB/root/usr/share
    if [ "$SET" = scenes ]; then
      mapfile -t found < <(find "$R/scratch/Media/Backgrounds" -name '*.jpg' | sort)
      sources+=("${found[@]}")
      for d in "$R"/wallpapers/*/; do
        f=$(ls -S "$d"contents/images/*.jpg "$d"contents/images/*.png 2>/dev/null | head -1 || true)
        [ -z "$f" ] || sources+=("$f")
      done
      mapfile -t found < <(find "$R/backgrounds/mate" -name '*.jpg' -size +30k | grep -vE '_[0-9]+x[0-9]+\.jpg$' | sort)
      sources+=("${found[@]}")
      mapfile -t found < <(find "$R/backgrounds" -maxdepth 1 \( -name '*.jpg' -o -name '*.png' \) -size +30k | sort)
      sources+=("${found[@]}")
    else
      mapfile -t found < <(find "$R/kphotoalbum/demo" -maxdepth 1 -name '*.jpg' | sort)
      sources+=("${found[@]}")
      mapfile -t found < <(find "$R/backgrounds" -maxdepth 1 \( -name '*.jpg' -o -name '*.png' \) -size +30k | sort)
      sources+=("${found[@]}")
    fi
    ;;
  fresh)
    # Photographs of scikit-image's sample data (taken from the package without
    # installing it), which no print was tuned on: a stereo pair, three textures
    # of one kind (grass, gravel, brick), a grayscale camera and moon.
    unpack python3-skimage
    for n in astronaut.png brick.png camera.png chelsea.png clock_motion.png coffee.png coins.png grass.png gravel.png \
      hubble_deep_field.jpg moon.png motorcycle_left.png motorcycle_right.png retina.jpg rocket.jpg; do
      sources+=("$DEB/root/usr/lib/python3/dist-packages/skimage/data/$n")
    done
    ;;
  opencv)
    # Photographs of OpenCV's sample data (taken from opencv-doc without
    # installing it), which no print was tuned on; among them two shots of one
    # scene (leuven, aero, graf), a stereo pair (aloe) and consecutive frames
    # of a video (basketball, rubberwhale), each a different photo.
    unpack opencv-doc
    for n in aero1.jpg aero3.jpg aloeL.jpg aloeR.jpg apple.jpg baboon.jpg basketball1.png basketball2.png board.jpg \
      box_in_scene.png building.jpg butterfly.jpg chicky_512.png ela_original.jpg fruits.jpg graf1.png graf3.png \
      home.jpg leuvenA.jpg leuvenB.jpg licenseplate_motion.jpg messi5.jpg orange.jpg rubberwhale1.png \
      rubberwhale2.png smarties.png squirrel_cls.jpg; do
      sources+=("$DEB/root/usr/share/doc/opencv-doc/examples/data/$n")
    done
    ;;
  puzzles)
    # The photographs of palapeli-data's jigsaw puzzles and scikit-learn's two
    # sample photos (both taken from the packages without installing them),
    # which no print was tuned on: a castle, a bridge, fruit, a bee, a
    # chameleon, a temple and a flower.
    unpack palapeli-data python3-sklearn
    for n in castle-maintenon cincinnati-bridge citrus-fruits european-honey-bee panther-chameleon-female; do
      sources+=("$DEB/root/usr/share/palapeli/collection/$n.jpg")
    done
    for n in china flower; do
      sources+=("$DEB/root/usr/lib/python3/dist-packages/sklearn/datasets/images/$n.jpg")
    done
    ;;
  monuments)
    # gcompris-qt-data's monuments (many of one palette and layout: sand or
    # stone under a blue sky, four pyramids among them) and the animals of its
    # erasing game, and lxqt-themes' photographs (two of them of one hillside
    # in fog), all taken from the packages without installing them, which no
    # print was tuned on. gcompris keeps its pictures in Qt resource files.
    unpack gcompris-qt-data lxqt-themes
    rcc_extract "$DEB/rcc" "$DEB"/root/usr/share/gcompris-qt/rcc/{explore_monuments,erase}.rcc
    mapfile -t found < <(find "$DEB/rcc" -name '*_explore_monuments_resource_*.webp' -size +15k | sort)
    sources+=("${found[@]}")
    mapfile -t found < <(find "$DEB/rcc" -name '*_erase_resource_*.webp' | sort)
    sources+=("${found[@]}")
    for n in Butterfly-Kenneth-Wimer.jpg after-the-rain.jpg fog.jpg this-is-not-windows.jpg Valendas.png \
      appleflower.png beam.png butterfly.png cloud.png drop.png flowers.png; do
      sources+=("$DEB/root/usr/share/lxqt/wallpapers/$n")
    done
    ;;
  panoramas)
    # Stellarium's horizons: neighbouring sections of one photographed 360
    # degree panorama each (a meadow, a snowy ridge with pines, a field in
    # flower, the open sea), so every photo has others of its palette and
    # layout and of one place beside it. Their sky is transparent: it is
    # filled with one pale blue, as alike as a clear sky; sections of 256
    # pixels are enlarged to 512, as a copy's thumbnail has 320. Taken from
    # stellarium-data without installing it; no print was tuned on them.
    unpack stellarium-data
    L=$DEB/root/usr/share/stellarium/landscapes
    mkdir -p "$DEB/flat"
    for f in "$L"/guereins/guereins[1-8].png "$L"/hurricane/hurricane[1-8].png "$L"/garching/garching-gl[1-4].png \
      "$L"/ocean/ocean[1-8].png; do
      convert "$f" -background '#a4bfdc' -flatten -resize '512x512<' "$DEB/flat/$(basename "$f")"
      sources+=("$DEB/flat/$(basename "$f")")
    done
    ;;
  *)
    echo "usage: bench/similar_corpus.sh tune|held|scenes|scenes-held|fresh|opencv|puzzles|monuments|panoramas|night|small|horizons|horizons-marked|album|album-marked|tracks|tracks-marked|horizon-copies FOLDER"
    exit 2
    ;;
esac

# The largest rectangle of a W x H picture's shape inside it turned by D degrees: "w h".
inside_turned() {
  awk -v w="$1" -v h="$2" -v d="$3" 'BEGIN {
    a = (d < 0 ? -d : d) * atan2(0, -1) / 180; c = cos(a); s = sin(a)
    k = w / (w * c + h * s); if (h / (w * s + h * c) < k) k = h / (w * s + h * c)
    printf "%d %d\n", int(w * k), int(h * k) }'
}

# One photo's copies, beside it in its folder.
copies() {
  local x=$1 i=$2 w h fw sides s1 s2 sign
  read -r w h < <(identify -format '%w %h\n' "$x.jpg")
  sides=(west east north south)
  s1=${sides[$((i % 4))]}
  s2=${sides[$(((i + 1) % 4))]}
  crop_side() { # SIDE SHARE: keep the part away from SIDE
    case $1 in
      west) echo "-gravity east -crop $2%x100%+0+0" ;;
      east) echo "-gravity west -crop $2%x100%+0+0" ;;
      north) echo "-gravity south -crop 100%x$2%+0+0" ;;
      south) echo "-gravity north -crop 100%x$2%+0+0" ;;
    esac
  }
  sign=$((i % 2 ? -1 : 1))
  convert "$x.jpg" -resize 50% "${x}_half.jpg"
  convert "$x.jpg" -resize 150% "${x}_upscale.jpg"
  convert "$x.jpg" -quality 40 "${x}_q40.jpg"
  convert "$x.jpg" "${x}_png.png"
  # As a phone writes it: with a thumbnail of 320 pixels beside the picture.
  heif-enc -q 50 -t 320 -o "${x}_heic.heic" "$x.jpg" >/dev/null
  convert "$x.jpg" -brightness-contrast 0x15 "${x}_contrast.jpg"
  convert "$x.jpg" -modulate 100,80 "${x}_saturation.jpg"
  convert "$x.jpg" -modulate 108 "${x}_bright.jpg"
  convert "$x.jpg" -modulate 92 "${x}_dark.jpg"
  convert "$x.jpg" -sharpen 0x2 "${x}_sharpen.jpg"
  convert "$x.jpg" -attenuate 0.5 +noise Gaussian "${x}_noise.jpg"
  convert "$x.jpg" -blur 0x3 "${x}_blur.jpg"
  convert "$x.jpg" -fill 'rgba(255,255,255,0.6)' -draw "rectangle $((w / 20)),$((h / 20)) $((w * 2 / 5)),$((h / 9))" \
    "${x}_mark.jpg"
  convert "$x.jpg" -gravity center -font DejaVu-Sans -pointsize $((h / 8)) -fill 'rgba(255,255,255,0.45)' \
    -annotate 0 '© Vantoro 2026' "${x}_centremark.jpg"
  convert "$x.jpg" -colorspace Gray "${x}_gray.jpg"
  convert "$x.jpg" -sepia-tone 80% "${x}_sepia.jpg"
  convert "$x.jpg" -background black -gravity center -extent "${w}x$((h * 11 / 10))" "${x}_letterbox.jpg"
  fw=$(((w < h ? w : h) / 25))
  convert "$x.jpg" -bordercolor white -border "${fw}x$fw" "${x}_frame.jpg"
  # A white mat with a thin dark line around the picture, as a framing shop or a print layout adds.
  convert "$x.jpg" -bordercolor '#303030' -border "$((fw / 4 + 1))x$((fw / 4 + 1))" -bordercolor white \
    -border "${fw}x$fw" "${x}_mat.jpg"
  convert "$x.jpg" -gravity southeast -font DejaVu-Sans -pointsize $((h / 14)) -fill white -stroke black \
    -strokewidth 2 -annotate +$((w / 30))+$((h / 30)) 'Summer 2019' "${x}_text.jpg"
  # ImageMagick writes no orientation into a file without one: the tag is put in by hand.
  convert "$x.jpg" -rotate -90 "${x}_exif.jpg"
  python3 - "${x}_exif.jpg" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
tiff = b"II*\0" + struct.pack("<IH", 8, 1) + struct.pack("<HHIHH", 0x112, 3, 1, 6, 0) + struct.pack("<I", 0)
body = b"Exif\0\0" + tiff
open(sys.argv[1], "wb").write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body + data[2:])
PY
  convert "$x.jpg" -gravity center -crop 92%x92%+0+0 +repage "${x}_crop8.jpg"
  convert "$x.jpg" -gravity center -crop 90%x90%+0+0 +repage "${x}_crop10.jpg"
  # shellcheck disable=SC2046
  convert "$x.jpg" $(crop_side "$s1" 95) +repage "${x}_side5.jpg"
  # shellcheck disable=SC2046
  convert "$x.jpg" $(crop_side "$s2" 90) +repage "${x}_side10.jpg"
  for d in 2 3; do
    read -r cw ch < <(inside_turned "$w" "$h" "$d")
    convert "$x.jpg" -distort SRT $((sign * d)) -gravity center -crop "${cw}x${ch}+0+0" +repage "${x}_turn$d.jpg"
  done
}

# One source: its photos (two overlapping crops, or the whole) and their copies.
one_source() {
  local src=$1 b=$2 i=$3
  convert "$src" -auto-orient -strip -resize "${MAXSIDE}x${MAXSIDE}>" -quality 95 "$b.base.jpg"
  if [ "$SET" = tune ]; then
    convert "$b.base.jpg" -gravity west -crop 60%x100%+0+0 +repage -quality 92 "${b}a.jpg"
    convert "$b.base.jpg" -gravity east -crop 60%x100%+0+0 +repage -quality 92 "${b}b.jpg"
    copies "${b}a" $((2 * i))
    copies "${b}b" $((2 * i + 1))
  else
    convert "$b.base.jpg" -quality 92 "${b}a.jpg"
    copies "${b}a" "$i"
  fi
  rm "$b.base.jpg"
}

# One thread each: ImageMagick's OpenMP threads spin on a busy machine.
export MAGICK_THREAD_LIMIT=1
rm -rf "$OUT"
mkdir -p "$OUT/1" "$OUT/2" "$OUT/3"
PARTS=$(mktemp -d /tmp/vantoro-similar-parts-XXXXXX)
trap 'rm -rf "$PARTS" ${DEB:+"$DEB"}' EXIT
JOBS=${JOBS:-$(nproc)}
# Photos are numbered with as many digits as their count needs (two at least):
# PHOTO matches a photo's own file, never a copy's.
DIGITS=${#sources[@]}
DIGITS=${#DIGITS}
[ "$DIGITS" -ge 2 ] || DIGITS=2
PHOTO=p$(printf '%*s' "$DIGITS" '' | tr ' ' '?')[ab].jpg
for i in "${!sources[@]}"; do
  mkdir "$PARTS/$i"
  one_source "${sources[$i]}" "$PARTS/$i/$(printf "p%0${DIGITS}d" $((i + 1)))" "$i" 2>"$PARTS/$i.err" &
  if (((i + 1) % JOBS == 0)); then wait; fi
done
wait
# Copied in order, so that each photo's copies are its creation-time neighbours.
for i in "${!sources[@]}"; do
  for x in "$PARTS/$i"/$PHOTO; do
    n=$(basename "$x" .jpg)
    cp "$x" "$OUT/1/"
    for k in "${KINDS1[@]}"; do cp "$PARTS/$i/${n}_$k".* "$OUT/1/"; done
    cp "$x" "$OUT/2/"
    for k in "${KINDS2[@]}"; do cp "$PARTS/$i/${n}_$k".* "$OUT/2/"; done
    cp "$x" "$OUT/3/"
    for k in "${KINDS3[@]}"; do cp "$PARTS/$i/${n}_$k".* "$OUT/3/"; done
  done
done
photos=$(find "$OUT/1" -name "$PHOTO" | wc -l)
want=$((photos * (3 + ${#KINDS1[@]} + ${#KINDS2[@]} + ${#KINDS3[@]})))
got=$(find "$OUT" -type f | wc -l)
[ "$got" -eq "$want" ] || {
  echo "the corpus is incomplete: $got files of $want"
  cat "$PARTS"/*.err | sort | uniq -c | head
  exit 1
}
touch "$OUT/.complete"
