#!/usr/bin/env bash
# The web page: builds the engine for WebAssembly (Debian's Emscripten) in
# build/wasm and the static site in build/web, then serves it on
# 127.0.0.1 (port 8021, or $SKARNEL_WEB_PORT) until Ctrl-C.
#   scripts/web.sh             build and serve
#   scripts/web.sh build       build only
#   scripts/web.sh zip DIR     build, then DIR/skarnel-web-<version>.zip: the
#                              static site in one folder of that name, for
#                              any web server
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

export NODE_PATH=/usr/share/nodejs  # Debian's Emscripten tools find acorn there
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-3}
emcmake cmake -S web/wasm -B build/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release -DSKARNEL_TESTS=OFF \
  > /dev/null
cmake --build build/wasm --parallel "$jobs"
node web/build.mjs --wasm build/wasm/skarnel.wasm --out build/web
echo "site: build/web"

case "${1:-serve}" in
  build) ;;
  zip)
    out=${2:?scripts/web.sh zip DIR}
    version=$(sed -n 's/^project(Skarnel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
    mkdir -p "$out"
    zip_file="$(cd "$out" && pwd)/skarnel-web-$version.zip"
    pending="$zip_file.tmp-$$"
    rm -f "$pending"
    # One top folder named after the release; fixed modes, times (read in
    # UTC) and order, so that the same site gives the same zip.
    staged=$(mktemp -d)
    trap 'rm -f "$pending"; rm -rf "$staged"' EXIT
    cp -r build/web "$staged/skarnel-web-$version"
    find "$staged" -type d -exec chmod 0755 {} +
    find "$staged" -type f -exec chmod 0644 {} +
    find "$staged" -exec touch -h -d @"${SOURCE_DATE_EPOCH:-0}" {} +
    (cd "$staged" && find "skarnel-web-$version" -print | LC_ALL=C sort |
      TZ=UTC zip -q -X -D -@ "$pending")
    sync "$pending"
    mv "$pending" "$zip_file"
    echo "wrote $zip_file"
    ;;
  serve)
    exec node web/serve.mjs build/web "${SKARNEL_WEB_PORT:-8021}"
    ;;
  *)
    echo "usage: scripts/web.sh [build | zip DIR]" >&2
    exit 2
    ;;
esac
