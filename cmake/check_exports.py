#!/usr/bin/env python3
"""Checks that a shared library exports only the names its sources mark.

A name is marked when a declaration in the scanned sources carries
ZEMRA_EXPORT (or the visibility attribute it stands for, which generated
sources write out). Every defined dynamic symbol of the library must be such
a name; the sanitizer's ODR indicator of a marked global ("__odr_asan.NAME")
counts as that name.

  check_exports.py LIBRARY --nm NM --base DIR --scan PATHS [--scan PATHS ...]

PATHS is a ';'-separated list of files and folders (CMake's list form);
folders are read recursively, relative paths are taken from --base. Tests
(*_test.cpp) and test doubles (folders named testlib or testfilter) are not
read: their marks are not the library's. Exit status 1 lists the names that
should not be there.
"""

import argparse
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".inc", ".cpp", ".cc", ".c")
SKIPPED_DIRS = {"testlib", "testfilter", "testdata", "CMakeFiles"}

MARK = r'(?:\bZEMRA_EXPORT\b|__attribute__\s*\(\(\s*visibility\s*\(\s*"default"\s*\)\s*\)\))'
# The marked declaration's name: the last identifier before its parameter
# list, array bound, initialiser or end.
DECLARATION = re.compile(MARK + r'[^;{}()=\[]*?\b([A-Za-z_]\w*)\s*[(\[=;]')
LINE_COMMENT = re.compile(r'//[^\n]*')
BLOCK_COMMENT = re.compile(r'/\*.*?\*/', re.S)
PREPROCESSOR = re.compile(r'^[ \t]*#.*?(?<!\\)$', re.M | re.S)
# A macro definition: its name, its parameters (function-like macros) and its
# body with continuation lines. A macro can declare marked exports itself,
#   #define FILTER_ENTRY(...) ZEMRA_EXPORT HRESULT DllCanUnloadNow() { ... }
# or from an argument,
#   #define ANSWER_ZERO(name) ZEMRA_EXPORT INT_PTR name(...) { ... }
MACRO = re.compile(r'^[ \t]*#[ \t]*define[ \t]+(\w+)(?:\(([^)]*)\))?((?:[^\n]*\\\n)*[^\n]*)', re.M)

# Names the static linker defines in every shared object, and the bounds
# of the coverage sections it defines in a build instrumented for fuzzing.
LINKER_NAMES = {"_init", "_fini", "_edata", "_end", "__bss_start",
                "__start___sancov_cntrs", "__stop___sancov_cntrs",
                "__start___sancov_pcs", "__stop___sancov_pcs"}


def source_files(paths, base):
    for p in paths:
        if not p:
            continue
        if not os.path.isabs(p):
            p = os.path.join(base, p)
        if os.path.isfile(p):
            if p.endswith(SOURCE_SUFFIXES) and not p.endswith("_test.cpp"):
                yield p
        elif os.path.isdir(p):
            for root, dirs, files in os.walk(p):
                dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not d.startswith("build"))
                for f in sorted(files):
                    if f.endswith(SOURCE_SUFFIXES) and not f.endswith("_test.cpp"):
                        yield os.path.join(root, f)


def marked_names(files):
    names = set()
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        if "ZEMRA_EXPORT" not in text and "visibility" not in text:
            continue
        text = BLOCK_COMMENT.sub(" ", text)
        text = LINE_COMMENT.sub("", text)
        from_arguments = []  # (macro, index of the argument that names the export)
        for m in MACRO.finditer(text):
            params = [p.strip() for p in (m.group(2) or "").split(",")]
            for d in DECLARATION.finditer(m.group(3)):
                if d.group(1) in params:
                    from_arguments.append((m.group(1), params.index(d.group(1))))
                else:
                    names.add(d.group(1))
        text = PREPROCESSOR.sub("", text)
        names.update(m.group(1) for m in DECLARATION.finditer(text))
        for macro, index in from_arguments:
            for args in re.findall(r'\b' + macro + r'\(([^)]*)\)', text):
                args = [a.strip() for a in args.split(",")]
                if index < len(args) and re.fullmatch(r'[A-Za-z_]\w*', args[index]):
                    names.add(args[index])
    return names

# The type information of a function type (_ZTIF..., its name _ZTSF...):
# clang's check of calls through function pointers emits it beside the
# functions of a build that has the check, shared between the libraries so
# that the same type compares equal; it is no name of the library's own.
FUNCTION_TYPE_INFO = re.compile(r'^_ZT[IS]F')

def exported_names(nm, library):
    out = subprocess.run([nm, "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 3:
            names.append(fields[2])
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("library")
    parser.add_argument("--nm", default="nm")
    parser.add_argument("--base", default=os.getcwd())
    parser.add_argument("--scan", action="append", default=[])
    args = parser.parse_args()

    scan = [p for group in args.scan for p in group.split(";")]
    allowed = marked_names(source_files(scan, args.base))
    exported = exported_names(args.nm, args.library)
    unmarked = []
    for name in exported:
        plain = name[len("__odr_asan."):] if name.startswith("__odr_asan.") else name
        if plain not in allowed and name not in LINKER_NAMES and not FUNCTION_TYPE_INFO.match(name):
            unmarked.append(name)
    name = os.path.basename(args.library)
    if unmarked:
        print(f"{name} exports {len(unmarked)} names its sources do not mark with ZEMRA_EXPORT:")
        for n in sorted(unmarked):
            print("  " + n)
        return 1
    print(f"{name}: {len(exported)} exported names, all marked")
    return 0


if __name__ == "__main__":
    sys.exit(main())
