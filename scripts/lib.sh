# Shared by the project's scripts: install what is missing, configure and build.
# shellcheck shell=bash

RTU_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

rtu_log() { printf '%s\n' "$*" >&2; }

rtu_as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    elif command -v sudo >/dev/null 2>&1; then
        sudo "$@"
    else
        rtu_log "need root to run: $*"
        return 1
    fi
}

# Installs the Debian packages that are not installed yet; silent when all are there.
rtu_ensure_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    [ "${#missing[@]}" -eq 0 ] && return 0
    rtu_log "installing: ${missing[*]}"
    if [ -z "${RTU_APT_UPDATED:-}" ]; then
        rtu_as_root apt-get update -qq >/dev/null
        export RTU_APT_UPDATED=1
    fi
    rtu_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# What building the tool and running its Linux tests needs.
RTU_BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-serialport-dev qt6-qpa-plugins
    fonts-wqy-microhei libtomlplusplus-dev libcli11-dev)

# rtu_build DIR [cmake args...]: configure once, then build.
rtu_build() {
    local dir="$1"
    shift
    if [ ! -f "$dir/CMakeCache.txt" ]; then
        cmake -S "$RTU_ROOT" -B "$dir" -G Ninja "$@" >/dev/null
    fi
    # Quiet when it builds; the whole log when it does not. RTU_BUILD_TARGETS limits what is built.
    local targets=()
    local target
    for target in ${RTU_BUILD_TARGETS:-}; do
        targets+=(--target "$target")
    done
    if ! cmake --build "$dir" -j"$(nproc)" "${targets[@]}" >"$dir/build.log" 2>&1; then
        cat "$dir/build.log" >&2
        rtu_log "build failed in $dir"
        return 1
    fi
}
