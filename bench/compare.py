#!/usr/bin/env python3
"""Compares two builds of mohawk-scripts run for run: standard output, standard error and exit status.

    bench/compare.py --old OLD_BUILD [--new build/default] [--build build/default] [--work DIR] [--jobs 6]

Inputs: every file of the fuzz corpus (fuzz/corpus/*/, the seeds made by the test archive builders
included), the example archive and the benchmark's workload archives. Each file is dumped as an
archive (CARD and HSPT 1, and every CARD and HSPT id that `mohawk list` of the old build finds, up
to 8 of each), and wrapped by mohawk-bench-workloads into an archive whose CARD 1 and HSPT 1 are
the file's bytes. Outputs are compared by SHA-256, streamed, so dumps that owe gigabytes
are compared in full. Prints the number of runs and every difference; exits 1 on a difference.
"""

import argparse
import concurrent.futures
import glob
import hashlib
import os
import subprocess
import sys
import tempfile

BENCH_DIR = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.dirname(BENCH_DIR)
MAX_IDS = 8


def outcome(program, arguments, work):
    """(SHA-256 of standard output, SHA-256 of standard error, exit status or -signal)."""
    with tempfile.TemporaryFile(dir=work) as err:
        process = subprocess.Popen([program] + arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)
        out = hashlib.sha256()
        for block in iter(lambda: process.stdout.read(1 << 20), b""):
            out.update(block)
        status = process.wait()
        err.seek(0)
        return out.hexdigest(), hashlib.sha256(err.read()).hexdigest(), status


def ids_of(resources_tool, archive):
    """The CARD and HSPT ids that a listing of the archive shows."""
    listing = subprocess.run([resources_tool, "list", archive], stdin=subprocess.DEVNULL, capture_output=True)
    ids = {"CARD": [], "HSPT": []}
    for line in listing.stdout.decode("latin-1").splitlines():
        fields = line.split()
        if len(fields) >= 2 and fields[0] in ids and fields[1].isdigit() and len(ids[fields[0]]) < MAX_IDS:
            ids[fields[0]].append(fields[1])
    return ids


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--old", required=True)
    parser.add_argument("--new", default=os.path.join(SOURCE_DIR, "build", "default"))
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build", "default"))
    parser.add_argument("--work", default="/tmp/mohawk-compare")
    parser.add_argument("--bench-work", default="/tmp/mohawk-bench")
    parser.add_argument("--jobs", type=int, default=6)
    args = parser.parse_args()
    os.makedirs(args.work, exist_ok=True)
    generator = os.path.join(args.build, "bench", "mohawk-bench-workloads")
    old_tool = os.path.join(args.old, "tool", "mohawk-scripts")
    new_tool = os.path.join(args.new, "tool", "mohawk-scripts")
    # `mohawk list` was `mohawk-resources list` in older builds.
    old_resources = os.path.join(args.old, "cli", "mohawk")
    if not os.path.exists(old_resources):
        old_resources = os.path.join(args.old, "resource_tool", "mohawk-resources")

    inputs = sorted(glob.glob(os.path.join(SOURCE_DIR, "fuzz", "corpus", "*", "*")))
    inputs.append(os.path.join(SOURCE_DIR, "examples", "example.mhk"))
    inputs += sorted(glob.glob(os.path.join(args.bench_work, "*.mhk")))

    # Wrapped copies, one folder per corpus folder (file names repeat between them).
    runs = []
    for folder in sorted({os.path.dirname(path) for path in inputs}):
        members = [path for path in inputs if os.path.dirname(path) == folder]
        target = os.path.join(args.work, "wrapped", os.path.basename(folder))
        os.makedirs(target, exist_ok=True)
        small = [path for path in members if os.path.getsize(path) < 16 << 20]
        for start in range(0, len(small), 200):
            subprocess.run([generator, "wrap", target] + small[start:start + 200], check=True)
        for path in small:
            wrapped = os.path.join(target, os.path.basename(path) + ".mhk")
            runs += [[wrapped, "CARD", "1"], [wrapped, "HSPT", "1"]]
    for path in inputs:
        ids = ids_of(old_resources, path)
        for tag in ("CARD", "HSPT"):
            for id in sorted(set(ids[tag]) | {"1"}):
                runs.append([path, tag, id])

    def compare(arguments):
        return arguments, outcome(old_tool, arguments, args.work), outcome(new_tool, arguments, args.work)

    differences = 0
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for arguments, old, new in pool.map(compare, runs):
            if old != new:
                differences += 1
                print("differs:", " ".join(arguments), old, new)
    print(f"{len(runs)} runs on {len(inputs)} files: {differences} differences")
    sys.exit(1 if differences else 0)


if __name__ == "__main__":
    main()
