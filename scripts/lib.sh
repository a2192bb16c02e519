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
# libqcustomplot-dev: the trend page's plot (QCustomPlot built for Qt 6).
# libgcrypt20-dev: the SHA-256 of plan files in the records.
# qt6-translations-l10n: Qt's own Chinese (the station's question boxes say 是/否).
# libpq-dev: PostgreSQL's client, for the line database; postgresql-15: the server its tests
# start (scripts/pg-test-server).
# chromium: the statistics report's page rendered headless by its test (tests/check).
# ser2net, python3-pymodbus: the network ports' peers (tests/network): serial device servers in
# raw TCP and RFC 2217 mode, and a Modbus TCP server.
# tmux: the terminal in which the check program's test answers its operator steps (tests/check).
# libcpp-httplib-dev, libssl-dev, nlohmann-json3-dev: the line view's server (lineview/), HTTP
# and HTTPS and the page's JSON; chromium-driver, python3-selenium, openssl: its browser test
# (tests/lineview), which drives Chromium and makes a throwaway certificate.
# tzdata: the time zones the time stamp's test sets (tests/link).
RTU_BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev qt6-serialport-dev qt6-qpa-plugins
    libqcustomplot-dev fonts-wqy-microhei help2man libtomlplusplus-dev libcli11-dev libgcrypt20-dev
    qt6-translations-l10n libpq-dev postgresql-15 chromium ser2net python3-pymodbus tmux
    libcpp-httplib-dev libssl-dev nlohmann-json3-dev chromium-driver python3-selenium openssl tzdata)

# What building the Debian package and checking it needs (scripts/package, scripts/test-package).
RTU_PACKAGE_PACKAGES=(dpkg-dev lintian desktop-file-utils)

# The application icon's PNG sizes, rendered from its SVG by scripts/render-icons.
RTU_ICON_SIZES=(16 22 24 32 48 64 128 256)
rtu_icon_source_hash() {
    sha256sum <"$RTU_ROOT/ui/icons/ktw5093-rtutest.svg" | cut -d' ' -f1
}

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
    # RTU_BUILD_JOBS: fewer jobs than cores on a machine shared with other work.
    if ! cmake --build "$dir" -j"${RTU_BUILD_JOBS:-$(nproc)}" "${targets[@]}" >"$dir/build.log" 2>&1; then
        cat "$dir/build.log" >&2
        rtu_log "build failed in $dir"
        return 1
    fi
}

# Qt 6.4.2 and QCustomPlot for 64-bit Windows (mingw-w64), as scripts/build-qt-windows makes them.
RTU_QT_WINDOWS="${RTU_QT_WINDOWS:-$HOME/.cache/ktw5093/qt6-mingw-6.4.2}"
# Written last into the folder, by the build or after unpacking: without it the folder is not used.
RTU_QT_WINDOWS_MARK=ktw5093-qt-complete

# What cross-building for Windows and trying it under Wine needs. wine brings the wineserver
# command, wine64 the 64-bit loader; ser2net is the serial device server the Windows check
# program reaches over loopback.
RTU_WINDOWS_PACKAGES=(cmake ninja-build g++ mingw-w64 wine wine64 googletest libtomlplusplus-dev
    libcli11-dev libgcrypt-mingw-w64-dev ser2net)
# What the Windows release needs on top: Debian's Qt tools of the same version (moc, rcc, uic),
# the installer's maker, the icon files' makers, and Qt's translations (the station's 是/否).
RTU_WINDOWS_RELEASE_PACKAGES=(qt6-base-dev qt6-base-dev-tools nsis zip librsvg2-bin icoutils
    qt6-translations-l10n)

# rtu_windows_installer RELEASE VERSION SETUP [makensis options...]: makes the NSIS installer of
# a release folder, which puts every file of the folder there by name and whose uninstaller
# takes each away again (packaging/windows/ktw5093-rtutest.nsi).
rtu_windows_installer() {
    local release="$1" version="$2" setup="$3"
    shift 3
    local files="$setup.files.nsh" dir rel
    {
        echo '!ifdef INSTALL'
        find "$release" -type d | sort | while read -r dir; do
            rel="${dir#"$release"}"
            echo "SetOutPath \"\$INSTDIR${rel//\//\\}\""
            find "$dir" -maxdepth 1 -type f | sort | sed 's/.*/File "&"/'
        done
        echo '!endif'
        echo '!ifdef UNINSTALL'
        (cd "$release" && find . -type f | sort | sed -e 's|^\./||' -e 's|/|\\|g' \
            -e 's/.*/Delete "$INSTDIR\\&"/')
        (cd "$release" && find . -mindepth 1 -type d | sort -r | sed -e 's|^\./||' -e 's|/|\\|g' \
            -e 's/.*/RMDir "$INSTDIR\\&"/')
        echo '!endif'
    } >"$files"
    if ! makensis -V2 -INPUTCHARSET UTF8 "$@" -DVERSION="$version" -DRELEASE="$release" \
        -DOUTFILE="$setup" -DFILES="$files" -DSIZE_KB="$(du -sk "$release" | cut -f1)" \
        "$RTU_ROOT/packaging/windows/ktw5093-rtutest.nsi" >"$setup.log" 2>&1; then
        cat "$setup.log" >&2
        rtu_log "makensis failed"
        return 1
    fi
    rm -f "$files" "$setup.log"
}

rtu_qt_windows_complete() {
    [ -f "$RTU_QT_WINDOWS/$RTU_QT_WINDOWS_MARK" ]
}

# The archive of a Qt build to unpack instead of building: RTU_QT_WINDOWS_ARCHIVE, else the one
# in shared/ beside the repository (where CI's clone finds it). Prints nothing when there is none.
# rtu_first_file CANDIDATE...: prints the first candidate that is a file; nothing (and still
# success, for callers under set -e) when none is.
rtu_first_file() {
    local candidate
    for candidate in "$@"; do
        if [ -n "$candidate" ] && [ -f "$candidate" ]; then
            echo "$candidate"
            return 0
        fi
    done
}

rtu_qt_windows_archive() {
    rtu_first_file "${RTU_QT_WINDOWS_ARCHIVE:-}" \
        "$RTU_ROOT/../shared/qt6-mingw/qt6-mingw-6.4.2.tar.xz"
}

# Makes RTU_QT_WINDOWS complete from the archive when it is not; fails when neither is there.
# Unpacks beside the folder and renames, so an interrupted unpack never looks complete.
rtu_qt_windows_ensure() {
    rtu_qt_windows_complete && return 0
    local archive
    archive="$(rtu_qt_windows_archive)"
    [ -n "$archive" ] || return 1
    local partial="$RTU_QT_WINDOWS.unpacking.$$"
    rtu_log "unpacking $archive into $RTU_QT_WINDOWS"
    mkdir -p "$partial"
    # The archive holds one folder (qt6-mingw/) with the build in it.
    if ! tar -xJf "$archive" -C "$partial" --strip-components=1 ||
        [ ! -f "$partial/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ] ||
        [ ! -f "$partial/lib/cmake/QCustomPlotQt6/QCustomPlotQt6Config.cmake" ]; then
        rm -rf "$partial"
        rtu_log "$archive does not hold a Qt for Windows with QCustomPlot"
        return 1
    fi
    echo "unpacked from $archive" >"$partial/$RTU_QT_WINDOWS_MARK"
    rm -rf "$RTU_QT_WINDOWS"
    mkdir -p "$(dirname "$RTU_QT_WINDOWS")"
    mv "$partial" "$RTU_QT_WINDOWS"
}

# libpq and the OpenSSL it loads for 64-bit Windows (mingw-w64), unpacked from the archive that
# ../shared/libpq-mingw/ holds (its README says how it was made): the Windows programs' line
# database. Without it they are built without one.
RTU_LIBPQ_WINDOWS="${RTU_LIBPQ_WINDOWS:-$HOME/.cache/ktw5093/libpq-mingw-15.18}"
RTU_LIBPQ_WINDOWS_MARK=ktw5093-libpq-complete
# The three DLLs a Windows program with the database needs beside it.
RTU_LIBPQ_WINDOWS_DLLS=(libpq.dll libssl-3-x64.dll libcrypto-3-x64.dll)

rtu_libpq_windows_archive() {
    rtu_first_file "${RTU_LIBPQ_WINDOWS_ARCHIVE:-}" \
        "$RTU_ROOT/../shared/libpq-mingw/libpq-mingw-15.18.tar.xz"
}

# Makes RTU_LIBPQ_WINDOWS complete from the archive when it is not; fails when there is no
# archive. Unpacks beside the folder and renames, as for Qt.
rtu_libpq_windows_ensure() {
    [ -f "$RTU_LIBPQ_WINDOWS/$RTU_LIBPQ_WINDOWS_MARK" ] && return 0
    local archive
    archive="$(rtu_libpq_windows_archive)"
    [ -n "$archive" ] || return 1
    local partial="$RTU_LIBPQ_WINDOWS.unpacking.$$" dll
    rtu_log "unpacking $archive into $RTU_LIBPQ_WINDOWS"
    mkdir -p "$partial"
    # The archive holds one folder (libpq-mingw/).
    if ! tar -xJf "$archive" -C "$partial" --strip-components=1 ||
        [ ! -f "$partial/include/libpq-fe.h" ] || [ ! -f "$partial/lib/libpq.a" ]; then
        rm -rf "$partial"
        rtu_log "$archive does not hold libpq for Windows"
        return 1
    fi
    for dll in "${RTU_LIBPQ_WINDOWS_DLLS[@]}"; do
        if [ ! -f "$partial/bin/$dll" ]; then
            rm -rf "$partial"
            rtu_log "$archive lacks bin/$dll"
            return 1
        fi
    done
    echo "unpacked from $archive" >"$partial/$RTU_LIBPQ_WINDOWS_MARK"
    rm -rf "$RTU_LIBPQ_WINDOWS"
    mkdir -p "$(dirname "$RTU_LIBPQ_WINDOWS")"
    mv "$partial" "$RTU_LIBPQ_WINDOWS"
}

rtu_libpq_windows_missing() {
    rtu_log "No libpq for Windows (RTU_LIBPQ_WINDOWS_ARCHIVE, or" \
        "../shared/libpq-mingw/libpq-mingw-15.18.tar.xz beside the repository): the Windows" \
        "programs are built WITHOUT the line database (--database is refused)."
}

# rtu_psql CONNINFO PSQL_ARGS...: the native psql, quiet, stopping at the first error.
rtu_psql() {
    local conninfo="$1"
    shift
    /usr/lib/postgresql/15/bin/psql -X -q -v ON_ERROR_STOP=1 "$conninfo" "$@"
}

# rtu_station_role_grants ADMIN_CONNINFO DATABASE: what docs/database.md gives the stations' role
# (insert, read the schema version and the record IDs; no update, no delete). DATABASE is the
# database's name as SQL writes it.
rtu_station_role_grants() {
    rtu_psql "$1" -c "GRANT CONNECT ON DATABASE $2 TO ktw5093_station" \
        -c "GRANT USAGE ON SCHEMA public TO ktw5093_station" \
        -c "GRANT SELECT ON schema_version TO ktw5093_station" \
        -c "GRANT INSERT ON records, steps, plans TO ktw5093_station" \
        -c "GRANT SELECT (record_id, time) ON records TO ktw5093_station"
}

# The record_ids of a results file (CSV with a header; CRLF as Windows writes it), one a line.
rtu_results_record_ids() {
    tr -d '\r' <"$1" | awk -F, '
        NR == 1 { for (i = 1; i <= NF; i++) if ($i == "record_id") column = i; next }
        column { print $column }'
}

# rtu_records_in_database ADMIN_CONNINFO RESULTS: how many of the file's records the database
# holds (each record_id counted once: it is the table's key).
rtu_records_in_database() {
    local ids
    ids="$(rtu_results_record_ids "$2" | paste -sd, -)"
    printf '%s\n' "SELECT count(*) FROM records WHERE record_id = ANY (:'ids'::uuid[]);" |
        rtu_psql "$1" -At -v ids="{$ids}"
}

# rtu_records_once_in_database ADMIN_CONNINFO RESULTS COUNT: the file holds COUNT records, each
# with its own record_id, and the database holds each of them once.
rtu_records_once_in_database() {
    local ids distinct held
    ids="$(rtu_results_record_ids "$2" | wc -l)"
    distinct="$(rtu_results_record_ids "$2" | sort -u | wc -l)"
    held="$(rtu_records_in_database "$1" "$2")"
    if [ "$ids" -ne "$3" ] || [ "$distinct" -ne "$3" ] || [ "$held" -ne "$3" ]; then
        rtu_log "$2: $ids records ($distinct record_ids), $held of them in the database;" \
            "expected $3, each once"
        return 1
    fi
    echo "$2: its $3 records in the database, each once"
}

rtu_qt_windows_how_to_build() {
    rtu_log "No Qt for Windows in $RTU_QT_WINDOWS, and no archive of one (RTU_QT_WINDOWS_ARCHIVE," \
        "or ../shared/qt6-mingw/qt6-mingw-6.4.2.tar.xz beside the repository)." \
        "Build it once with scripts/build-qt-windows (about an hour on two cores)."
}
