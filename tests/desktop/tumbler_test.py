#!/usr/bin/env python3
"""The thumbnail service of a Linux desktop drawing our designs.

Installs the project into a temporary prefix, starts a private D-Bus session bus and the
tumbler thumbnail service on it (headless), asks the service over D-Bus for thumbnails of
real corpus designs and of a broken design, and checks what it wrote under the test's own
XDG_CACHE_HOME: the size, the Thumb::URI and Thumb::MTime keys, and pixels equal to those
of `kavrol-preview --thumbnail`. Everything it starts is stopped again.

Usage: tumbler_test.py BUILD_DIR CORPUS_DIR   (exit 77 when tumbler or D-Bus is missing)
"""
import glob
import hashlib
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
import zlib

SKIP = 77
BUS_NAME = "org.freedesktop.thumbnails.Thumbnailer1"
BUS_PATH = "/org/freedesktop/thumbnails/Thumbnailer1"
# The flavour asked for and its size.
FLAVOUR, SIZE = "normal", 128
DESIGNS = ["pes/cew2023__Example_Demo.pes", "dst/aabbas__A001.dst", "pec/emm__Embroidermodder.pec",
           "phc/emm__Star.phc", "t01/emm__shamrockin.t01", "exy/emm__geometric_objects.exy"]
TIMEOUT = 60


def read_png(path):
    """Width, height, RGBA rows (bytes) and the tEXt keys of an 8-bit RGBA PNG file."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, idat, text = 8, b"", {}
    width = height = None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0), f"{path}: not 8-bit RGBA ({depth}, {colour})"
        elif kind == b"IDAT":
            idat += body
        elif kind == b"tEXt":
            key, _, value = body.partition(b"\0")
            text[key.decode("latin-1")] = value.decode("latin-1")
    raw, stride, rows, previous = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - 4] if x >= 4 else 0
            b = previous[x]
            c = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, rows, text


class Monitor:
    """The service's signals, read from `gdbus monitor` on a thread."""

    def __init__(self, env):
        self.lines, self.lock = [], threading.Lock()
        self.process = subprocess.Popen(["gdbus", "monitor", "--session", "--dest", BUS_NAME,
                                         "--object-path", BUS_PATH], env=env, stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def wait_for(self, text):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            with self.lock:
                found = [line for line in self.lines if text in line]
            if found:
                return found
            time.sleep(0.05)
        return []

    def signals(self, name, handle):
        with self.lock:
            return [line for line in self.lines if f".{name} (uint32 {handle}," in line]


def stop(process):
    if process and process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    build, corpus = sys.argv[1], sys.argv[2]
    tumblerd = sorted(glob.glob("/usr/lib/*/tumbler-1/tumblerd"))
    if not tumblerd or not shutil.which("dbus-daemon") or not shutil.which("gdbus"):
        print("tumbler, dbus-daemon or gdbus missing (scripts/install-packages.sh installs them)")
        return SKIP
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)
            print("FAIL:", message)

    with tempfile.TemporaryDirectory(prefix="kavrol-tumbler-") as scratch:
        prefix = os.path.join(scratch, "prefix")
        subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
        preview = os.path.join(prefix, "bin", "kavrol-preview")
        designs = os.path.join(scratch, "designs")
        os.makedirs(designs)
        chosen = []
        for name in DESIGNS:
            source = os.path.join(corpus, name)
            if os.path.isfile(source):
                chosen.append(shutil.copy(source, designs))
        broken = os.path.join(designs, "broken.dst")
        with open(broken, "wb") as out:
            out.write(b"\0" * 600)
        if len(chosen) < 3:
            print("too few corpus designs found in", corpus)
            return SKIP

        env = dict(os.environ)
        env.update({
            "HOME": scratch,
            "XDG_CACHE_HOME": os.path.join(scratch, "cache"),
            "XDG_CONFIG_HOME": os.path.join(scratch, "config"),
            "XDG_DATA_HOME": os.path.join(scratch, "data"),
            "XDG_DATA_DIRS": os.path.join(prefix, "share") + ":/usr/share",
            "PATH": os.path.join(prefix, "bin") + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
        })
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        bus = daemon = monitor = None
        try:
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env=env,
                                   stdout=subprocess.PIPE, text=True)
            env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
            daemon = subprocess.Popen([tumblerd[0]], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                      text=True)
            deadline = time.monotonic() + TIMEOUT
            while time.monotonic() < deadline:
                names = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus",
                                        "--object-path", "/org/freedesktop/DBus", "--method",
                                        "org.freedesktop.DBus.ListNames"], env=env, capture_output=True, text=True)
                if BUS_NAME in names.stdout:
                    break
                time.sleep(0.1)
            else:
                check(False, "tumblerd did not take its bus name")
                return 1
            monitor = Monitor(env)
            time.sleep(0.5)  # the monitor's match rules are in place

            def mime_type(path):
                query = subprocess.run(["gio", "info", "-a", "standard::content-type", path], env=env,
                                       capture_output=True, text=True)
                return query.stdout.strip().rsplit(" ", 1)[-1]

            def queue(paths):
                uris = [urllib.parse.urljoin("file:", urllib.parse.quote(p)) for p in paths]
                types = [mime_type(p) for p in paths]
                reply = subprocess.run(
                    ["gdbus", "call", "--session", "--dest", BUS_NAME, "--object-path", BUS_PATH, "--method",
                     BUS_NAME + ".Queue", "[" + ",".join(f"'{u}'" for u in uris) + "]",
                     "[" + ",".join(f"'{t}'" for t in types) + "]", FLAVOUR, "default", "0"],
                    env=env, capture_output=True, text=True, check=True)
                handle = reply.stdout.strip().strip("(),").split()[-1]
                return uris, types, handle

            uris, types, handle = queue(chosen)
            for path, kind in zip(chosen, types):
                check(kind.startswith("application/x-embroidery-"), f"{path}: MIME type {kind}")
            check(monitor.wait_for(f".Finished (uint32 {handle},"), "no Finished signal for the designs")
            ready = " ".join(monitor.signals("Ready", handle))
            for path, uri in zip(chosen, uris):
                check(uri in ready, f"{path}: no Ready signal")
                thumbnail = os.path.join(env["XDG_CACHE_HOME"], "thumbnails", FLAVOUR,
                                         hashlib.md5(uri.encode()).hexdigest() + ".png")
                if not os.path.isfile(thumbnail):
                    check(False, f"{path}: no thumbnail at {thumbnail}")
                    continue
                width, height, rows, text = read_png(thumbnail)
                check(max(width, height) == SIZE, f"{path}: thumbnail {width}x{height}")
                check(text.get("Thumb::URI") == uri, f"{path}: Thumb::URI {text.get('Thumb::URI')}")
                check(text.get("Thumb::MTime") == str(int(os.stat(path).st_mtime)),
                      f"{path}: Thumb::MTime {text.get('Thumb::MTime')}")
                own = os.path.join(scratch, "own.png")
                subprocess.run([preview, "--thumbnail", str(SIZE), "-o", own, path], check=True,
                               stdout=subprocess.DEVNULL)
                ow, oh, own_rows, _ = read_png(own)
                check((ow, oh) == (width, height) and own_rows == rows,
                      f"{path}: pixels differ from kavrol-preview --thumbnail")
                print(f"ok: {os.path.basename(path)} ({types[uris.index(uri)]}) {width}x{height}")

            uris, _, handle = queue([broken])
            check(monitor.wait_for(f".Finished (uint32 {handle},"), "no Finished signal for the broken design")
            errors = " ".join(monitor.signals("Error", handle))
            check(uris[0] in errors, "broken design: no Error signal")
            check(not monitor.signals("Ready", handle), "broken design: Ready signal")
            empty = os.path.join(env["XDG_CACHE_HOME"], "thumbnails", FLAVOUR,
                                 hashlib.md5(uris[0].encode()).hexdigest() + ".png")
            check(not os.path.exists(empty), "broken design: a thumbnail was written")
            if uris[0] in errors:
                print("ok: broken.dst gave the Error signal")
            check(daemon.poll() is None, "tumblerd ended during the test")
        finally:
            if monitor:
                stop(monitor.process)
            stop(daemon)
            stop(bus)
    print("FAILED" if failures else "PASSED", f"({len(failures)} failures)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
