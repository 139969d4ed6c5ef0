#!/usr/bin/env python3
"""Fails when library code reaches up a layer: an #include or a CMake link
to a higher area, library code that calls a ZUDOVI_* export, or test-only
code in the shared library. Run from anywhere: python3 tools/check_layers.py"""
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Each library area and the areas directly below it that it may use; an
# area may also use whatever those may use. Keep the README picture in step.
BELOW = {
    "platform/os": [],
    "platform/qncom": ["platform/os"],
    "platform/services": ["platform/qncom"],
    "zudovi": ["platform/services"],
    "mime": ["platform/qncom"],
    "platform/crypto": ["mime", "zudovi"],
    "platform/store": ["mime", "zudovi"],
    "message": ["mime", "zudovi"],
    "platform/engine": ["message", "platform/crypto"],
    "smime": ["platform/crypto", "mime", "zudovi"],
    "pipeline": ["message", "smime", "platform/engine", "platform/store"],
    "outgoing": ["pipeline"],
    "incoming": ["pipeline"],
    "maintenance": ["pipeline"],
}
LIBRARY = list(BELOW)
# Above the library: test-only code, then the tool; tests, benchmarks and
# fuzz targets may use everything.
BELOW["testing"] = LIBRARY
BELOW["tools/zudovi"] = LIBRARY + ["testing"]
NEUTRAL = {"include"}  # the public header
TARGETS = {  # CMake target -> area
    "stz_" + a.replace("/", "_"): a for a in LIBRARY
}
TARGETS["stz_testing"] = "testing"


def closure(area, seen=None):
    seen = set() if seen is None else seen
    for b in BELOW.get(area, []):
        if b not in seen:
            seen.add(b)
            closure(b, seen)
    return seen


def area_of(path):
    best = None
    for a in list(BELOW) + list(NEUTRAL):
        if path == a or path.startswith(a + "/"):
            if best is None or len(a) > len(best):
                best = a
    return best


def sources(area):
    top = os.path.join(ROOT, area)
    for dirpath, dirnames, filenames in os.walk(top):
        rel_dir = os.path.relpath(dirpath, ROOT)
        # A subfolder that is an area of its own is checked as that area.
        dirnames[:] = [d for d in dirnames if area_of(os.path.join(rel_dir, d)) == area]
        for f in sorted(filenames):
            if f.endswith((".h", ".cpp", ".c")):
                yield os.path.join(rel_dir, f)


STRING_OR_COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'', re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
EXPORT_CALL = re.compile(r"\bZUDOVI_\w+\s*\(")


def check_includes(problems):
    for area in BELOW:
        allowed = closure(area) | {area} | NEUTRAL
        for path in sources(area):
            text = open(os.path.join(ROOT, path), encoding="latin-1").read()
            for inc in INCLUDE.findall(text):
                target = area_of(inc)
                if target is None and (inc.startswith("tests/") or inc.startswith("bench/")):
                    target = inc.split("/")[0]
                if target is not None and target not in allowed:
                    problems.append(f"{path}: includes {inc} ({area} may not use {target})")


def check_export_calls(problems):
    # Definitions start in the first column; a ZUDOVI_ name followed by "("
    # anywhere in a body (indented, or after the "{" of a one-line
    # definition) is a call.
    for area in LIBRARY:
        for path in sources(area):
            text = STRING_OR_COMMENT.sub('""', open(os.path.join(ROOT, path), encoding="latin-1").read())
            for n, line in enumerate(text.split("\n"), 1):
                if line.startswith("#"):
                    continue
                body = line if line[:1].isspace() else line.partition("{")[2]
                if EXPORT_CALL.search(body):
                    problems.append(f"{path}:{n}: library code calls an export: {line.strip()}")


LIBRARY_CALL = re.compile(r"stz_area_library\(\s*(\w+)([^)]*)\)", re.S)
LINK_CALL = re.compile(r"target_link_libraries\(\s*(\w+)([^)]*)\)", re.S)


def check_links(problems):
    for area in BELOW:
        cmake = os.path.join(ROOT, area, "CMakeLists.txt")
        if not os.path.exists(cmake):
            continue
        text = re.sub(r"#[^\n]*", "", open(cmake).read())
        allowed = closure(area) | {area}
        for _, args in LIBRARY_CALL.findall(text) + LINK_CALL.findall(text):
            for dep in args.split():
                target = TARGETS.get(dep)
                if target is not None and target not in allowed:
                    problems.append(f"{area}/CMakeLists.txt: links {dep} ({area} may not use {target})")
        if area == "testing" and "stz_area_library" in text:
            problems.append("testing/CMakeLists.txt: test-only code must not join the shared library")


def check_shared_library(problems):
    lib = os.path.join(ROOT, "build", "libstzudovi.so")
    if not os.path.exists(lib):
        return
    out = subprocess.run(["nm", "-C", lib], capture_output=True, text=True).stdout
    for name in ("Scripted", "CallScript", "MakeTestPki"):
        if name in out:
            problems.append(f"build/libstzudovi.so: holds test-only code ({name})")


def main():
    problems = []
    check_includes(problems)
    check_export_calls(problems)
    check_links(problems)
    check_shared_library(problems)
    for p in problems:
        print(p)
    print(f"layers: {'ok' if not problems else str(len(problems)) + ' problem(s)'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
