#!/usr/bin/env python3
"""Window geometry a rootless frame must follow, as raw requests.

    scripts/with-server -- fuzz/repro/rootless_frames.py [CASE...]
    scripts/with-server -- fuzz/repro/rootless_frames.py --seed [CASE...]

Each case creates top-level windows with a background and a border pixel,
maps them and changes them, then makes a round trip: a server that writes
past a frame dies under the sanitizers and the round trip finds the
connection gone (exit status 1). Cases (all by default):

  grow-border   100x100 border 0, mapped, then one ConfigureWindow
                (width, height, border width: 800x600 border 1)
  huge-map      65535x100 and 32767x32767 windows with border 10, mapped,
                cleared and filled all over

With --seed, each case is also written as a seed of server_fuzzer
(fuzz/corpus/server_fuzzer/rootless-CASE, the format capture-seed
writes), with the IDs of this connection. Needs only the standard library."""
import os
import socket
import struct
import sys

LITERAL = 48 * 4  # client 0, "a request as it stands in the input"
TURN = 56 * 4     # client 0, "let the server run"

BLUE, RED, GREEN = 0x0000FF, 0xC00000, 0x00A000
CW_BACK_PIXEL, CW_BORDER_PIXEL = 0x2, 0x8


def connect():
    display = os.environ.get("DISPLAY", ":0")
    number = display.split(":")[1].split(".")[0]
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.connect(f"/tmp/.X11-unix/X{number}")
    s.sendall(struct.pack("<BxHHHHxx", ord("l"), 11, 0, 0, 0))
    head = recv(s, 8)
    if head[0] != 1:
        sys.exit("rootless_frames: the server refused the connection")
    body = recv(s, 4 * struct.unpack_from("<H", head, 6)[0])
    base = struct.unpack_from("<I", body, 4)[0]
    vendor_len, formats = struct.unpack_from("<H", body, 16)[0], body[21]
    at = 32 + (vendor_len + 3) // 4 * 4 + 8 * formats
    root = struct.unpack_from("<I", body, at)[0]
    return s, base, root


def recv(s, n):
    out = b""
    while len(out) < n:
        chunk = s.recv(n - len(out))
        if not chunk:
            sys.exit("rootless_frames: the server went away")
        out += chunk
    return out


def request(opcode, data, body):
    return struct.pack("<BBH", opcode, data, 1 + len(body) // 4) + body


def create_window(wid, parent, x, y, w, h, border):
    body = struct.pack("<IIhhHHHHII", wid, parent, x, y, w, h, border, 1, 0, CW_BACK_PIXEL | CW_BORDER_PIXEL)
    return request(1, 0, body + struct.pack("<II", BLUE, RED))


def map_window(wid):
    return request(8, 0, struct.pack("<I", wid))


def destroy_window(wid):
    return request(4, 0, struct.pack("<I", wid))


def configure(wid, mask, values):
    return request(12, 0, struct.pack("<IHxx", wid, mask) + b"".join(struct.pack("<I", v) for v in values))


def draw_all_over(wid, gc):
    return [
        request(61, 0, struct.pack("<IhhHH", wid, 0, 0, 0, 0)),                      # ClearArea
        request(55, 0, struct.pack("<IIIII", gc, wid, 0x4 | 0x10000, GREEN, 0)),     # CreateGC
        request(70, 0, struct.pack("<IIhhHH", wid, gc, -32768, -32768, 65535, 65535)),  # PolyFillRectangle
        request(60, 0, struct.pack("<I", gc)),                                       # FreeGC
    ]


def grow_border(base, root):
    w = base | 1
    return [create_window(w, root, 60, 80, 100, 100, 0), map_window(w),
            configure(w, 0x4 | 0x8 | 0x10, [800, 600, 1]), destroy_window(w)]


def huge_map(base, root):
    out = []
    for i, (width, height) in enumerate([(65535, 100), (32767, 32767)]):
        w, gc = base | (2 + 2 * i), base | (3 + 2 * i)
        out += [create_window(w, root, 0, 0, width, height, 10), map_window(w)]
        out += draw_all_over(w, gc)
        out.append(destroy_window(w))
    return out


CASES = {"grow-border": grow_border, "huge-map": huge_map}


def seed(requests):
    out = bytearray([0, 0])  # depth 24; one client, LSB first, well-formed prefix
    for i, req in enumerate(requests):
        out += bytes([LITERAL]) + (len(req) // 4 - 1).to_bytes(2, "little") + req
        out.append(TURN)
    return bytes(out)


def main():
    args = sys.argv[1:]
    write_seeds = "--seed" in args
    names = [a for a in args if a != "--seed"] or list(CASES)
    for name in names:
        if name not in CASES:
            sys.exit(__doc__)
        s, base, root = connect()
        requests = CASES[name](base, root)
        s.sendall(b"".join(requests) + request(43, 0, b""))  # GetInputFocus: a round trip
        # Errors (32 bytes each) may come before the reply; the reply's type is 1.
        while True:
            packet = recv(s, 32)
            if packet[0] == 1:
                break
        s.close()
        print(f"{name}: the server lived through it (IDs from {base:#x}, root {root:#x})")
        if write_seeds:
            here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
            path = os.path.join(here, "corpus", "server_fuzzer", "rootless-" + name)
            with open(path, "wb") as f:
                f.write(seed(requests))
            print(f"{path}: written")


if __name__ == "__main__":
    main()
