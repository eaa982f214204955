#!/usr/bin/env python3
"""A game server's side of the message protocol, for the client's end-to-end test.

Written from the protocol's description only, with its own arithmetic (Python's pow) and its
own RC4: it shares no code with the client. It listens on a loopback port of its choosing,
prints "PORT <port> PARAMS <hex>" (the 136-byte parameter block of a test group whose private
value only this script knows), accepts one connection and plays one scenario:

  exchange  handshake, then checks every byte of the client's messages and answers with its
            own, cut into many small TCP segments; prints "OK" when all matched
  notice    answers the client's value with a notice packet (kind 2, value 0x1234)
  badlen    answers with a key packet of the wrong length
  overcount after the handshake, sends a message whose count exceeds its maximum

For the scenarios that end with the client closing the connection it prints "CLOSED" once it
sees the end of the stream. Any mismatch prints "FAIL <why>" and exits with status 1.
"""
import random
import select
import socket
import struct
import sys
import time

# The test group: a 512-bit safe prime, generator 2.
P = int(
    "d28be75a44d8a130da728126caef61228b33647c3ebd17d822e51617237ea9e7"
    "b6c390e2b6d0ee5513afd0a60e6b95ee8cf6040da3c1be378afafc5effc3913f", 16)
G = 2
M32 = 0xFFFFFFFF
TIMEOUT = 10.0


def fail(why):
    print("FAIL " + why, flush=True)
    sys.exit(1)


def rol(v, s):
    return ((v << s) | (v >> (32 - s))) & M32


def mix_key(key):
    """The key mixing applied to the 20-byte session key before the RC4 schedule."""
    kb = bytes(key[:20]) + bytes(20 - len(key[:20]))
    w = [int.from_bytes(kb[4 * i:4 * i + 4], "little") for i in range(5)]
    a, b, c = 0x67452301, 0xEFCDAB89, 0x98BADCFE
    t0 = (rol(a, 5) + w[0] + 0xB7103887) & M32
    t1 = (rol(t0, 5) + w[1] + ((rol(b, 30) & a) ^ c) + 0x6AB4CE0F) & M32
    t2 = (rol(t1, 5) + w[2] + (((rol(b, 30) ^ rol(a, 30)) & t0) ^ rol(b, 30)) + 0xF33D5697) & M32
    t3 = (rol(a, 3) + w[3] + rol(t0, 30) + (t1 ^ t2 ^ rol(b, 30)) + 0x6ED9EBA1) & M32
    out = [
        (w[0] + rol(a, 28)) & M32,
        (w[1] + rol(b, 28)) & M32,
        (w[2] + t2) & M32,
        (w[3] + w[4] + t1 + rol(t3, 5) + (t2 ^ rol(b, 28) ^ rol(a, 30)) + 0x6ED9EBA1) & M32,
        (w[4] + t3) & M32,
    ]
    return b"".join(x.to_bytes(4, "little") for x in out)


class Rc4:
    def __init__(self, key):
        s = list(range(256))
        j = 0
        for i in range(256):
            j = (j + s[i] + key[i % len(key)]) & 255
            s[i], s[j] = s[j], s[i]
        self.s, self.i, self.j = s, 0, 0

    def copy(self):
        other = Rc4.__new__(Rc4)
        other.s, other.i, other.j = list(self.s), self.i, self.j
        return other

    def crypt(self, data):
        s, i, j = self.s, self.i, self.j
        out = bytearray(len(data))
        for k, byte in enumerate(data):
            i = (i + 1) & 255
            j = (j + s[i]) & 255
            s[i], s[j] = s[j], s[i]
            out[k] = byte ^ s[(s[i] + s[j]) & 255]
        self.i, self.j = i, j
        return bytes(out)


def recv_exact(conn, n):
    data = b""
    deadline = time.time() + TIMEOUT
    while len(data) < n:
        left = deadline - time.time()
        if left <= 0:
            fail("timed out after %d of %d bytes" % (len(data), n))
        ready, _, _ = select.select([conn], [], [], left)
        if not ready:
            continue
        chunk = conn.recv(n - len(data))
        if not chunk:
            fail("client closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def wait_closed(conn):
    deadline = time.time() + TIMEOUT
    while time.time() < deadline:
        ready, _, _ = select.select([conn], [], [], deadline - time.time())
        if ready:
            try:
                chunk = conn.recv(4096)
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                print("CLOSED", flush=True)
                return
    fail("client did not close")


# ---- messages (little-endian, no padding; the client sets bit 15 of its ids) ----

def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def utf16(text):
    return u16(len(text)) + text.encode("utf-16-le")


def client_messages():
    """What the test makes the client send, in order."""
    out = u16(0x8001) + u32(0x01020304) + utf16("Grüße, Welt") + u16(260) + bytes((k * 3) & 255 for k in range(260))
    out += bytes([3]) + u16(0x0102) + u16(0xFFFF) + u16(7)
    for k in range(10):
        out += u16(0x8002) + bytes(((k + j) & 255) for j in range(400))
    out += u16(0x8003)
    return out


def server_messages():
    out = u16(0x10) + u32(0xCAFEBABE) + utf16("héllo wörld, ünïcode ✓")
    out += u16(0x11) + u16(3000) + bytes((k * 7 + 1) & 255 for k in range(3000))
    out += u16(0x12) + bytes([3]) + u32(1) + u32(2) + u32(3) + u32(4) + u32(5) + u32(6)
    out += u16(0x13)
    return out


def main():
    mode = sys.argv[1] if len(sys.argv) > 1 else "exchange"
    rng = random.SystemRandom()
    private = rng.getrandbits(500) | (1 << 499)
    public = pow(G, private, P)
    params = u32(1) + u32(G) + P.to_bytes(64, "little") + public.to_bytes(64, "little")

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    print("PORT %d PARAMS %s" % (listener.getsockname()[1], params.hex()), flush=True)
    ready, _, _ = select.select([listener], [], [], TIMEOUT)
    if not ready:
        fail("no connection")
    conn, _ = listener.accept()
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    head = recv_exact(conn, 2)
    if head[0] != 0 or head[1] < 3 or head[1] > 66:
        fail("client packet %s" % head.hex())
    x = int.from_bytes(recv_exact(conn, head[1] - 2), "little")
    if not 1 < x < P:
        fail("client value out of range")
    secret = pow(x, private, P)
    key = secret.to_bytes(64, "little")[:20]

    if mode == "notice":
        conn.sendall(bytes([2, 6]) + u32(0x1234))
        wait_closed(conn)
        return
    if mode == "badlen":
        conn.sendall(bytes([1, 23]) + bytes(21))
        wait_closed(conn)
        return

    nonce = bytes(rng.getrandbits(8) for _ in range(20))
    session = bytes(a ^ b for a, b in zip(nonce, key))
    recv_state = Rc4(mix_key(session))
    send_state = recv_state.copy()
    conn.sendall(bytes([1, 22]) + nonce)

    if mode == "overcount":
        conn.sendall(send_state.crypt(u16(0x11) + u16(4001) + bytes(64)))
        wait_closed(conn)
        return

    expected = client_messages()
    got = recv_state.crypt(recv_exact(conn, len(expected)))
    if got != expected:
        at = next(k for k in range(len(got)) if got[k] != expected[k])
        fail("client bytes differ at %d: %s != %s" % (at, got[at:at + 8].hex(), expected[at:at + 8].hex()))

    # The answer in many small segments, so the client decodes across arbitrary splits.
    stream = send_state.crypt(server_messages())
    at = 0
    while at < len(stream):
        n = rng.randint(1, 700)
        conn.sendall(stream[at:at + n])
        at += n
        time.sleep(0.001)

    last = recv_state.crypt(recv_exact(conn, 2))
    if last != u16(0x8003):
        fail("closing message %s" % last.hex())
    print("OK", flush=True)
    conn.close()


if __name__ == "__main__":
    main()
