#!/usr/bin/env python3
# Takes the regular files below each FOLDER out of the page cache, as after a
# restart (their dirty pages are written first). Needs no root.
#   bench/uncache.py FOLDER...
import os
import sys

for top in sys.argv[1:]:
    for folder, _, names in os.walk(top):
        for name in names:
            path = os.path.join(folder, name)
            try:
                fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
            except OSError:
                continue
            try:
                os.fdatasync(fd)
                os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
            finally:
                os.close(fd)
