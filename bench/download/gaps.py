#!/usr/bin/env python3
"""The window's longest gap while downloads write: one download to a slow disk, and six at once
to the plain download folder.

The demo platform serves one file; each round runs both cases through every binary given,
the order of the binaries turning from one round to the next, each case a process of its own
on the same cores. The slow disk is a file system of its own (ext4 on a loop device, mounted
over the download folder) that takes no writes for --frozen ms of every --period ms while bytes
are left to write; the figure is the longest time between two turns of a 10 ms timer of the
thread that runs the window, from the first download's start to the last one's end (the quit after it, which writes the
records, is left out: no window waits for it) and while every download is in its body (none
created, opened or finished meanwhile). Medians with the spread (lowest to highest) of the rounds.
A third case writes one download to a folder whose writes are throttled to --throttle MB/s
(bench_throttled_folder, a user-space file system; built where libfuse3 is installed).
Usage: gaps.py BINARY [LABEL=BINARY ...] [--size MB] [--rounds N] [--frozen MS] [--period MS] [--throttle MB/S]
               [--trace MS]
Target: the longest gap at most 50 ms in both cases.
"""
import argparse, os, statistics, subprocess, sys, tempfile, shutil

from compare import cores, start_demo


def run_case(binary, url, size, count, frozen, period, cpus, trace_ms=0, trace_file=None, throttle=0):
    work = tempfile.mkdtemp(prefix="bench-gaps-")
    env = dict(os.environ)
    if trace_ms > 0:
        env["ORVANTO_STALL_TRACE"] = str(trace_ms)
    try:
        proc = subprocess.run([binary, "gaps", url, str(size), str(count), str(frozen), str(period), str(throttle)],
                              cwd=work,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env,
                              preexec_fn=lambda: os.sched_setaffinity(0, cpus))
        if proc.returncode != 0:
            raise RuntimeError("%s gaps failed: %s" % (binary, proc.stderr[-400:]))
        if trace_file:
            with open(trace_file, "w") as out:
                out.write(proc.stderr)
        return {k: float(v) for k, _, v in (line.partition(" ") for line in proc.stdout.splitlines()) if v}
    finally:
        shutil.rmtree(work, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binaries", nargs="+", help="BINARY or LABEL=BINARY")
    parser.add_argument("--size", type=int, default=512, help="file size in MB")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--frozen", type=int, default=300, help="ms of every period the slow disk takes no writes")
    parser.add_argument("--period", type=int, default=500)
    parser.add_argument("--throttle", type=float, default=40,
                        help="MB/s of the throttled folder (its case runs where bench_throttled_folder was built)")
    parser.add_argument("--trace", type=int, default=0,
                        help="MS: what the window's thread did in every gap over MS, to gaps-trace-*.txt here")
    parser.add_argument("--server-cores", default="0-1")
    parser.add_argument("--client-cores", default="2-3")
    args = parser.parse_args()
    server_cpus, client_cpus = cores(args.server_cores), cores(args.client_cores)
    binaries = []
    for item in args.binaries:
        label, _, path = item.rpartition("=")
        binaries.append((label or "DownLoad", os.path.abspath(path)))

    server, info = start_demo(binaries[0][1], args.size, server_cpus)
    try:
        size = os.path.getsize(info["file"])
        cases = [("one to a slow disk", 1, args.frozen, 0), ("six to the folder", 6, -1, 0)]
        throttled = os.path.join(os.path.dirname(binaries[0][1]), "bench_throttled_folder")
        if os.path.exists(throttled):
            cases.append(("one, throttled", 1, -1, int(args.throttle * 1e6)))
        else:
            print("no %s (libfuse3 missing at the build): no throttled folder" % throttled)
        results = {(label, case[0]): [] for label, _ in binaries for case in cases}
        print("file %d MB, %d rounds, slow disk frozen %d ms of every %d, throttled folder %g MB/s,"
              " load average %.2f %.2f %.2f"
              % ((args.size, args.rounds, args.frozen, args.period, args.throttle) + os.getloadavg()))
        for r in range(args.rounds):
            k = r % len(binaries)
            for label, binary in binaries[k:] + binaries[:k]:
                for name, count, frozen, throttle in cases:
                    trace_file = None
                    if args.trace > 0:
                        trace_file = "gaps-trace-%s-%s-%d.txt" % (label, name.replace(" ", "-").replace(",", ""), r + 1)
                    got = run_case(binary, info["url"], size, count, frozen, args.period, client_cpus, args.trace,
                                   trace_file, throttle)
                    results[(label, name)].append(got)
                    print("round %d  %-5s %-19s longest gap %5.0f ms (%4.0f ms of it waiting for a CPU, at %5.1f s),"
                          " during the bodies %5.0f ms  transfer %6.2f s  (disk frozen %.1f s)"
                          % (r + 1, label, name, got["gap_ms"], got["gap_cpu_wait_ms"], got["gap_at_ms"] / 1000,
                             got["body_gap_ms"], got["transfer_s"], got.get("frozen_ms", 0) / 1000))
                    sys.stdout.flush()
        print()
        print("median of %d rounds, spread (lowest-highest) beside it" % args.rounds)
        for label, _ in binaries:
            for name, _, _, _ in cases:
                rows = results[(label, name)]
                gap = [row["gap_ms"] for row in rows]
                own = [row["gap_ms"] - row["gap_cpu_wait_ms"] for row in rows]
                body = [row["body_gap_ms"] for row in rows]
                wall = [row["transfer_s"] for row in rows]
                print("  %-5s %-19s longest gap %5.0f ms (%.0f-%.0f), less its wait for a CPU %5.0f ms (%.0f-%.0f),"
                      " during the bodies %5.0f ms (%.0f-%.0f)  transfer %6.2f s (%.2f-%.2f)"
                      % (label, name, statistics.median(gap), min(gap), max(gap), statistics.median(own), min(own),
                         max(own), statistics.median(body), min(body), max(body), statistics.median(wall), min(wall),
                         max(wall)))
        print("load average after %.2f %.2f %.2f" % os.getloadavg())
        print("target: longest gap <= 50 ms in every case")
    finally:
        server.stdin.close()
        server.wait()


if __name__ == "__main__":
    main()
