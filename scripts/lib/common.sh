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

source "$FAYIN_ROOT/scripts/lib/fetch.sh"

# configure DIR [cmake options...]: with ONNX Runtime fetched first, so that the neural engine
# is built wherever the scripts build.
configure() {
    local dir=$1
    shift
    fetch_onnxruntime
    cmake -S "$FAYIN_ROOT" -B "$dir" -G Ninja -DFAYIN_ONNXRUNTIME_DIR="$FAYIN_ONNXRUNTIME_DIR" "$@"
}

# configure_and_build DIR [cmake options...]
configure_and_build() {
    configure "$@"
    cmake --build "$1" -j "$FAYIN_JOBS"
}

FAYIN_FUZZ_BUILD="$FAYIN_ROOT/build-fuzz"
FAYIN_FUZZERS=(fuzz_big5 fuzz_layout fuzz_synth fuzz_catalogue fuzz_codepages fuzz_mandarin fuzz_lexicon fuzz_model
    fuzz_readings)

build_fuzzers() {
    CC=clang CXX=clang++ configure "$FAYIN_FUZZ_BUILD" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFAYIN_FUZZ=ON -DBUILD_TESTING=OFF
    cmake --build "$FAYIN_FUZZ_BUILD" -j "$FAYIN_JOBS" --target "${FAYIN_FUZZERS[@]}"
}

# run_fuzzer TARGET SECONDS: fuzz from the regression corpus (which is replayed first);
# new inputs go to a scratch corpus so the committed one only grows by hand.
run_fuzzer() {
    local target=$1 seconds=$2
    local corpus="$FAYIN_ROOT/tests/fuzz/corpus/${target#fuzz_}"
    local scratch="$FAYIN_FUZZ_BUILD/corpus/$target" artifacts="$FAYIN_FUZZ_BUILD/artifacts/$target/"
    mkdir -p "$scratch" "$artifacts" "$corpus"
    local dict=() words="$FAYIN_ROOT/tests/fuzz/${target#fuzz_}.dict"
    [ -f "$words" ] && dict=(-dict="$words")
    echo "== $target for ${seconds}s"
    # UBSan reports are recoverable in this build; halting makes each one a failure.
    ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        LSAN_OPTIONS=suppressions="$FAYIN_ROOT/tests/support/lsan.supp":print_suppressions=0 \
        QT_QPA_PLATFORM=offscreen "$FAYIN_FUZZ_BUILD/fuzz/$target" -max_total_time="$seconds" \
        -artifact_prefix="$artifacts" -print_final_stats=1 "${dict[@]}" "$scratch" "$corpus"
}
