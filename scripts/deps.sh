#!/usr/bin/env bash
# Installs the Debian packages in packages.txt that are missing, then the web
# page's npm modules unless --no-web (release.sh: the packages hold no web
# page). Needs root (or sudo) only when something is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mapfile -t wanted < <(grep -v '^#' "$here/packages.txt" | sed '/^$/d')

missing=()
for package in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ $status == "install ok installed" ]] || missing+=("$package")
done
# npm comes with some builds of nodejs and as a package of its own with
# Debian's.
command -v npm > /dev/null || missing+=(npm)

# The web page's build and test tools, from the npm registry as the lock
# file pins them (esbuild, puppeteer-core: it drives the installed Chromium
# and downloads no browser).
web=true
[[ ${1:-} == --no-web ]] && web=false
web_modules() {
  if $web && [[ ! -d $here/../web/node_modules ]] && command -v npm > /dev/null; then
    local cache
    cache=$(mktemp -d)
    PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$here/../web" --cache "$cache" --no-audit --no-fund \
      --loglevel=error
    rm -rf "$cache"
  fi
}
if [[ ${#missing[@]} -eq 0 ]]; then
  web_modules
  exit 0
fi

sudo=""
[[ $(id -u) -eq 0 ]] || sudo="sudo"
echo "Installing: ${missing[*]}" >&2
if printf '%s\n' "${missing[@]}" | grep -q ':i386$'; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
web_modules
