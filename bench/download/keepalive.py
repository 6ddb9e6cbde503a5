#!/usr/bin/env python3
"""The keep-alive race: sequential requests to servers that close kept connections, through the
client's own HTTP layer and through Qt's access manager, measured alike.

Three servers, each a process of its own on the server cores (threads, one a connection): one
closes every connection right after its reply (without saying so), the others close a
connection once it has been idle for 5 ms or 50 ms. A request that comes while a server is
closing is never read. Each client runs --requests requests one after the other (the next at
once after a reply, or about when the connection has been idle for the server's time: see
bench_keepalive race) as GET, as a POST that changes state, and, for the client, as a POST
marked as a query (its lists and details); Qt's access manager has no such mark. Printed per
server and client: the failed requests per 1,000 (median and spread over the rounds) and, for
POSTs, the requests the server read twice (summed over the rounds); peak memory beside time.
Usage: keepalive.py BENCH_KEEPALIVE [--requests N (1000)] [--rounds N (3)] [--server-cores LIST]
                    [--client-cores LIST]
Targets: no query of the client fails more often than Qt's GET, and no POST that changes state
is read twice.
"""
import argparse, os, socket, statistics, subprocess, sys, tempfile, threading, time

from compare import cores, serve_threads

SERVERS = [("closes right after each reply", 0), ("closes idle after 5 ms", 5), ("closes idle after 50 ms", 50)]
CLIENTS = [("ours", "GET"), ("ours", "QUERY"), ("ours", "POST"), ("qt", "GET"), ("qt", "POST")]
REPLY = b'HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 27\r\n\r\n{"code": "1", "data": {}}\r\n'


def serve_connection(conn, idle_ms, log, lock):
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    pending = b""
    first = True
    try:
        while True:
            # A new connection waits for its first request; a kept one only for the idle time.
            conn.settimeout(30 if first else idle_ms / 1000.0)
            while b"\r\n\r\n" not in pending:
                data = conn.recv(65536)
                if not data:
                    return
                pending += data
            head, _, pending = pending.partition(b"\r\n\r\n")
            length = 0
            for line in head.split(b"\r\n")[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"content-length":
                    length = int(value.strip())
            conn.settimeout(30)
            while len(pending) < length:
                data = conn.recv(65536)
                if not data:
                    return
                pending += data
            pending = pending[length:]
            with lock:
                log.write(head.split(b" ")[1].decode() + "\n")
                log.flush()
            conn.sendall(REPLY)
            first = False
            if idle_ms == 0:
                return
    except (socket.timeout, OSError):
        return
    finally:
        conn.close()


def serve(idle_ms, log_path):
    lock = threading.Lock()
    with open(log_path, "a") as log:
        serve_threads(256, lambda conn: serve_connection(conn, idle_ms, log, lock))


def read_twice(log_path, run):
    """The requests of run (its ?n=) that the server read more than once."""
    seen = {}
    with open(log_path) as log:
        for target in log:
            if ("run=%s&" % run) in target:
                n = target.strip().rpartition("n=")[2]
                seen[n] = seen.get(n, 0) + 1
    return sum(1 for times in seen.values() if times > 1)


def run_client(binary, client, method, url, count, idle_ms, cpus):
    start = time.monotonic()
    proc = subprocess.run([binary, "race", client, method, url, str(count), str(idle_ms)], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True, preexec_fn=lambda: os.sched_setaffinity(0, cpus),
                          env=dict(os.environ, QT_LOGGING_RULES="*.debug=false"))
    if proc.returncode != 0:
        raise RuntimeError("%s %s failed: %s" % (client, method, proc.stderr[-400:]))
    out = dict(line.partition(" ")[::2] for line in proc.stdout.splitlines())
    out["wall_s"] = time.monotonic() - start
    return out


def spread(values):
    return "%g (%g-%g)" % (statistics.median(values), min(values), max(values))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("binary")
    parser.add_argument("--requests", type=int, default=1000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--server-cores", default="0-1")
    parser.add_argument("--client-cores", default="2-3")
    parser.add_argument("--serve", type=int, default=-1, help=argparse.SUPPRESS)
    parser.add_argument("--log", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.serve >= 0:
        serve(args.serve, args.log)
        return
    server_cpus, client_cpus = cores(args.server_cores), cores(args.client_cores)
    work = tempfile.mkdtemp(prefix="bench-keepalive-")
    print("%d sequential requests a run, %d rounds, load average %.2f %.2f %.2f"
          % ((args.requests, args.rounds) + os.getloadavg()))
    print("%-32s %-18s %22s %10s %8s %8s" % ("server", "client", "failed per 1000", "read twice", "run s", "peak MB"))
    for name, idle_ms in SERVERS:
        log_path = os.path.join(work, "read-%d.log" % idle_ms)
        server = subprocess.Popen([sys.executable, os.path.abspath(__file__), args.binary, "--serve", str(idle_ms),
                                   "--log", log_path], stdout=subprocess.PIPE, text=True,
                                  preexec_fn=lambda: os.sched_setaffinity(0, server_cpus))
        try:
            port = int(server.stdout.readline())
            results = {client: [] for client in CLIENTS}
            for r in range(args.rounds):
                k = r % len(CLIENTS)
                for client, method in CLIENTS[k:] + CLIENTS[:k]:
                    run = "%s-%s-%d" % (client, method, r)
                    url = "http://127.0.0.1:%d/call?run=%s" % (port, run)
                    out = run_client(args.binary, client, method, url, args.requests, idle_ms, client_cpus)
                    results[(client, method)].append(
                        (int(out["failed"]) * 1000.0 / args.requests, read_twice(log_path, run),
                         float(out["total_s"]), int(out["peak_rss_kb"]) / 1024.0, out["first_errors"]))
            for client, method in CLIENTS:
                rows = results[(client, method)]
                label = "%s %s" % (client, {"QUERY": "POST (query)", "POST": "POST"}.get(method, method))
                twice = sum(row[1] for row in rows) if method != "GET" else "-"
                print("%-32s %-18s %22s %10s %8.1f %8.1f" % (name, label, spread([row[0] for row in rows]), twice,
                                                           statistics.median(row[2] for row in rows),
                                                           statistics.median(row[3] for row in rows)))
                errors = [row[4] for row in rows if row[4]]
                if errors:
                    print("%-32s   e.g. %s" % ("", errors[0][:150]))
        finally:
            server.kill()
            server.wait()


if __name__ == "__main__":
    main()
