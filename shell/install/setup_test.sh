#!/bin/sh
# Tests KavrolCh-setup.exe in a fresh Wine prefix: installs silently beside a stand-in
# KAVROL.EXE, per machine and then per user, checks the files, the registry keys (as keys:
# Wine creates classes from the machine's keys only) and, per machine, that COM creates both
# handlers from the installed libraries and the menu and thumbnail tests pass against them;
# other programs' handler entries planted beforehand must stay. Uninstalls silently and
# compares the registry (HKLM\Software, HKCU\Software exported) and the folder with before.
#
#   setup_test.sh WINE_RUN SETUP BIN_DIR WORK_DIR [CLASS_ACTIVATION32]
set -eu
wine_run=$1 setup=$2 bin=$3 work=$4 activation32=${5:-}

rm -rf "$work"
mkdir -p "$work"
prefix=$work/prefix
run() { "$wine_run" --prefix "$prefix" "$@"; }
settle() { WINEPREFIX=$prefix wineserver -w; }
fail() {
    echo "setup test: $*" >&2
    exit 1
}

run cmd.exe /c exit 0
app=$prefix/drive_c/Program\ Files/Kavrol
win_app='C:\Program Files\Kavrol'
mkdir -p "$app"
cp "$bin/kavrol_fake_app.exe" "$app/KAVROL.EXE"

thumb='ShellEx\{e357fccd-a995-4576-b01f-234630154e96}'
menu='shellex\ContextMenuHandlers\KavrolCh'
foreign='{01234567-89AB-CDEF-0123-456789ABCDEF}'
menu_class='{DC8FAFE3-E47F-4202-806B-DEFE3B131032}'
thumb_class='{4CAEF220-9C1F-4751-A571-B09C58CC354F}'
types='Software\Classes\SystemFileAssociations'
# Other programs' handlers: per machine a thumbnail handler of .pes and a menu entry of that
# name for .jef; per user a thumbnail handler of .exp.
run reg add "HKLM\\$types\\.pes\\$thumb" /ve /d "$foreign" /f >/dev/null
run reg add "HKLM\\$types\\.jef\\$menu" /ve /d "$foreign" /f >/dev/null
run reg add "HKCU\\$types\\.exp\\$thumb" /ve /d "$foreign" /f >/dev/null

# snapshot NAME: the registry below both Software keys, and the folder's file names.
snapshot() {
    for hive in HKLM HKCU; do
        run reg export "$hive\\Software" "C:\\snapshot.reg" /y >/dev/null
        settle
        # Without the keys Wine itself fills in when 32-bit programs first run.
        iconv -f UTF-16 -t UTF-8 "$prefix/drive_c/snapshot.reg" | tr -d '\r' |
            awk '/^\[/ { skip = /NetworkCards|CurrentVersion\\RunServices\]/ } !skip' >"$work/$1-$hive.txt"
        rm "$prefix/drive_c/snapshot.reg"
    done
    (cd "$app" && ls -A) >"$work/$1-files.txt"
}

# value ROOT\KEY: the key's default value, or "(none)".
value() {
    run reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/^ *(Default) *REG_SZ *//p' | grep . || echo "(none)"
}
expect() {
    got=$(value "$1")
    [ "$got" = "$2" ] || fail "$scope: $1 is $got, not $2"
}

for scope in machine user; do
    if [ $scope = machine ]; then
        root=HKLM switches=/S uninstall_key='HKLM\Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Uninstall\KavrolCh'
    else
        root=HKCU switches='/S /CURRENTUSER' uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KavrolCh'
    fi
    snapshot before-$scope

    # shellcheck disable=SC2086
    run "$setup" $switches "/D=$win_app" || fail "$scope: the setup failed"
    settle
    printf 'KAVROL.EXE\nKavrolCh-uninstall.exe\nKavrolCh.dll\nKavrolCh32.dll\n' | sort >"$work/expected-files.txt"
    (cd "$app" && ls -A) | sort | cmp -s - "$work/expected-files.txt" || fail "$scope: installed files: $(ls -A "$app")"

    classes="$root\\Software\\Classes"
    server64=$(value "$classes\\CLSID\\$thumb_class\\InprocServer32")
    server32=$(value "$classes\\Wow6432Node\\CLSID\\$thumb_class\\InprocServer32")
    case $server64 in *'\Kavrol\KavrolCh.dll') ;; *) fail "$scope: 64-bit server $server64" ;; esac
    case $server32 in *'\Kavrol\'*) [ "$server32" != "$server64" ] || fail "$scope: 32-bit server $server32" ;;
        *) fail "$scope: 32-bit server $server32" ;; esac
    expect "$classes\\CLSID\\$menu_class\\InprocServer32" "$server64"
    expect "$classes\\Wow6432Node\\CLSID\\$menu_class\\InprocServer32" "$server32"
    expect "$root\\$types\\.dst\\$thumb" "$thumb_class"
    expect "$root\\$types\\.dst\\$menu" "$menu_class"
    expect "$root\\$types\\.blk\\$menu" "$menu_class"
    expect "$root\\$types\\.blk\\$thumb" "(none)"
    for archive in .zip .rar; do
        run reg query "$root\\$types\\$archive" >/dev/null 2>&1 && fail "$scope: $archive got an entry"
    done
    expect "HKLM\\$types\\.pes\\$thumb" "$foreign"
    expect "HKLM\\$types\\.jef\\$menu" "$foreign"
    expect "HKCU\\$types\\.exp\\$thumb" "$foreign"
    if [ $scope = user ]; then
        # A user entry would hide the machine's other handler.
        expect "HKCU\\$types\\.pes\\$thumb" "(none)"
        expect "HKCU\\$types\\.jef\\$menu" "(none)"
        run reg query "HKLM\\Software\\Classes\\CLSID\\$thumb_class" >/dev/null 2>&1 && fail "user: machine keys written"
    fi
    run reg query "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved" /v "$thumb_class" \
        >/dev/null || fail "$scope: no approval"
    run reg query "$uninstall_key" /v UninstallString >/dev/null || fail "$scope: no uninstall entry"

    if [ $scope = machine ]; then
        libraries=$(run "$bin/kavrol_class_activation.exe" | tr -d '\r') || fail "COM cannot create the handlers"
        [ "$(echo "$libraries" | grep -ci '\\Kavrol\\KavrolCh.dll$')" = 2 ] || fail "created from: $libraries"
        if [ -n "$activation32" ]; then
            libraries=$(run "$activation32" | tr -d '\r') || fail "COM cannot create the 32-bit handlers"
            [ "$(echo "$libraries" | grep -ci '\\Kavrol\\KAVR[^\\]*\.dll$')" = 2 ] || fail "32-bit from: $libraries"
            echo "$libraries" | grep -qi 'KavrolCh\.dll$' && fail "32-bit from: $libraries"
        fi
        # The menu and thumbnail tests, run beside the installed library.
        cp "$bin/kavrol_shell_tests.exe" "$bin/kavrol_fake_app.exe" "$app/"
        run "$win_app\\kavrol_shell_tests.exe" --gtest_brief=1 \
            --gtest_filter='QueryContextMenu.*:InvokeCommand.*:GetCommandString.*:Thumbnail.*' ||
            fail "the shell tests fail against the installed library"
        settle
        rm "$app/kavrol_shell_tests.exe" "$app/kavrol_fake_app.exe"
    fi

    # Without a switch the uninstaller finds the scope by itself.
    run "$win_app\\KavrolCh-uninstall.exe" /S || fail "$scope: the uninstaller failed"
    settle
    snapshot after-$scope
    for part in HKLM HKCU files; do
        diff "$work/before-$scope-$part.txt" "$work/after-$scope-$part.txt" >"$work/$scope-$part.diff" ||
            fail "$scope: $part differ after uninstalling: $(head -40 "$work/$scope-$part.diff")"
    done
    echo "setup test: $scope install and uninstall passed"
done
