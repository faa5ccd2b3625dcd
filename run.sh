#!/bin/sh
# Installs what is missing, builds an optimised Kavro and starts it with the
# given arguments. A compiler's warning never stops the build.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
"$here/scripts/install-deps.sh"
cmake -S "$here" -B "$here/build-release" -DCMAKE_BUILD_TYPE=Release -DKAVRO_TESTS=OFF \
    -DKAVRO_WERROR=OFF >/dev/null
cmake --build "$here/build-release" -j "$(nproc)" >/dev/null
exec "$here/build-release/bin/kavro" "$@"
