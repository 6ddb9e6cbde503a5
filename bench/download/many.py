#!/usr/bin/env python3
"""Many downloads to one slow server: 20 and 50 at once, through the client's download managers
(one a row, as the download list makes them) and through Qt's access manager (one a transfer),
measured alike.

The server is a process of its own on the server cores (threads, one a connection) that sends
every file (its own address, by a query) at --rate KB/s a connection, honouring "Range: bytes=N-".
Printed per count and client: the downloads that had bytes on disk, how long until the last of
them had its first, those that finished and failed (with the first reason), the run's time and
peak memory; medians with the spread of the rounds.
Usage: many.py BENCH_KEEPALIVE [--counts 20,50] [--size KB (16384)] [--rate KB/S (200)] [--rounds N (1)]
               [--server-cores LIST] [--client-cores LIST]
Target: every download finishes, none waits for another's end to begin.
"""
import argparse, os, re, socket, statistics, subprocess, sys, tempfile, threading, time

from compare import cores, serve_threads


def serve_connection(conn, size, rate):
    try:
        conn.settimeout(60)
        pending = b""
        while b"\r\n\r\n" not in pending:
            data = conn.recv(65536)
            if not data:
                return
            pending += data
        head = pending.partition(b"\r\n\r\n")[0].decode("latin-1")
        match = re.search(r"(?im)^range:\s*bytes=(\d+)-", head)
        first = int(match.group(1)) if match else 0
        if first >= size:
            conn.sendall(b"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */%d\r\nContent-Length: 0\r\n\r\n"
                         % size)
            return
        status = b"206 Partial Content" if match else b"200 OK"
        conn.sendall(b"HTTP/1.1 %s\r\nContent-Type: video/mp4\r\nContent-Range: bytes %d-%d/%d\r\n"
                     b"Content-Length: %d\r\nConnection: close\r\n\r\n" % (status, first, size - 1, size, size - first))
        piece = 16384
        block = bytes(piece)
        sent = first
        start = time.monotonic()
        while sent < size:
            n = min(piece, size - sent)
            conn.sendall(block[:n])
            sent += n
            # At the rate, from the start of the body.
            ahead = (sent - first) / rate - (time.monotonic() - start)
            if ahead > 0:
                time.sleep(ahead)
    except OSError:
        return
    finally:
        conn.close()


def serve(size, rate):
    serve_threads(512, lambda conn: serve_connection(conn, size, rate))


def spread(values, fmt="%g"):
    return (fmt + " (" + fmt + "-" + fmt + ")") % (statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--counts", default="20,50")
    parser.add_argument("--size", type=int, default=16384, help="KB a file")
    parser.add_argument("--rate", type=int, default=200, help="KB/s a connection")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--server-cores", default="0-1")
    parser.add_argument("--client-cores", default="2-3")
    parser.add_argument("--serve", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    args.binary = os.path.abspath(args.binary)
    size, rate = args.size * 1024, args.rate * 1024
    if args.serve:
        serve(size, rate)
        return
    server_cpus, client_cpus = cores(args.server_cores), cores(args.client_cores)
    server = subprocess.Popen([sys.executable, os.path.abspath(__file__), args.binary, "--serve", "--size",
                               str(args.size), "--rate", str(args.rate)], stdout=subprocess.PIPE, text=True,
                              preexec_fn=lambda: os.sched_setaffinity(0, server_cpus))
    try:
        port = int(server.stdout.readline())
        url = "http://127.0.0.1:%d/video.mp4" % port
        print("files of %d KB at %d KB/s a connection (%.1f s each), %d rounds, load average %.2f %.2f %.2f"
              % ((args.size, args.rate, size / rate, args.rounds) + os.getloadavg()))
        print("%6s %-6s %14s %22s %14s %14s %14s %10s" % ("count", "client", "had bytes", "last first bytes s",
                                                          "finished", "failed", "run s", "peak MB"))
        for count in [int(c) for c in args.counts.split(",")]:
            results = {"ours": [], "qt": []}
            for r in range(args.rounds):
                for client in (["ours", "qt"] if r % 2 == 0 else ["qt", "ours"]):
                    with tempfile.TemporaryDirectory(prefix="bench-many-") as work:
                        proc = subprocess.run([args.binary, "downloads", client, url, str(count)], cwd=work,
                                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                              timeout=max(600, 20 * size / rate),
                                              preexec_fn=lambda: os.sched_setaffinity(0, client_cpus),
                                              env=dict(os.environ, QT_LOGGING_RULES="*.debug=false"))
                    if proc.returncode != 0:
                        raise RuntimeError("%s failed: %s" % (client, proc.stderr[-400:]))
                    results[client].append(dict(line.partition(" ")[::2] for line in proc.stdout.splitlines()))
            for client, rows in results.items():
                print("%6d %-6s %14s %22s %14s %14s %14s %10s" % (
                    count, client, spread([int(r["started"]) for r in rows]),
                    spread([float(r["first_bytes_s"]) for r in rows], "%.2f"),
                    spread([int(r["finished"]) for r in rows]), spread([int(r["failed"]) for r in rows]),
                    spread([float(r["total_s"]) for r in rows], "%.1f"),
                    spread([int(r["peak_rss_kb"]) / 1024.0 for r in rows], "%.1f")))
                errors = [r["first_errors"] for r in rows if r.get("first_errors")]
                if errors:
                    print("%13s e.g. %s" % ("", errors[0][:150]))
    finally:
        server.kill()
        server.wait()


if __name__ == "__main__":
    main()
