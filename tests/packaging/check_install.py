#!/usr/bin/env python3
"""Checks Quillon installed as a desktop program and packaged as a .deb.

  check_install.py tree BUILD STAGE FILE_LIST
      installs the build with prefix /usr into the empty folder STAGE (as
      `make install PREFIX=/usr DESTDIR=STAGE` does) and compares the files
      with FILE_LIST; every PNG icon has the size its folder names and the
      SVG icon is a square drawing.
  check_install.py desktop STAGE
      desktop-file-validate on the installed desktop entry, whose program and
      icon are installed files.
  check_install.py metainfo STAGE VERSION
      appstreamcli validate --no-net --strict on the installed metainfo, which
      launches the installed desktop entry and names VERSION as its newest
      release.
  check_install.py man STAGE VERSION
      the installed man page formats without a warning and names VERSION.
  check_install.py deb BUILD WORK FILE_LIST VERSION PLUGIN...
      builds the .deb with CPack from the already-built tree into the empty
      folder WORK, lists it with dpkg-deb -c against FILE_LIST, checks that
      its Depends names the package of every Qt plugin the program loads at
      run time (PLUGIN: the plugin files), unpacks it with dpkg-deb -x and
      runs the unpacked program's --version without a display.

Exit code 0 means passed.
"""

import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

APP_ID = "org.example.Quillon"


class Failure(Exception):
    pass


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)
    if result.returncode != 0:
        raise Failure(f"{' '.join(command)} ended with {result.returncode}:\n{result.stdout}{result.stderr}")
    return result.stdout


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)


def expected_files(list_file):
    with open(list_file) as f:
        return sorted(line.strip() for line in f if line.strip())


def compare_files(found, expected, where):
    missing = sorted(set(expected) - set(found))
    extra = sorted(set(found) - set(expected))
    if missing or extra:
        raise Failure(f"{where}: missing {missing}, not expected {extra}")
    print(f"{where}: the {len(found)} expected files")


def installed_files(stage):
    files = []
    for root, _, names in os.walk(stage):
        files += [os.path.relpath(os.path.join(root, n), stage) for n in names]
    return sorted(files)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        raise Failure(f"{path} is not a PNG")
    return struct.unpack(">II", head[16:24])


def check_icons(stage):
    icons = os.path.join(stage, "usr/share/icons/hicolor")
    for path in sorted(glob.glob(os.path.join(icons, "*x*/apps/*.png"))):
        folder = os.path.basename(os.path.dirname(os.path.dirname(path)))
        side = int(folder.split("x")[0])
        if png_size(path) != (side, side):
            raise Failure(f"{path} is {png_size(path)}, its folder says {folder}")
    svg = ET.parse(os.path.join(icons, f"scalable/apps/{APP_ID}.svg")).getroot()
    view = [float(v) for v in svg.get("viewBox", "").split()]
    if svg.tag != "{http://www.w3.org/2000/svg}svg" or len(view) != 4 or view[2] != view[3]:
        raise Failure(f"the SVG icon is not a square SVG drawing: {svg.tag} viewBox {view}")
    print("icons: every PNG has its folder's size; the SVG is square")


def tree(build, stage, list_file):
    fresh(stage)
    run(["cmake", "--install", build, "--prefix", "/usr", "--strip"], env=dict(os.environ, DESTDIR=stage))
    compare_files(installed_files(stage), expected_files(list_file), f"install into {stage}")
    check_icons(stage)


def desktop(stage):
    entry = os.path.join(stage, f"usr/share/applications/{APP_ID}.desktop")
    output = run(["desktop-file-validate", entry])
    if output.strip():
        raise Failure(f"desktop-file-validate has remarks:\n{output}")
    with open(entry) as f:
        keys = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    program = os.path.join(stage, "usr/bin", keys["Exec"].split()[0])
    if not os.access(program, os.X_OK):
        raise Failure(f"Exec={keys['Exec']} is not an installed program")
    if not glob.glob(os.path.join(stage, f"usr/share/icons/hicolor/*/apps/{keys['Icon']}.*")):
        raise Failure(f"Icon={keys['Icon']} is not an installed icon")
    print(f"desktop entry valid; Exec={keys['Exec']} and Icon={keys['Icon']} are installed")


def metainfo(stage, version):
    path = os.path.join(stage, f"usr/share/metainfo/{APP_ID}.metainfo.xml")
    print(run(["appstreamcli", "validate", "--no-net", "--strict", path]).strip())
    root = ET.parse(path).getroot()
    if root.findtext("id") != APP_ID:
        raise Failure(f"id {root.findtext('id')!r}, expected {APP_ID!r}")
    launchable = root.findtext("launchable[@type='desktop-id']")
    if not os.path.exists(os.path.join(stage, "usr/share/applications", launchable or "")):
        raise Failure(f"launchable {launchable!r} is not an installed desktop entry")
    newest = root.find("releases/release")
    if newest is None or newest.get("version") != version:
        raise Failure(f"newest release {None if newest is None else newest.get('version')}, expected {version}")
    print(f"metainfo launches {launchable}; newest release {version}")


def man(stage, version):
    page = os.path.join(stage, "usr/share/man/man1/quillon.1")
    result = subprocess.run(["groff", "-man", "-ww", "-z", page], capture_output=True, text=True, timeout=60)
    if result.returncode != 0 or result.stderr.strip():
        raise Failure(f"groff warns about the man page:\n{result.stderr}")
    with open(page) as f:
        title = next(line for line in f if line.startswith(".TH"))
    if f'"Quillon {version}"' not in title:
        raise Failure(f"the man page's title line names no version {version}: {title.strip()}")
    print(f"man page formats cleanly: {title.strip()}")


def package_names(depends):
    # "a (>= 1), b | c" -> {"a", "b", "c"}
    return {re.split(r"[\s(:]", alternative.strip())[0]
            for field in depends.split(",") for alternative in field.split("|") if alternative.strip()}


def deb(build, work, list_file, version, plugins):
    fresh(work)
    run(["cpack", "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"), "-B", work])
    debs = glob.glob(os.path.join(work, "*.deb"))
    if len(debs) != 1:
        raise Failure(f"CPack made {debs}, expected one .deb")
    package = debs[0]
    architecture = run(["dpkg", "--print-architecture"]).strip()
    if os.path.basename(package) != f"quillon_{version}_{architecture}.deb":
        raise Failure(f"package named {os.path.basename(package)}")
    print(f"{os.path.basename(package)}: {os.path.getsize(package)} bytes")

    listing = run(["dpkg-deb", "-c", package])
    files = sorted(line.split()[-1].removeprefix("./") for line in listing.splitlines()
                   if not line.startswith("d"))
    compare_files(files, expected_files(list_file), "dpkg-deb -c")

    depends = run(["dpkg-deb", "-f", package, "Depends"]).strip()
    print(f"Depends: {depends}")
    names = package_names(depends)
    for plugin in plugins:
        owner = run(["dpkg", "-S", plugin]).split(":")[0]
        if owner not in names:
            raise Failure(f"{plugin}, loaded at run time, belongs to {owner}, which Depends lacks")
        print(f"{os.path.basename(plugin)} comes with {owner}, a dependency")

    root = os.path.join(work, "unpacked")
    run(["dpkg-deb", "-x", package, root])
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["QT_QPA_PLATFORM"] = "offscreen"
    with tempfile.TemporaryDirectory(prefix="quillon-deb-") as runtime:
        os.chmod(runtime, 0o700)
        env["XDG_RUNTIME_DIR"] = runtime
        answer = run([os.path.join(root, "usr/bin/quillon"), "--version"], env=env)
    if answer != f"Quillon {version}\n":
        raise Failure(f"the unpacked program answers {answer!r}")
    print(f"the unpacked usr/bin/quillon --version answers {answer.strip()!r}")


def main():
    commands = {"tree": (tree, 3), "desktop": (desktop, 1), "metainfo": (metainfo, 2), "man": (man, 2)}
    args = sys.argv[1:]
    try:
        if args and args[0] == "deb" and len(args) >= 6:
            deb(args[1], args[2], args[3], args[4], args[5:])
        elif args and args[0] in commands and len(args) == commands[args[0]][1] + 1:
            commands[args[0]][0](*args[1:])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except (Failure, subprocess.TimeoutExpired, OSError, ET.ParseError, KeyError) as error:
        print(f"FAILED: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
