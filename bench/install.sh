#!/usr/bin/env bash
# Installs what only the benchmarks use, beside what scripts/install.sh
# installs for the build and the tests: the tools they are timed against,
# hyperfine, and ImageMagick for making photo corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install.sh
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get install -y -qq --no-install-recommends \
  hyperfine gdu jdupes rdfind rmlint fdupes findimagedupes imagemagick libheif-examples
