#!/usr/bin/env python3
"""A TCP proxy on loopback that holds every byte for a fixed delay in each direction, so that
a round trip through it takes at least twice that delay. A new connection's first bytes from
the client also wait for the round trip of TCP's handshake, which loopback makes at once: over
a link with this delay the client could send nothing before the server's answer to its
connection request had come back. It counts the connections it accepts; a line "count" on the
control port answers that number.
    delayproxy.py LISTEN_PORT TARGET_PORT ONE_WAY_MS CONTROL_PORT
"""
import asyncio
import sys
import time

accepted = 0
# The event loop holds its tasks weakly: a connection's task is kept here until it ends, so
# that it is never collected while it waits.
serving = set()


async def pipe(reader, writer, delay, not_before=0.0):
    queue = asyncio.Queue()

    async def forward():
        while True:
            due, data = await queue.get()
            wait = due - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            if not data:
                break
            writer.write(data)
            await writer.drain()
        try:
            writer.write_eof()
        except (OSError, RuntimeError):
            pass

    task = asyncio.create_task(forward())
    try:
        while True:
            data = await reader.read(65536)
            await queue.put((max(time.monotonic(), not_before) + delay, data))
            if not data:
                break
    except (ConnectionError, OSError):
        await queue.put((time.monotonic() + delay, b""))
    try:
        await task
    except (ConnectionError, OSError):
        pass


async def serve(target_port, delay, client_reader, client_writer):
    global accepted
    accepted += 1
    handshaken = time.monotonic() + 2 * delay
    task = asyncio.current_task()
    serving.add(task)
    try:
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        await asyncio.gather(pipe(client_reader, server_writer, delay, handshaken),
                             pipe(server_reader, client_writer, delay), return_exceptions=True)
        client_writer.close()
        server_writer.close()
    finally:
        serving.discard(task)


async def control(reader, writer):
    line = await reader.readline()
    if line.strip() == b"count":
        writer.write(b"%d\n" % accepted)
        await writer.drain()
    writer.close()


async def main():
    listen_port, target_port, one_way_ms, control_port = (int(a) for a in sys.argv[1:5])
    delay = one_way_ms / 1000.0
    proxy = await asyncio.start_server(lambda r, w: serve(target_port, delay, r, w), "127.0.0.1", listen_port)
    counter = await asyncio.start_server(control, "127.0.0.1", control_port)
    async with proxy, counter:
        await asyncio.gather(proxy.serve_forever(), counter.serve_forever())


asyncio.run(main())
