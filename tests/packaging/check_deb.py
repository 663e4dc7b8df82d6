#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""Checks Quillon's Debian packages as a packager and a user meet them.

  check_deb.py changelog CHANGELOG VERSION
      debian/changelog's newest version is VERSION, the program's own.
  check_deb.py lintian CHANGES
      lintian --info --display-info on the .changes (the source package and
      the binary packages it lists): any error or warning fails.
  check_deb.py contents PACKAGE FILE_LIST PLUGIN...
      the .deb holds the files an install puts in place (FILE_LIST, with the
      man pages compressed) and the documentation Debian asks for; its
      Depends names the package of every Qt plugin the program loads at run
      time rather than links (PLUGIN: its path under Qt's plugin folder),
      its Recommends names the fonts and the Wayland plugin; the program
      unpacked from it answers --version with the package's version and the
      licence, without a display.
  check_deb.py round-trip PACKAGE
      apt-get installs the .deb, the installed quillon answers --version,
      apt-get purges it; then no file of it remains and dpkg no longer knows
      it. Needs root, or sudo without a password. Refuses to start while a
      quillon package is installed, which it would remove.

Exit code 0 means passed.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from check_install import Failure, compare_files, expected_files, run

PACKAGE = "quillon"
LICENCE_LINE = "License GPL-3.0-or-later <https://www.gnu.org/licenses/gpl-3.0.html>"
# The window's texts name these fonts; Qt picks the Wayland plugin in a
# Wayland session when it is there and falls back to X otherwise.
RECOMMENDS = {"fonts-dejavu-core", "fonts-liberation2", "qt6-wayland"}
# Every name an install could leave behind contains the package's name; these
# are the folders searched for such names before the install and after the
# purge (not /tmp or /var/tmp, where tests of ours make folders of that name).
SEARCHED = ["/usr", "/etc", "/opt", "/var/lib", "/var/cache", "/var/log"]


def package_names(relations):
    # "a (>= 1), b | c" -> {"a", "b", "c"}
    return {re.split(r"[\s(:]", alternative.strip())[0]
            for field in relations.split(",") for alternative in field.split("|") if alternative.strip()}


def field(package, name):
    return run(["dpkg-deb", "--field", package, name]).strip()


def check_version_answer(program, version, where):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    env["QT_QPA_PLATFORM"] = "offscreen"
    with tempfile.TemporaryDirectory(prefix="quillon-deb-") as runtime:
        os.chmod(runtime, 0o700)
        env["XDG_RUNTIME_DIR"] = runtime
        answer = run([program, "--version"], env=env)
    lines = answer.splitlines()
    if not lines or lines[0] != f"Quillon {version}" or LICENCE_LINE not in lines:
        raise Failure(f"{where} answers --version with {answer!r}, not Quillon {version} and its licence")
    print(f"{where} --version answers {lines[0]!r} and {LICENCE_LINE!r}")


def changelog(path, version):
    newest = run(["dpkg-parsechangelog", "--file", path, "--show-field", "Version"]).strip()
    if newest != version:
        raise Failure(f"{path} is at version {newest}, the program at {version}")
    print(f"{path}: version {newest}, as the program's")


def lintian(changes):
    result = subprocess.run(["lintian", "--info", "--display-info", "--fail-on", "error,warning", changes],
                            capture_output=True, text=True, timeout=900)
    report = result.stdout.strip()
    print(report or "lintian: nothing to report")
    tags = [line for line in report.splitlines() if re.match(r"^[EW]: ", line)]
    if result.returncode != 0 or tags:
        raise Failure(f"lintian ended with {result.returncode}:\n" + "\n".join(tags) + result.stderr)
    print(f"lintian: no error and no warning on {os.path.basename(changes)} and what it lists")


def contents(package, list_file, plugins):
    version = field(package, "Version")
    architecture = run(["dpkg", "--print-architecture"]).strip()
    if os.path.basename(package) != f"{PACKAGE}_{version}_{architecture}.deb":
        raise Failure(f"package named {os.path.basename(package)}")
    print(f"{os.path.basename(package)}: {os.path.getsize(package)} bytes, "
          f"Installed-Size {field(package, 'Installed-Size')} KiB")

    listing = run(["dpkg-deb", "--contents", package])
    files = sorted(line.split()[-1].removeprefix("./") for line in listing.splitlines()
                   if not line.startswith("d"))
    expected = [f + ".gz" if f.startswith("usr/share/man/") else f for f in expected_files(list_file)]
    expected += [f"usr/share/doc/{PACKAGE}/changelog.gz", f"usr/share/doc/{PACKAGE}/copyright"]
    compare_files(files, sorted(expected), "dpkg-deb --contents")

    depends = field(package, "Depends")
    print(f"Depends: {depends}")
    names = package_names(depends)
    for plugin in plugins:
        # dpkg -S takes a pattern: the plugin's path below any Qt 6 plugin folder.
        owners = run(["dpkg", "--search", f"*/qt6/plugins/{plugin}"]).split(":")[0].split(", ")
        if not names.intersection(owners):
            raise Failure(f"{plugin}, loaded at run time, comes with {owners}, which Depends lacks")
        print(f"{plugin} comes with {', '.join(owners)}, a dependency")

    recommends = field(package, "Recommends")
    print(f"Recommends: {recommends}")
    if package_names(recommends) != RECOMMENDS:
        raise Failure(f"Recommends names {sorted(package_names(recommends))}, expected {sorted(RECOMMENDS)}")

    with tempfile.TemporaryDirectory(prefix="quillon-unpacked-") as root:
        run(["dpkg-deb", "--extract", package, root])
        check_version_answer(os.path.join(root, "usr/bin/quillon"), version, "the unpacked usr/bin/quillon")


def dpkg_knows(name):
    return subprocess.run(["dpkg-query", "--show", name], capture_output=True).returncode == 0


def names_with(word):
    found = set()
    for top in SEARCHED:
        for root, folders, names in os.walk(top):
            found.update(os.path.join(root, n) for n in folders + names if word in n)
    return found


def round_trip(package):
    as_root = [] if os.geteuid() == 0 else ["sudo", "--non-interactive"]
    if dpkg_knows(PACKAGE):
        raise Failure(f"a {PACKAGE} package is installed, which the round trip would remove: "
                      f"apt-get purge {PACKAGE} first")
    version = field(package, "Version")
    # Every file and folder in the package but the root ("./").
    paths = ["/" + line.split()[-1].removeprefix("./").rstrip("/")
             for line in run(["dpkg-deb", "--contents", package]).splitlines()]
    paths = [p for p in paths if p != "/"]
    there_before = {p for p in paths if os.path.lexists(p)}
    clashes = [p for p in there_before if not os.path.isdir(p)]
    if clashes:
        raise Failure(f"files of the package are there before it is installed: {sorted(clashes)}")
    names_before = names_with(PACKAGE)

    # Recommends are left out: the round trip is about the package's own
    # files, and should not add fonts or plugins to the machine for good.
    apt = as_root + ["apt-get", "--yes", "--quiet", "-o", "DPkg::Lock::Timeout=300", "--no-install-recommends"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    run(apt + ["install", os.path.abspath(package)], env=env)
    try:
        listed = {line for line in run(["dpkg-query", "--listfiles", PACKAGE]).splitlines() if line != "/."}
        if listed != set(paths):
            raise Failure(f"dpkg lists {sorted(listed ^ set(paths))} unlike the package's contents")
        if shutil.which("quillon") != "/usr/bin/quillon":
            raise Failure(f"quillon on the PATH is {shutil.which('quillon')}, not the installed /usr/bin/quillon")
        check_version_answer("/usr/bin/quillon", version, "the installed quillon")
    finally:
        run(apt + ["purge", PACKAGE], env=env)

    if dpkg_knows(PACKAGE):
        raise Failure(f"dpkg still knows {PACKAGE} after the purge")
    left = sorted(p for p in paths if p not in there_before and os.path.lexists(p))
    new_names = sorted(names_with(PACKAGE) - names_before)
    if left or new_names:
        raise Failure(f"left after the purge: {left + new_names}")
    print(f"installed, ran and purged: none of the package's {len(paths)} paths remains, "
          f"and no new name with '{PACKAGE}' in {', '.join(SEARCHED)}")


def main():
    commands = {"changelog": (changelog, 2), "lintian": (lintian, 1), "round-trip": (round_trip, 1)}
    args = sys.argv[1:]
    try:
        if args and args[0] == "contents" and len(args) >= 4:
            contents(args[1], args[2], args[3:])
        elif args and args[0] in commands and len(args) == commands[args[0]][1] + 1:
            commands[args[0]][0](*args[1:])
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except (Failure, subprocess.TimeoutExpired, OSError) as error:
        print(f"FAILED: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
