#!/usr/bin/env python3
"""Benchmark of mohawk-scripts and `mohawk list` against `cat` of the same output bytes.

Builds the workload archives with mohawk-bench-workloads (made with the library's archive writer),
checks that every workload's standard output, standard error and exit status are the expected ones
(bench/expected.txt holds their SHA-256 digests), then times each workload against `cat` of the same
bytes to the same kind of sink (a file, and /dev/null), the two alternating A B A B, and prints one
table row per workload and sink: median wall time, MB/s, peak RSS, and the ratio to `cat`. The
Python module's rows (cards-python-*) are timed instead against the same interpreter reading the
command's JSON document with json.loads (bench/python_routes.py), whose peak RSS the row names.

    bench/run.py [--build build/default] [--tools DIR] [--versus DIR] [--runs 5]
                 [--work /tmp/mohawk-bench] [--only generic,list] [--record | --check]

--build is the build folder whose generator makes the archives; --tools the build folder whose
programs are measured (default: the same), so an older build can be measured on the same archives.
--versus adds the programs of another build folder to the same alternation (A B C A B C) and
prints their median and the ratio of --tools to them. --record writes the digests of this run into
bench/expected.txt instead of checking them. --check makes the archives afresh, checks the digests
and exits, without timing anything (continuous integration runs it).
"""

import argparse
import glob
import hashlib
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import time

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(BENCH_DIR)
EXPECTED = os.path.join(BENCH_DIR, "expected.txt")

# name, program, arguments ("@name" is an archive or folder of the work folder, "<@name" such an archive
# as standard input), the stream that
# carries the workload's output ("out" or "err", or "file:NAME" for a file NAME of the work folder,
# which is then measured against `cp` of the same bytes, or "dir:NAME" for a folder NAME that each run
# writes afresh, against `cp -r`, or for `mohawk site` against `mohawk scripts` of the same archive to
# a file), and the least number of runs.
WORKLOADS = [
    ("generic", "mohawk-scripts", ["@generic.mhk", "CARD", "1"], "out", 0),
    ("assignments", "mohawk-scripts", ["@assignments.mhk", "CARD", "1"], "out", 0),
    ("hotspots", "mohawk-scripts", ["@hotspots.mhk", "HSPT", "1"], "out", 0),
    ("directory", "mohawk-scripts", ["@directory.mhk", "CARD", "1"], "err", 0),
    ("list", "mohawk", ["list", "@directory.mhk"], "out", 0),
    ("large-card", "mohawk-scripts", ["@large-card.mhk", "CARD", "1"], "out", 0),
    ("example", "mohawk-scripts", [os.path.join(SOURCE_DIR, "examples", "example.mhk"), "CARD", "1"], "out", 41),
    ("pack", "mohawk", ["pack", "-f", "@large-card.d", "-o", "@pack.mhk"], "file:pack.mhk", 0),
    ("replace", "mohawk", ["replace", "-f", "@large-card.mhk", "-o", "@replace.mhk", "NAME", "3", "@large-card.d/NAME/4"],
     "file:replace.mhk", 0),
    # One archive of 2,000 cards and 2,000 hotspot lists through each command that reads every card.
    ("cards-scripts", "mohawk", ["scripts", "@cards.mhk"], "out", 0),
    # From standard input, so that the document's "path" is the same in every work folder.
    ("cards-scripts-json", "mohawk", ["scripts", "--json", "-", "<@cards.mhk"], "out", 0),
    ("cards-xref", "mohawk", ["xref", "@cards.mhk"], "out", 0),
    ("cards-xref-json", "mohawk", ["xref", "--json", "@cards.mhk"], "out", 0),
    ("cards-map", "mohawk", ["map", "@cards.mhk"], "out", 0),
    # Its findings (a note for each card no link leads to), from standard input so that they name "-".
    ("cards-lint", "mohawk", ["lint", "-", "<@cards.mhk"], "out", 0),
    # The way back: `mohawk assemble` of the cards-scripts-json document and of its compact form,
    # the 4,000 resources written into a folder, which is measured against `cp -r` of the same files.
    ("cards-assemble", "mohawk", ["assemble", "-o", "@cards-assemble.d", "@cards.json"], "dir:cards-assemble.d", 0),
    ("cards-assemble-compact", "mohawk", ["assemble", "-o", "@cards-assemble-compact.d", "@cards-compact.json"],
     "dir:cards-assemble-compact.d", 0),
    # The way back from the text: `mohawk compile` of the folder `mohawk scripts -o` writes for cards.mhk,
    # the 4,000 resources written into a folder, measured against `mohawk scripts -o` itself.
    ("cards-compile", "mohawk", ["compile", "--archive", "@cards.mhk", "-o", "@cards-compile.d", "@cards-text.d"],
     "dir:cards-compile.d", 0),
    # The site of cards.mhk, read from standard input so that its index names the same path each time,
    # with its maps: the card pages' are drawn by mohawk itself, and the index's card map of 2,000 cards
    # is too large to be drawn, so that Graphviz is not run and the bytes do not depend on it.
    ("cards-site", "mohawk", ["site", "-", "-o", "@cards-site", "<@cards.mhk"], "dir:cards-site", 0),
    # The same commands on an archive of 8,000 cards and 8,000 hotspot lists (55 MB; only the first
    # cards named, as many as the directory's 16-bit offsets leave room for): against the rows above,
    # the growth, which should stay near 4. The JSON documents (2.3 and 0.7 GB) go to /dev/null only.
    ("cards-8000-scripts", "mohawk", ["scripts", "@cards-8000.mhk"], "out", 0),
    ("cards-8000-scripts-json-compact", "mohawk", ["scripts", "--json", "--compact", "-", "<@cards-8000.mhk"],
     "out:null", 0),
    ("cards-8000-xref", "mohawk", ["xref", "@cards-8000.mhk"], "out", 0),
    ("cards-8000-xref-json", "mohawk", ["xref", "--json", "@cards-8000.mhk"], "out:null", 0),
    ("cards-8000-map", "mohawk", ["map", "@cards-8000.mhk"], "out", 0),
    ("cards-8000-site", "mohawk", ["site", "-", "-o", "@cards-8000-site", "<@cards-8000.mhk"], "dir:cards-8000-site",
     0),
    # The Python module's xref() and scripts(id) of every card of the same archive (each run prints
    # the number of cards), against `mohawk xref --json` (resp. `scripts --json`) piped into
    # json.loads by the same interpreter: bench/python_routes.py holds both routes.
    ("cards-python-xref", "python", ["@@python_routes.py", "module", "xref", "@cards.mhk"], "vs-json", 0),
    ("cards-python-scripts", "python", ["@@python_routes.py", "module", "scripts", "@cards.mhk"], "vs-json", 0),
]

# Commands timed against the program of the other world that does the same work (the anchor), the two
# alternating, each row's output checked like the workloads': name, program, arguments (as above), the
# stream that carries the output ("out", "file:NAME", "dir:NAME", a folder each run writes afresh),
# and the anchor: a command of `sh -c` run in the work folder, or a pair of commands, the first run
# untimed before each run of the second ({mohawk} is the measured build's mohawk).
ANCHORED = [
    ("anchor-list", "mohawk", ["list", "@cards.mhk"], "out", "cat cards.mhk"),
    ("anchor-list-json", "mohawk", ["list", "--json", "@cards.mhk"], "out", "cat cards.mhk"),
    ("anchor-list-8000", "mohawk", ["list", "@cards-8000.mhk"], "out", "cat cards-8000.mhk"),
    ("anchor-check", "mohawk", ["check", "@cards.mhk"], "out", "md5sum cards.mhk"),
    ("anchor-check-8000", "mohawk", ["check", "@cards-8000.mhk"], "out", "md5sum cards-8000.mhk"),
    ("anchor-scripts", "mohawk", ["scripts", "@cards.mhk"], "out", "cat cards-scripts.txt"),
    ("anchor-scripts-json", "mohawk", ["scripts", "--json", "-", "<@cards.mhk"], "out", "cat cards.json"),
    ("anchor-scripts-json-compact", "mohawk", ["scripts", "--json", "--compact", "-", "<@cards.mhk"], "out",
     "cat cards-compact.json"),
    ("anchor-scripts-json-compact-8000", "mohawk", ["scripts", "--json", "--compact", "-", "<@cards-8000.mhk"], "out",
     "cat cards-8000-compact.json"),
    ("anchor-xref", "mohawk", ["xref", "@cards.mhk"], "out", "cat cards-xref.txt"),
    ("anchor-xref-json", "mohawk", ["xref", "--json", "@cards.mhk"], "out", "cat cards-xref.json"),
    ("anchor-replace", "mohawk", ["replace", "-f", "@large-card.mhk", "-o", "@replace.mhk", "NAME", "3",
                                  "@large-card.d/NAME/4"], "file:replace.mhk",
     "cp large-card.mhk replace.cp && sync replace.cp"),
    ("anchor-pack-tar", "mohawk", ["pack", "-f", "@large-card.d", "-o", "@pack.mhk"], "file:pack.mhk",
     "tar cf pack.tar large-card.d && sync pack.tar"),
    ("anchor-pack-cp", "mohawk", ["pack", "-f", "@large-card.d", "-o", "@pack.mhk"], "file:pack.mhk",
     ("rm -rf pack.cp", "cp -r large-card.d pack.cp && sync -f pack.cp")),
    ("anchor-extract", "mohawk", ["extract", "@large-card.mhk", "-d", "@extract.d"], "dir:extract.d",
     ("rm -rf extract.tar.d && mkdir extract.tar.d", "tar xf large-card.tar -C extract.tar.d && sync -f extract.tar.d")),
    # Python's script_text of every CARD and HSPT resource, written out as one text: the text dump's
    # bytes, against `mohawk scripts` of the archive (the module of the build, when it has one, under
    # the interpreter it is built for), on both archives: the interpreter's start weighs less on the
    # larger.
    ("anchor-python-script-text", "python", [os.path.join(BENCH_DIR, "script_text.py"), "@cards.mhk"], "out",
     "exec {mohawk} scripts cards.mhk"),
    ("anchor-python-script-text-8000", "python", [os.path.join(BENCH_DIR, "script_text.py"), "@cards-8000.mhk"],
     "out", "exec {mohawk} scripts cards-8000.mhk"),
]

# What the anchors read besides the archives: `mohawk` outputs made once for `cat` (the JSON
# documents are the DOCUMENTS), and the tar of the large card's folder.
ANCHOR_INPUTS = {"cards-scripts.txt": ["scripts"], "cards-xref.txt": ["xref"], "cards-xref.json": ["xref", "--json"]}

# The documents the assemble rows read, `mohawk scripts` of cards.mhk from standard input with these
# options: made afresh when a selected row reads one and removed at the end, as they are large.
DOCUMENTS = {"cards.json": ["--json"], "cards-compact.json": ["--json", "--compact"],
             "cards-8000-compact.json": ["--json", "--compact"]}


def document_archive(document):
    """The archive a document is made of: cards-8000.mhk for the cards-8000 ones, else cards.mhk."""
    return "cards-8000.mhk" if document.startswith("cards-8000") else "cards.mhk"

# The folder of card texts the compile row reads, `mohawk scripts -o` of cards.mhk: made afresh when
# a selected row reads it and removed at the end.
TEXT_FOLDER = "cards-text.d"

# What mohawk-bench-workloads makes.
WORKLOAD_ARCHIVES = ["generic.mhk", "assignments.mhk", "hotspots.mhk", "directory.mhk", "large-card.mhk", "cards.mhk",
                     "cards-8000.mhk"]

# Where each program lies in a build folder; `mohawk list` was `mohawk-resources list` in older builds.
PROGRAMS = {
    "mohawk-scripts": [os.path.join("tool", "mohawk-scripts")],
    "mohawk": [os.path.join("cli", "mohawk"), os.path.join("resource_tool", "mohawk-resources")],
}


def python_interpreter(build):
    """The interpreter the build's Python module is made for (its CMake cache's Python3_EXECUTABLE)."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("Python3_EXECUTABLE:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return sys.executable


def program_path(build, program):
    if program == "python":
        return python_interpreter(build)
    candidates = [os.path.join(build, path) for path in PROGRAMS[program]]
    return next((path for path in candidates if os.path.exists(path)), candidates[0])


def run(argv, stdout_path, stderr_path, redirect=True):
    """Runs argv with its outputs sent to the two paths; returns (seconds, exit status). An element
    "<PATH" of argv is no argument: the file becomes standard input (else /dev/null), unless
    `redirect` is false (the program then reads the element itself)."""
    flags = os.O_WRONLY | os.O_CREAT | os.O_TRUNC
    stdin_path = next((a[1:] for a in argv if redirect and a.startswith("<")), "/dev/null")
    argv = [a for a in argv if not (redirect and a.startswith("<"))]
    actions = [(os.POSIX_SPAWN_OPEN, 0, stdin_path, os.O_RDONLY, 0)]
    for fd, path in ((1, stdout_path), (2, stderr_path)):
        if path:  # None: inherited
            actions.append((os.POSIX_SPAWN_OPEN, fd, path, flags, 0o644))
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    seconds = time.perf_counter() - start
    return seconds, os.waitstatus_to_exitcode(status)


def peak_rss_kib(generator, argv, stdout_path, stderr_path):
    """The program's peak resident memory, spawned by the small generator process: a child of this
    Python process would count the interpreter's pages that it shared before exec."""
    out = os.path.join(os.path.dirname(stdout_path), "peak-rss.txt")
    run([generator, "peak-rss", stdout_path, stderr_path] + argv, out, None, redirect=False)
    with open(out) as f:
        return int(f.read())


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def folder_digest(path):
    """One digest of every file of the folder: its path in the folder, its size and its bytes."""
    h = hashlib.sha256()
    files = sorted(os.path.relpath(os.path.join(top, name), path) for top, _, names in os.walk(path) for name in names)
    for name in files:
        full = os.path.join(path, name)
        h.update(f"{name}\0{os.path.getsize(full)}\0".encode())
        with open(full, "rb") as f:
            h.update(f.read())
    return h.hexdigest()


def folder_size(path):
    return sum(os.path.getsize(os.path.join(top, name)) for top, _, names in os.walk(path) for name in names)


def read_expected():
    expected = {}
    if os.path.exists(EXPECTED):
        with open(EXPECTED) as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    name, out, err, status = line.split()
                    expected[name] = (out, err, int(status))
    return expected


def run_anchored(args, tools, generator, work, expected, recorded):
    """The ANCHORED rows selected by --only (all of them without it): the output checked, then the
    command and its anchor alternating. Returns the table rows and the number of unexpected outputs."""
    selected = [a for a in ANCHORED if not args.only or a[0] in args.only.split(",")]
    mohawk = os.path.abspath(program_path(tools, "mohawk"))
    module = os.path.join(os.path.abspath(tools), "python")
    inputs = {}  # what the anchors read, made once
    for name, program, arguments, stream, anchor in selected:
        commands = anchor if isinstance(anchor, tuple) else (None, anchor)
        for document, options in list(DOCUMENTS.items()) + list(ANCHOR_INPUTS.items()):
            if any(document in c for c in commands if c) and document not in inputs:
                argv = ([mohawk, "scripts"] + options + ["-", "<" + work(document_archive(document))]
                        if document in DOCUMENTS
                        else [mohawk] + options + [work("cards.mhk")])
                if run(argv, work(document), None)[1] != 0:
                    sys.exit(f"cannot make {document}")
                inputs[document] = True
        if "large-card.tar" in commands[1] and "large-card.tar" not in inputs:
            subprocess.run(["tar", "cf", work("large-card.tar"), "-C", args.work, "large-card.d"], check=True)
            inputs["large-card.tar"] = True
    failures = 0
    rows = []
    for name, program, arguments, stream, anchor in selected:
        setup, command = anchor if isinstance(anchor, tuple) else (None, anchor)
        command = command.format(mohawk=mohawk)
        # Run in the work folder as the anchor is, through the shell as it is, so that the paths the
        # outputs name are the same whatever the folder.
        rest = " ".join(shlex.quote(a[1:]) if a.startswith("@") else "< " + shlex.quote(a[2:]) if a.startswith("<@")
                        else shlex.quote(a) for a in arguments)
        if program == "python":
            if not glob.glob(os.path.join(module, "mohawk", "_mohawk*.so")):
                print(f"{name}: left out, the build has no Python module", file=sys.stderr)
                continue
            os.environ["PYTHONPATH"] = module
            executable = python_interpreter(tools)
        else:
            executable = os.path.abspath(program_path(tools, program))
        shell = lambda c: ["/bin/sh", "-c", "cd " + shlex.quote(args.work) + " && " + c]
        argv = shell("exec " + shlex.quote(executable) + " " + rest)
        out_path, err_path = work(name + ".stdout"), work(name + ".stderr")
        written = work(stream[len("file:"):]) if stream.startswith("file:") else None
        folder = work(stream[len("dir:"):]) if stream.startswith("dir:") else None
        clear = (lambda: shutil.rmtree(folder, ignore_errors=True)) if folder else (lambda: None)
        clear()
        _, status = run(argv, out_path, err_path)
        digests = (folder_digest(folder) if folder else digest(written if written else out_path), digest(err_path),
                   status)
        if args.record:
            recorded[name] = digests
        elif expected.get(name) != digests:
            print(f"{name}: output differs from the expected bytes ({digests} != {expected.get(name)})", file=sys.stderr)
            failures += 1
        if args.check:
            rows.append([name])
            continue
        size = folder_size(folder) if folder else os.path.getsize(written if written else out_path)
        sink = work("sink") if stream == "out" else "/dev/null"
        tool_times, anchor_times = [], []
        for _ in range(args.runs):
            clear()
            tool_times.append(run(argv, sink, "/dev/null")[0])
            if setup:
                run(shell(setup), None, None)
            anchor_times.append(run(shell(command), work("anchor-sink"), "/dev/null")[0])
        clear()
        peak = peak_rss_kib(generator, argv, out_path, err_path)
        clear()
        tool, reference = statistics.median(tool_times), statistics.median(anchor_times)
        shown = " ".join(arguments).replace("@", "").replace("<", "< ").replace(BENCH_DIR, "bench")
        rows.append([f"{'python ' if program == 'python' else 'mohawk '}{shown}", str(size), f"{tool * 1000:.2f}",
                     f"{peak / 1024:.1f}", command.replace(mohawk, "mohawk"), f"{reference * 1000:.2f}",
                     f"{tool / reference:.2f}"])
    for made in list(inputs) + ["anchor-sink", "pack.tar", "replace.cp"]:
        if os.path.exists(work(made)):
            os.remove(work(made))
    for made in ("pack.cp", "extract.tar.d", "extract.d"):
        shutil.rmtree(work(made), ignore_errors=True)
    return rows, failures


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build", "default"))
    parser.add_argument("--tools")
    parser.add_argument("--versus")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--work", default="/tmp/mohawk-bench")
    parser.add_argument("--only")
    parser.add_argument("--record", action="store_true")
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    if args.record and args.check:
        parser.error("--record and --check go one at a time")
    tools = args.tools or args.build
    if args.runs < 5:
        parser.error("--runs must be at least 5")
    os.makedirs(args.work, exist_ok=True)
    work = lambda name: os.path.join(args.work, name)

    generator = os.path.join(args.build, "bench", "mohawk-bench-workloads")
    # Archives left by another build may be stale: checking and recording make them afresh.
    made = args.record or args.check or not all(os.path.exists(work(a)) for a in WORKLOAD_ARCHIVES)
    if made:
        if run([generator, "workloads", args.work], None, None)[1] != 0:
            sys.exit("cannot make the workloads")

    # The folder `pack` reads: the large card's archive as `mohawk extract -d` writes it.
    folder = work("large-card.d")
    if args.record or args.check or not os.path.exists(folder) or made:
        subprocess.run(["rm", "-rf", folder], check=True)
        if run([program_path(tools, "mohawk"), "extract", work("large-card.mhk"), "-d", folder], None, None)[1] != 0:
            sys.exit("cannot extract the large card's archive")

    selected = [w for w in WORKLOADS if not args.only or w[0] in args.only.split(",")]
    documents = [d for d in DOCUMENTS if any("@" + d in w[2] for w in selected)]
    for document in documents:
        command = [program_path(tools, "mohawk"), "scripts"] + DOCUMENTS[document] + ["-",
                                                                                     "<" + work(document_archive(document))]
        if run(command, work(document), None)[1] != 0:
            sys.exit(f"cannot make {document}")
    texts = any("@" + TEXT_FOLDER in w[2] for w in selected)
    if texts:
        shutil.rmtree(work(TEXT_FOLDER), ignore_errors=True)
        command = [program_path(tools, "mohawk"), "scripts", "-o", work(TEXT_FOLDER), work("cards.mhk")]
        if run(command, None, None)[1] != 0:
            sys.exit(f"cannot make {TEXT_FOLDER}")
    expected = read_expected()
    recorded = dict(expected)
    cat = "/bin/cat"
    failures = 0
    rows = []
    for name, program, arguments, stream, least_runs in selected:
        rest = [os.path.join(BENCH_DIR, a[2:]) if a.startswith("@@") else work(a[1:]) if a.startswith("@") else "<" + work(a[2:]) if a.startswith("<@") else a
                for a in arguments]
        argv = [program_path(tools, program)] + rest
        versus_argv = [program_path(args.versus, program)] + rest if args.versus else None
        out_path, err_path = work(name + ".stdout"), work(name + ".stderr")
        written = work(stream[len("file:"):]) if stream.startswith("file:") else None
        folder = work(stream[len("dir:"):]) if stream.startswith("dir:") else None
        # A folder is written afresh by each run: the one before is removed first, untimed.
        clear = (lambda: shutil.rmtree(folder, ignore_errors=True)) if folder else (lambda: None)
        clear()
        if program == "python":
            # The module is imported from the measured build's folder.
            if not glob.glob(os.path.join(tools, "python", "mohawk", "_mohawk*.so")):
                print(f"{name}: left out, the build has no Python module", file=sys.stderr)
                continue
            os.environ["PYTHONPATH"] = os.path.abspath(os.path.join(tools, "python"))
        _, status = run(argv, out_path, err_path)
        digests = (folder_digest(folder) if folder else digest(written if written else out_path), digest(err_path), status)
        if args.record:
            recorded[name] = digests
        elif expected.get(name) != digests:
            print(f"{name}: output differs from the expected bytes ({digests} != {expected.get(name)})", file=sys.stderr)
            failures += 1
        if args.check:
            continue
        output = out_path if stream in ("out", "out:null") else err_path
        if stream == "vs-json":
            # The reference: the same interpreter reading the command's JSON document.
            json_argv = argv[:2] + ["json"] + argv[3:] + [program_path(tools, "mohawk")]
            module_times, json_times = [], []
            for _ in range(max(args.runs, least_runs)):
                module_times.append(run(argv, "/dev/null", "/dev/null")[0])
                json_times.append(run(json_argv, "/dev/null", "/dev/null")[0])
            peak = peak_rss_kib(generator, argv, out_path, err_path)
            json_peak = peak_rss_kib(generator, json_argv, work("json.stdout"), work("json.stderr"))
            module, reference = statistics.median(module_times), statistics.median(json_times)
            rows.append([name, f"none (json.loads route: peak RSS {json_peak / 1024:.1f} MiB)", "-",
                         f"{module * 1000:.2f}", "-", f"{peak / 1024:.1f}", f"{reference * 1000:.2f}",
                         f"{module / reference:.2f}"])
            continue
        if folder and arguments[0] == "site":
            # The reference: the text dump of the same archive to a file, and the folder's size
            # against the dump's.
            archive = next(a[1:] for a in rest if a.startswith("<"))
            reference_argv = [program_path(tools, "mohawk"), "scripts", archive]
            tool_times, reference_times = [], []
            for _ in range(max(args.runs, least_runs)):
                clear()
                tool_times.append(run(argv, "/dev/null", "/dev/null")[0])
                reference_times.append(run(reference_argv, work("sink"), "/dev/null")[0])
            size, text_size = folder_size(folder), os.path.getsize(work("sink"))
            clear()
            peak = peak_rss_kib(generator, argv, out_path, err_path)
            tool, reference = statistics.median(tool_times), statistics.median(reference_times)
            rows.append([name, f"folder (scripts; {size / text_size:.2f}x its {text_size} bytes)", str(size),
                         f"{tool * 1000:.2f}", f"{size / tool / 1e6:.1f}", f"{peak / 1024:.1f}",
                         f"{reference * 1000:.2f}", f"{tool / reference:.2f}"])
            continue
        if folder and arguments[0] == "compile":
            # The reference: `mohawk scripts -o` of the same archive, which wrote the texts, into a
            # new folder each run.
            archive = rest[rest.index("--archive") + 1]
            dumped = work(name + ".scripts")
            reference_argv = [program_path(tools, "mohawk"), "scripts", "-o", dumped, archive]
            tool_times, reference_times = [], []
            for _ in range(max(args.runs, least_runs)):
                clear()
                tool_times.append(run(argv, "/dev/null", "/dev/null")[0])
                shutil.rmtree(dumped, ignore_errors=True)
                reference_times.append(run(reference_argv, "/dev/null", "/dev/null")[0])
            size = folder_size(folder)
            clear()
            shutil.rmtree(dumped, ignore_errors=True)
            peak = peak_rss_kib(generator, argv, out_path, err_path)
            tool, reference = statistics.median(tool_times), statistics.median(reference_times)
            rows.append([name, "folder (scripts -o)", str(size), f"{tool * 1000:.2f}", f"{size / tool / 1e6:.1f}",
                         f"{peak / 1024:.1f}", f"{reference * 1000:.2f}", f"{tool / reference:.2f}"])
            continue
        if folder:
            # The reference: `cp -r` of a folder of the same files into the same folder.
            copy, copied = work(name + ".bytes"), work(name + ".cp")
            shutil.rmtree(copy, ignore_errors=True)
            shutil.copytree(folder, copy)
            tool_times, cp_times = [], []
            for _ in range(max(args.runs, least_runs)):
                clear()
                tool_times.append(run(argv, "/dev/null", "/dev/null")[0])
                shutil.rmtree(copied, ignore_errors=True)
                cp_times.append(run(["/bin/cp", "-r", copy, copied], None, None)[0])
            clear()
            peak = peak_rss_kib(generator, argv, out_path, err_path)
            size = folder_size(copy)
            tool, reference = statistics.median(tool_times), statistics.median(cp_times)
            rows.append([name, "folder (cp -r)", str(size), f"{tool * 1000:.2f}", f"{size / tool / 1e6:.1f}",
                         f"{peak / 1024:.1f}", f"{reference * 1000:.2f}", f"{tool / reference:.2f}"])
            for made in (folder, copy, copied):
                shutil.rmtree(made, ignore_errors=True)
            continue
        if written:
            # The reference: `cp` of a file of the same bytes to a file of the same folder.
            output = work(name + ".bytes")
            subprocess.run(["cp", written, output], check=True)
        size = os.path.getsize(output)
        runs = max(args.runs, least_runs)
        if written:
            tool_times, cp_times = [], []
            for _ in range(runs):
                tool_times.append(run(argv, "/dev/null", "/dev/null")[0])
                cp_times.append(run(["/bin/cp", output, work(name + ".cp")], None, None)[0])
            peak = peak_rss_kib(generator, argv, out_path, err_path)
            tool, reference = statistics.median(tool_times), statistics.median(cp_times)
            rows.append([name, "file (cp)", str(size), f"{tool * 1000:.2f}", f"{size / tool / 1e6:.1f}",
                         f"{peak / 1024:.1f}", f"{reference * 1000:.2f}", f"{tool / reference:.2f}"])
            continue
        for sink_kind in ("/dev/null",) if stream == "out:null" else ("file", "/dev/null"):
            sink = work("sink") if sink_kind == "file" else "/dev/null"
            tool_sinks = (sink, "/dev/null") if stream != "err" else ("/dev/null", sink)
            tool_times, cat_times, versus_times = [], [], []
            for _ in range(runs):
                tool_times.append(run(argv, *tool_sinks)[0])
                cat_times.append(run([cat, output], sink, "/dev/null")[0])
                if versus_argv:
                    versus_times.append(run(versus_argv, *tool_sinks)[0])
            peak = peak_rss_kib(generator, argv, *tool_sinks)
            tool, reference = statistics.median(tool_times), statistics.median(cat_times)
            row = [name, sink_kind, str(size), f"{tool * 1000:.2f}", f"{size / tool / 1e6:.1f}", f"{peak / 1024:.1f}",
                   f"{reference * 1000:.2f}", f"{tool / reference:.2f}"]
            if versus_argv:
                versus = statistics.median(versus_times)
                row += [f"{versus * 1000:.2f}", f"{tool / versus:.2f}"]
            rows.append(row)

    anchored_rows, anchored_failures = run_anchored(args, tools, generator, work, expected, recorded)
    failures += anchored_failures

    for document in documents:
        if os.path.exists(work(document)):
            os.remove(work(document))
    if texts:
        shutil.rmtree(work(TEXT_FOLDER), ignore_errors=True)
    for name, _, _, stream, _ in selected:
        if stream.startswith("dir:"):
            shutil.rmtree(work(stream[len("dir:"):]), ignore_errors=True)

    if args.check:
        if failures:
            sys.exit(f"{failures} workload(s) with unexpected output")
        print(f"{len(selected) + len(anchored_rows)} workloads: the expected output")
        return

    header = ["workload", "sink", "output bytes", "median ms", "MB/s", "peak RSS MiB", "cat median ms", "ratio to cat"]
    if args.versus:
        header += ["versus median ms", "ratio to versus"]
    print("| " + " | ".join(header) + " |")
    print("|---|---|" + "---:|" * (len(header) - 2))
    for row in rows:
        print("| " + " | ".join(row) + " |")

    if anchored_rows:
        print()
        header = ["command", "output bytes", "median ms", "peak RSS MiB", "anchor", "anchor median ms", "ratio"]
        print("| " + " | ".join(header) + " |")
        print("|---|---:|---:|---:|---|---:|---:|")
        for row in anchored_rows:
            print("| " + " | ".join(row) + " |")
    growth = [(r[0], r[1].split(" ")[0], r[3], r8[3]) for r in rows for r8 in rows
              if r8[0] == r[0].replace("cards-", "cards-8000-", 1) and r8[1].split(" ")[0] == r[1].split(" ")[0]
              and r[0] != r8[0]]
    if growth:
        print()
        print("| workload | sink | 2,000 cards ms | 8,000 cards ms | growth |")
        print("|---|---|---:|---:|---:|")
        for name, sink, ms, ms8 in growth:
            print(f"| {name} | {sink} | {ms} | {ms8} | {float(ms8) / float(ms):.2f} |")

    if args.record:
        with open(EXPECTED, "w") as f:
            f.write("# workload, SHA-256 of standard output, of standard error, exit status (bench/run.py --record)\n")
            for name in [w[0] for w in WORKLOADS] + [a[0] for a in ANCHORED]:
                if name in recorded:
                    out, err, status = recorded[name]
                    f.write(f"{name} {out} {err} {status}\n")
    if failures:
        sys.exit(f"{failures} workload(s) with unexpected output")


if __name__ == "__main__":
    main()
