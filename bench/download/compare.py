#!/usr/bin/env python3
"""Download throughput, CPU and peak memory of the download manager beside curl's and wget's.

The download manager writes a finished file to the disk before its rename and the folder after
it (fsync); curl and wget leave both to the system. "curl+sync" is curl followed by the same
two flushes (coreutils' sync of the file and of its folder), the yardstick of what they cost.

The same file is served by the demo platform and by an nginx started here on that file;
each round fetches it through the three clients from both servers, the order turning from
one round to the next; medians are printed with the spread (lowest to highest) of the rounds. Each
fetch is a process of its own, measured alike: wall time and user + system CPU by its rusage,
peak resident size by GNU time's (the process's own high-water mark: a child of this script
would count the script's pages it was forked with, about 12 MB, as its own; the launcher's
child is forked from a process of about 1 MB). Every file fetched is checked against the
served one (its SHA-256) before it is counted. Both servers run on one set of cores and every client on another, the
same for each (--server-cores, --client-cores), so that no side gets cores the other has not.
The transfer is measured alike on every side: each client also fetches a
file of one kilobyte from the same server in every round, and what that costs (the start of
the process, its libraries, a connection) is taken off its wall time and CPU for the large
file, so that the figures compare the transfers, whatever each process costs to start.
Usage: compare.py BENCH_BINARY [--size MB] [--rounds N] [--server-cores LIST] [--client-cores LIST]
Targets: the transfer's throughput at least 1.0 of both yardsticks' from both servers, its CPU
per GiB at most 1.2 of curl's, peak resident growth of the download manager at most 16 MB.
"""
import argparse, contextlib, hashlib, os, shutil, socket, statistics, subprocess, sys, tempfile, time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def serve_threads(backlog, handle):
    """Listens on a free loopback port, prints it, and runs handle(conn) on a thread of its own
    for every connection, for ever."""
    import threading
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(backlog)
    print(listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=handle, args=(conn,), daemon=True).start()


def cores(text):
    """The cores of a list such as "0-1,4"."""
    found = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        found.update(range(int(first), int(last or first) + 1))
    return found


def pinned(cpus):
    return lambda: os.sched_setaffinity(0, cpus)


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


def check_copy(path, digest, who):
    """Fails the run when path is not a copy of the served file (digest, its SHA-256)."""
    if not os.path.isfile(path):
        raise RuntimeError("%s left no file at %s" % (who, path))
    if sha256(path) != digest:
        raise RuntimeError("%s: %s differs from the served file" % (who, path))


def peak_of(path):
    """The peak resident size GNU time wrote to path, in KB (its last line: a failed command's
    status comes before it)."""
    return int(open(path).read().split()[-1])


def measured(argv, peak):
    """argv started by GNU time, which writes the process's peak resident size (KB) to peak."""
    return ["/usr/bin/time", "-f", "%M", "-o", peak] + argv


def run_measured(argv, cwd, cpus):
    """argv in cwd on cpus: wall s, CPU s (of it and the children it waited for), its peak
    resident size in KB and its standard output."""
    peak = os.path.join(cwd, "peak.txt")
    command = measured(argv, peak)
    start = time.monotonic()
    pid = os.fork()
    if pid == 0:
        os.sched_setaffinity(0, cpus)
        os.chdir(cwd)
        fd = os.open(os.path.join(cwd, "out.txt"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        os.dup2(fd, 1)
        err = os.open(os.path.join(cwd, "err.txt"), os.O_WRONLY | os.O_CREAT | os.O_TRUNC)
        os.dup2(err, 2)
        try:
            os.execv(command[0], command)
        finally:
            os._exit(127)
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    out = open(os.path.join(cwd, "out.txt")).read()
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError("%s failed: %s" % (argv[0], open(os.path.join(cwd, "err.txt")).read()[-400:]))
    return wall, usage.ru_utime + usage.ru_stime, peak_of(peak), out


def fetch_once(binary, client, url, digest, work, cpus):
    """One fetch by one client in a folder of its own, checked against the served file's
    digest: wall s, CPU s, peak MB, growth MB."""
    cwd = os.path.join(work, "run")
    os.makedirs(cwd, exist_ok=True)
    # The copy each client leaves: the download manager moves its file into the folder.
    copy = os.path.join(cwd, {"curl": "curl.bin", "curl+sync": "curl.bin", "wget": "wget.bin"}
                        .get(client, "DownLoad.bin"))
    if client == "curl":
        argv = ["curl", "-sS", "-o", copy, url]
    elif client == "curl+sync":
        argv = ["sh", "-c", 'curl -sS -o "$1" "$2" && sync "$1" && sync "$3"', "sh", copy, url, cwd]
    elif client == "wget":
        argv = ["wget", "-q", "-O", copy, url]
    else:
        argv = [binary, "fetch", url]
    wall, cpu, rss, out = run_measured(argv, cwd, cpus)
    check_copy(copy, digest, client)
    before = 0
    for line in out.splitlines():
        if line.startswith("rss_before_kb "):
            before = int(line.split()[1])
    shutil.rmtree(cwd, ignore_errors=True)
    return wall, cpu, rss / 1024, (rss - before) / 1024


def start_demo(binary, size_mb, cpus):
    """The demo platform serving a file of size_mb; the process and what it printed (url, file,
    small_url, small_file, base_url). It runs until its standard input is closed."""
    server = subprocess.Popen([binary, "serve", str(size_mb)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True, preexec_fn=pinned(cpus))
    info = {}
    while len(info) < 5:
        line = server.stdout.readline()
        if not line:
            sys.exit("the demo platform did not start")
        key, _, value = line.strip().partition(" ")
        info[key] = value
    return server, info


def start_nginx(root, workdir, cpus, platform):
    """nginx serving the files of root under /media/ and passing every other request on to
    the platform (its base address), as a front end does."""
    port = free_port()
    conf = os.path.join(workdir, "nginx.conf")
    user = "user root;" if os.getuid() == 0 else ""
    os.makedirs(os.path.join(workdir, "logs"), exist_ok=True)
    with open(conf, "w") as f:
        f.write("""%s
worker_processes 1;
daemon off;
error_log %s/logs/error.log;
pid %s/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path %s/tmp;
  proxy_temp_path %s/tmp;
  fastcgi_temp_path %s/tmp;
  uwsgi_temp_path %s/tmp;
  scgi_temp_path %s/tmp;
  server {
    listen 127.0.0.1:%d;
    location /media/ { alias %s/; }
    location / { proxy_pass %s; proxy_http_version 1.1; proxy_set_header Connection ""; }
  }
}
""" % (user, workdir, workdir, workdir, workdir, workdir, workdir, workdir, port, root, platform))
    proc = subprocess.Popen(["nginx", "-p", workdir, "-c", conf], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL, preexec_fn=pinned(cpus))
    for _ in range(100):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return proc, port
        except OSError:
            time.sleep(0.1)
    proc.kill()
    raise RuntimeError("nginx did not start")


@contextlib.contextmanager
def served(binary, size_mb, work, cpus):
    """The demo platform serving a file of size_mb (and one of 1 KB) and an nginx on the same
    folder, in front of the platform for everything else, both on cpus; yields the demo's lines
    (url, file, small_url, small_file, base_url) and nginx's port, and stops both after."""
    server, info = start_demo(binary, size_mb, cpus)
    nginx = None
    try:
        nginx, port = start_nginx(os.path.dirname(info["file"]), os.path.join(work, "nginx"), cpus,
                                  info["base_url"])
        yield info, port
    finally:
        if nginx:
            nginx.terminate()
            nginx.wait()
        server.stdin.close()
        server.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--size", type=int, default=1024, help="file size in MB (at least 1024)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--server-cores", default="0-1", help="cores of both servers, as 0-1,4")
    parser.add_argument("--client-cores", default="2-3", help="cores of every client")
    args = parser.parse_args()
    server_cpus, client_cpus = cores(args.server_cores), cores(args.client_cores)
    args.binary = os.path.abspath(args.binary)
    if args.size < 1024:
        sys.exit("--size: at least 1024 MB")

    work = tempfile.mkdtemp(prefix="bench-download-")
    try:
        with served(args.binary, args.size, work, server_cpus) as (info, port):
            path = info["file"]
            name = os.path.basename(path)
            urls = {"demo platform": info["url"], "nginx": "http://127.0.0.1:%d/media/%s" % (port, name)}
            small_name = os.path.basename(info["small_file"])
            small_urls = {"demo platform": info["small_url"],
                          "nginx": "http://127.0.0.1:%d/media/%s" % (port, small_name)}
            size_mb = os.path.getsize(path) / (1 << 20)
            digest, small_digest = sha256(path), sha256(info["small_file"])
            load_before = os.getloadavg()
            clients_all = ["DownLoad", "curl", "curl+sync", "wget"]
            results = {(s, c): [] for s in urls for c in clients_all}
            print("file %.0f MB, %d rounds, servers on cores %s, clients on cores %s, load average %.2f %.2f %.2f"
                  % ((size_mb, args.rounds, args.server_cores, args.client_cores) + load_before))
            for r in range(args.rounds):
                for source, url in urls.items():
                    k = r % len(clients_all)
                    clients = clients_all[k:] + clients_all[:k]
                    for client in clients:
                        small = fetch_once(args.binary, client, small_urls[source], small_digest, work, client_cpus)
                        large = fetch_once(args.binary, client, url, digest, work, client_cpus)
                        wall = max(large[0] - small[0], 1e-6)
                        cpu = max(large[1] - small[1], 0.0)
                        results[(source, client)].append((size_mb / wall, cpu / size_mb * 1024, large[2],
                                                          large[3], large[0], large[1], small[0], small[1]))
                        print("round %d  %-13s %-9s  transfer %7.1f MB/s  cpu %5.2f s/GiB  peak rss %6.1f MB"
                              "  (process: %.2f s, cpu %.2f s; start and 1 KB: %.2f s, cpu %.2f s)%s" % (
                                  r + 1, source, client, size_mb / wall, cpu / size_mb * 1024, large[2],
                                  large[0], large[1], small[0], small[1],
                                  "  (growth %.1f MB)" % large[3] if client == "DownLoad" else ""))
                        sys.stdout.flush()
            print()
            med = lambda rows, i: statistics.median(row[i] for row in rows)
            spread = lambda rows, i: "%.2f-%.2f" % (min(row[i] for row in rows), max(row[i] for row in rows))
            print("median of %d rounds, spread (lowest-highest) beside it; the transfer without the"
                  " 1 KB fetch's cost" % args.rounds)
            for source in urls:
                ours = results[(source, "DownLoad")]
                print("%s:" % source)
                for client in clients_all:
                    rows = results[(source, client)]
                    print("  %-9s  transfer %7.1f MB/s (%s)  cpu %5.2f s/GiB (%s)  peak rss %6.1f MB%s" % (
                        client, med(rows, 0), spread(rows, 0), med(rows, 1), spread(rows, 1), med(rows, 2),
                        "  (growth %5.1f MB, max %5.1f)" % (med(rows, 3), max(row[3] for row in rows))
                        if client == "DownLoad" else ""))
                for peer in clients_all[1:]:
                    theirs = results[(source, peer)]
                    print("  DownLoad / %-9s transfer throughput %.2f, cpu per GiB %.2f, peak rss %.2f" % (
                        peer, med(ours, 0) / med(theirs, 0), med(ours, 1) / max(med(theirs, 1), 1e-6),
                        med(ours, 2) / max(med(theirs, 2), 1e-6)))
            print("load average after %.2f %.2f %.2f" % os.getloadavg())
            print("targets: transfer throughput >= 1.00 of curl's and wget's from both servers (the flush"
                  " to the disk beside curl+sync's), cpu per GiB <= 1.20 of curl's, DownLoad peak rss"
                  " growth <= 16 MB")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
