# Shared by the scripts: repository root, package installation, build.
set -euo pipefail

FAYIN_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
FAYIN_JOBS=${FAYIN_JOBS:-$(nproc)}

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Install the packages of scripts/packages.txt that are not installed yet.
install_missing_packages() {
    local wanted missing=()
    wanted=$(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "$FAYIN_ROOT/scripts/packages.txt")
    for pkg in $wanted; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    as_root apt-get update -q
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$FAYIN_ROOT" -B "$dir" -G Ninja "$@"
    cmake --build "$dir" -j "$FAYIN_JOBS"
}
