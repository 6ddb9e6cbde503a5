#!/usr/bin/env python3
"""Pages beside downloads: N downloads at once from the host of the pages (default six), with
a page request every 200 ms beside them, through the client's download manager and request
helper, beside N curls fetching the same at once, and the same page requests with no download
(the baseline of the page times).

The page is a platform reply: the first page of the live course list (12 courses), after a
sign-in, as the home page asks for it. Each round runs every side against the demo platform
and against an nginx on the same file that passes the pages on to the platform (so that the
pages and the downloads share a host on both), the servers' order and the sides' order turning
from one round to the next. For the client it prints the page replies' median and longest time,
the longest the event loop went without a turn (the window's thread, in the client) and the
total time of the downloads; for curl the total time of N curls started together; peak resident
memory of each side beside its time (for the curls, the sum of their peaks: they run at once),
each process's measured by GNU time as compare.py does. Every file fetched is checked against
the served one. Medians of the rounds with the spread (lowest-highest) at the end.
Usage: beside.py BENCH_BINARY [--downloads N] [--size MB] [--rounds N] [--server-cores LIST]
                              [--client-cores LIST]
"""
import argparse, os, shutil, statistics, sys, tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import check_copy, cores, measured, peak_of, run_measured, served, sha256  # noqa: E402


def ours(binary, count, base, url, digest, work, cpus):
    """count downloads of url beside the pages of base (count 0: the pages alone)."""
    cwd = os.path.join(work, "run")
    os.makedirs(cwd, exist_ok=True)
    wall, cpu, rss, out = run_measured([binary, "beside", str(count), base, url], cwd, cpus)
    for i in range(count):
        check_copy(os.path.join(cwd, "beside-%d.bin" % i), digest, "client")
    shutil.rmtree(cwd, ignore_errors=True)
    pages = [float(line.split()[1]) for line in out.splitlines() if line.startswith("page_ms ")]
    value = lambda key: float(next(line.split()[1] for line in out.splitlines() if line.startswith(key + " ")))
    return {"page_median": statistics.median(pages) if pages else float("nan"),
            "page_max": max(pages) if pages else float("nan"), "pages": len(pages),
            "gap": value("gui_gap_ms"), "total": value("total_s"), "rss": rss / 1024, "cpu": cpu}


def curls(count, url, digest, work, cpus):
    """count curls started together by one shell; their peaks are summed."""
    cwd = os.path.join(work, "run")
    os.makedirs(cwd, exist_ok=True)
    peaks = [os.path.join(cwd, "curl-%d.peak" % i) for i in range(count)]
    script = ""
    for i in range(count):
        command = measured(["curl", "-sS", "-o", "%s/curl-%d.bin" % (cwd, i), "%s?n=%d" % (url, i)], peaks[i])
        script += " ".join("'%s'" % arg for arg in command) + " & "
    wall, cpu, _, _ = run_measured(["sh", "-c", script + "wait"], cwd, cpus)
    for i in range(count):
        check_copy(os.path.join(cwd, "curl-%d.bin" % i), digest, "curl")
    rss = sum(peak_of(peak) for peak in peaks)
    shutil.rmtree(cwd, ignore_errors=True)
    return {"total": wall, "rss": rss / 1024, "cpu": cpu}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--downloads", type=int, default=6)
    parser.add_argument("--size", type=int, default=256, help="size of each download in MB")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--server-cores", default="0-1")
    parser.add_argument("--client-cores", default="2-3")
    args = parser.parse_args()
    server_cpus, client_cpus = cores(args.server_cores), cores(args.client_cores)
    binary = os.path.abspath(args.binary)
    work = tempfile.mkdtemp(prefix="bench-beside-")
    try:
        with served(binary, args.size, work, server_cpus) as (info, port):
            run_rounds(args, binary, info, port, work, client_cpus)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_rounds(args, binary, info, port, work, client_cpus):
    """The rounds, each side against each server, and the medians."""
    nginx_base = "http://127.0.0.1:%d" % port
    servers = {"demo platform": (info["url"], info["base_url"]),
               "nginx": (nginx_base + "/media/" + os.path.basename(info["file"]), nginx_base)}
    digest = sha256(info["file"])
    sides_all = ["client", "curl", "pages alone"]
    results = {(s, side): [] for s in servers for side in sides_all}
    print("%d downloads of %d MB at once, a page request every 200 ms beside them; %d rounds, servers on"
          " cores %s, clients on cores %s, load average %.2f %.2f %.2f"
          % ((args.downloads, args.size, args.rounds, args.server_cores, args.client_cores) + os.getloadavg()))
    names = list(servers)
    for r in range(args.rounds):
        order = names[r % 2:] + names[:r % 2]
        for source in order:
            url, base = servers[source]
            sides = sides_all[r % 3:] + sides_all[:r % 3]
            for side in sides:
                if side == "curl":
                    row = curls(args.downloads, url, digest, work, client_cpus)
                    print("round %d  %-13s curl         total %6.2f s  peak rss %6.1f MB" % (
                        r + 1, source, row["total"], row["rss"]))
                else:
                    row = ours(binary, args.downloads if side == "client" else 0, base, url, digest, work,
                               client_cpus)
                    print("round %d  %-13s %-11s  pages: median %7.1f ms, longest %7.1f ms (%d)  longest gui gap"
                          " %6.1f ms  total %6.2f s  peak rss %6.1f MB" % (
                              r + 1, source, side, row["page_median"], row["page_max"], row["pages"], row["gap"],
                              row["total"], row["rss"]))
                results[(source, side)].append(row)
                sys.stdout.flush()
    print()
    med = lambda rows, key: statistics.median(row[key] for row in rows)
    spread = lambda rows, key: "%.2f-%.2f" % (min(row[key] for row in rows), max(row[key] for row in rows))
    print("median of %d rounds, spread (lowest-highest) beside it" % args.rounds)
    for source in names:
        mine, theirs, alone = (results[(source, side)] for side in sides_all)
        print("%s:" % source)
        for label, rows in (("client", mine), ("pages alone", alone)):
            print("  %-11s  page median %.1f ms (%s)  page longest %.1f ms (%s)  gui gap %.1f ms (%s)"
                  "  total %.2f s (%s)  peak rss %.1f MB" % (
                      label, med(rows, "page_median"), spread(rows, "page_median"), med(rows, "page_max"),
                      spread(rows, "page_max"), med(rows, "gap"), spread(rows, "gap"), med(rows, "total"),
                      spread(rows, "total"), med(rows, "rss")))
        print("  curl x%d      total %.2f s (%s)  peak rss %.1f MB (the sum of the curls')" % (
            args.downloads, med(theirs, "total"), spread(theirs, "total"), med(theirs, "rss")))
        print("  client / curl total time %.2f, peak rss %.2f; page median beside downloads / alone %.2f" % (
            med(mine, "total") / max(med(theirs, "total"), 1e-6), med(mine, "rss") / max(med(theirs, "rss"), 1e-6),
            med(mine, "page_median") / max(med(alone, "page_median"), 1e-6)))
    print("load average after %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
