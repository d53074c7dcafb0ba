#!/usr/bin/env python3
"""Checks the "awaited by name" rule of platform/task.h with clang's AST.

Lists every co_await whose operand builds an object with a non-trivial
destructor: a temporary (a string made from a literal, a std::function made
from a lambda, a closure that captures by value) or an argument passed by
value of such a type (a copied string, a moved container). Clang marks each
such object with a CXXBindTemporaryExpr; clang-query finds those that lie
inside a co_await of the same function or lambda. Left out, as the rule says:
  - the awaited task itself (boost::asio::awaitable, which the promise's
    await_transform takes by value), including one passed to another task;
  - the value the co_await produces (await_resume's result);
  - objects made inside the body of a lambda written in the operand: they
    belong to the lambda's own calls, not to the co_await.
A default argument that makes such an object counts at each call that
leaves it out.

Only translation units whose source holds "co_await" are parsed (a coroutine
in a header is checked in the units that include it). Each BUILD folder's
compile_commands.json gives the units and their flags; with --windows DIR the
units of the Windows cross-build that the Linux builds do not compile (the
*_windows.cc files) are parsed too, with clang's MinGW target and the cross
compiler's C++ headers.

  scripts/check-await.py [--jobs N] [--windows DIR] BUILD... [--only FILE...]

Prints each such co_await as FILE:LINE with the places of the objects, and exits 1
when there is any; exits 2 when a unit cannot be parsed (a finding could hide
there). Needs clang-query-14 (package clang-tools-14).
"""
import argparse
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import time

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))

# Inside a co_await of the same function or lambda ("callable"): an object
# with a destructor that the operand makes ...
TEMPORARY = (
    "cxxBindTemporaryExpr("
    " unless(hasType(hasUnqualifiedDesugaredType(recordType(hasDeclaration("
    "   cxxRecordDecl(hasName(\"::boost::asio::awaitable\"))))))),"
    " unless(has(cxxMemberCallExpr(callee(cxxMethodDecl(hasName(\"await_resume\")))))),"
    " unless(hasAncestor(parmVarDecl())),"
    " forCallable(decl().bind(\"callable\")),"
    " hasAncestor(coawaitExpr(forCallable(equalsBoundNode(\"callable\"))).bind(\"await\"))"
    ").bind(\"temporary\")"
)
# ... or a call in it that leaves out an argument whose default makes one
# (the default's expression is shared by every call, so it is found through
# the call).
DEFAULT_ARGUMENT = (
    "callExpr("
    " forEachArgumentWithParam(cxxDefaultArgExpr(), parmVarDecl(hasInitializer(expr(anyOf("
    "   cxxBindTemporaryExpr(), hasDescendant(cxxBindTemporaryExpr())))))),"
    " forCallable(decl().bind(\"callable\")),"
    " hasAncestor(coawaitExpr(forCallable(equalsBoundNode(\"callable\"))).bind(\"await\"))"
    ").bind(\"temporary\")"
)
QUERY = "set output diag\nset bind-root false\nmatch %s\nmatch %s\n" % (TEMPORARY, DEFAULT_ARGUMENT)

BINDS = re.compile(r'^(.+?):(\d+):(\d+): note: "(await|temporary)" binds here$')


def units(build, only_missing_from=None):
    """(file, directory, arguments) of the compile database's units that await."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    found = []
    for e in entries:
        path = os.path.realpath(os.path.join(e["directory"], e["file"]))
        if not path.startswith(ROOT + os.sep):
            continue
        if only_missing_from is not None and path in only_missing_from:
            continue
        try:
            with open(path, encoding="utf-8", errors="replace") as src:
                if "co_await" not in src.read():
                    continue
        except OSError:
            continue
        found.append(path)
    return found


def cross_includes(build):
    """The cross compiler's C++ header folders (clang does not find them)."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    if not entries:
        return []
    compiler = shlex.split(entries[0]["command"])[0]
    out = subprocess.run([compiler, "-xc++", "-E", "-v", "-"], input="",
                         capture_output=True, text=True).stderr
    dirs, inside = [], False
    for line in out.splitlines():
        if line.startswith("#include <...> search starts here"):
            inside = True
        elif line.startswith("End of search list"):
            inside = False
        elif inside and "/include/c++" in line:
            dirs.append(os.path.realpath(line.strip()))
    return dirs


def check(path, build, extra):
    args = ["clang-query-14", "-p", build, "--extra-arg=-w"]
    args += ["--extra-arg=" + a for a in extra]
    args += ["-f", "/dev/stdin", path]
    run = subprocess.run(args, input=QUERY, capture_output=True, text=True)
    findings, await_at = [], None
    for line in run.stdout.splitlines():
        m = BINDS.match(line)
        if not m:
            continue
        where = (os.path.realpath(m.group(1)), int(m.group(2)), int(m.group(3)))
        if m.group(4) == "await":
            await_at = where
        elif await_at is not None:
            findings.append((where, await_at))
    errors = [l for l in (run.stdout + run.stderr).splitlines() if ": error:" in l or "fatal error:" in l]
    if run.returncode != 0 and not errors:
        errors = ["clang-query ended with status %d" % run.returncode]
    return path, findings, errors


def line_of(path, number):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            for i, line in enumerate(f, 1):
                if i == number:
                    return line.strip()
    except OSError:
        pass
    return ""


def main():
    parser = argparse.ArgumentParser(description="Lists co_awaits whose operand builds an object "
                                     "with a non-trivial destructor (see platform/task.h).")
    parser.add_argument("builds", nargs="+", metavar="BUILD", help="a build folder with compile_commands.json")
    parser.add_argument("--windows", metavar="DIR", help="the Windows cross-build's folder")
    parser.add_argument("--jobs", "-j", type=int, default=os.cpu_count() or 1)
    parser.add_argument("--only", nargs="+", metavar="FILE", help="check these source files only")
    opts = parser.parse_args()
    only = {os.path.realpath(f) for f in opts.only} if opts.only else None
    start = time.monotonic()

    work = []  # (path, build, extra clang arguments)
    seen = set()
    for build in opts.builds:
        for path in units(build, seen):
            seen.add(path)
            work.append((path, build, []))
    if opts.windows:
        extra = ["--target=x86_64-w64-mingw32", "-nostdinc++"]
        extra += ["-isystem" + d for d in cross_includes(opts.windows)]
        for path in units(opts.windows, seen):
            seen.add(path)
            work.append((path, opts.windows, extra))

    if only is not None:
        work = [w for w in work if w[0] in only]
    findings, broken = {}, []  # the co_await's place -> the places of the objects
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
        for path, found, errors in pool.map(lambda w: check(*w), work):
            if errors:
                broken.append((path, errors))
            for temporary, await_at in found:
                findings.setdefault(await_at[:2], set()).add(temporary)

    for (path, line), objects in sorted(findings.items()):
        places = ", ".join("%d:%d" % (l, c) if p == path else "%s:%d:%d" % (os.path.relpath(p, ROOT), l, c)
                           for p, l, c in sorted(objects))
        print("%s:%d: co_await whose operand builds %d object(s) with a destructor (at %s): %s" %
              (os.path.relpath(path, ROOT), line, len(objects), places, line_of(path, line)))
    for path, errors in broken:
        print("check-await: %s could not be parsed:" % os.path.relpath(path, ROOT), file=sys.stderr)
        for e in errors[:5]:
            print("  " + e, file=sys.stderr)
    seconds = time.monotonic() - start
    print("check-await: %d translation units, %d co_await(s) against the rule, %.0f s" %
          (len(work), len(findings), seconds))
    if findings:
        print("check-await: make the task in a statement of its own and await it by name "
              "(see tool/roku_installer/platform/task.h)", file=sys.stderr)
        return 1
    return 2 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
