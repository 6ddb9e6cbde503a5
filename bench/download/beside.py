#!/usr/bin/env python3
"""Pages beside downloads: N downloads at once from the host of the pages (default six), with
a page request every 200 ms beside them, through the client's download manager and request
helper, beside N curls fetching the same at once.

Each round runs both sides against the demo platform and against an nginx on the same file,
the servers' order and the sides' order turning from one round to the next. For the client it
prints the page replies' median and longest time, the longest the event loop went without a
turn (the window's thread, in the client) and the total time of the downloads; for curl the
total time of N curls started together; peak resident memory of each side beside its time.
Medians of the rounds with the spread (lowest-highest) at the end.
Usage: beside.py BENCH_BINARY [--downloads N] [--size MB] [--rounds N] [--server-cores LIST]
                              [--client-cores LIST]
"""
import argparse, os, shutil, statistics, sys, tempfile, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import cores, run_measured, served  # noqa: E402


def ours(binary, count, page_url, url, work, cpus):
    cwd = os.path.join(work, "run")
    os.makedirs(cwd, exist_ok=True)
    wall, cpu, rss, out = run_measured([binary, "beside", str(count), page_url, url], cwd, cpus)
    shutil.rmtree(cwd, ignore_errors=True)
    pages = [float(line.split()[1]) for line in out.splitlines() if line.startswith("page_ms ")]
    value = lambda key: float(next(line.split()[1] for line in out.splitlines() if line.startswith(key + " ")))
    return {"page_median": statistics.median(pages) if pages else float("nan"),
            "page_max": max(pages) if pages else float("nan"), "pages": len(pages),
            "gap": value("gui_gap_ms"), "total": value("total_s"), "rss": rss / 1024, "cpu": cpu}


def curls(count, url, work, cpus):
    """count curls started together, in one shell whose rusage holds the largest of them."""
    cwd = os.path.join(work, "run")
    os.makedirs(cwd, exist_ok=True)
    script = " ".join('curl -sS -o "%s/curl-%d.bin" "%s?n=%d" &' % (cwd, i, url, i) for i in range(count)) + " wait"
    wall, cpu, rss, _ = run_measured(["sh", "-c", script], cwd, cpus)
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
    nginx_base = "http://127.0.0.1:%d/media/" % port
    servers = {"demo platform": (info["url"], info["small_url"]),
               "nginx": (nginx_base + os.path.basename(info["file"]),
                         nginx_base + os.path.basename(info["small_file"]))}
    results = {(s, side): [] for s in servers for side in ("client", "curl")}
    print("%d downloads of %d MB at once, a page request every 200 ms beside them; %d rounds, servers on"
          " cores %s, clients on cores %s, load average %.2f %.2f %.2f"
          % ((args.downloads, args.size, args.rounds, args.server_cores, args.client_cores) + os.getloadavg()))
    names = list(servers)
    for r in range(args.rounds):
        order = names[r % 2:] + names[:r % 2]
        for source in order:
            url, page_url = servers[source]
            sides = ["client", "curl"] if (r // 2) % 2 == 0 else ["curl", "client"]
            for side in sides:
                if side == "client":
                    row = ours(binary, args.downloads, page_url, url, work, client_cpus)
                    print("round %d  %-13s client  pages: median %7.1f ms, longest %7.1f ms (%d)  longest gui gap"
                          " %6.1f ms  total %6.2f s  peak rss %6.1f MB" % (
                              r + 1, source, row["page_median"], row["page_max"], row["pages"], row["gap"],
                              row["total"], row["rss"]))
                else:
                    row = curls(args.downloads, url, work, client_cpus)
                    print("round %d  %-13s curl    total %6.2f s  peak rss %6.1f MB" % (
                        r + 1, source, row["total"], row["rss"]))
                results[(source, side)].append(row)
                sys.stdout.flush()
    print()
    med = lambda rows, key: statistics.median(row[key] for row in rows)
    spread = lambda rows, key: "%.2f-%.2f" % (min(row[key] for row in rows), max(row[key] for row in rows))
    print("median of %d rounds, spread (lowest-highest) beside it" % args.rounds)
    for source in names:
        mine, theirs = results[(source, "client")], results[(source, "curl")]
        print("%s:" % source)
        print("  client  page median %.1f ms (%s)  page longest %.1f ms (%s)  gui gap %.1f ms (%s)"
              "  total %.2f s (%s)  peak rss %.1f MB" % (
                  med(mine, "page_median"), spread(mine, "page_median"), med(mine, "page_max"),
                  spread(mine, "page_max"), med(mine, "gap"), spread(mine, "gap"), med(mine, "total"),
                  spread(mine, "total"), med(mine, "rss")))
        print("  curl x%d  total %.2f s (%s)  peak rss %.1f MB" % (
            args.downloads, med(theirs, "total"), spread(theirs, "total"), med(theirs, "rss")))
        print("  client / curl total time %.2f" % (med(mine, "total") / max(med(theirs, "total"), 1e-6)))
    print("load average after %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
