#!/usr/bin/env python3
"""Writes the kept seed corpus of the fuzz target into fuzz/corpus/.

Each seed is a short host session in the byte format that fuzz_plugin.cpp
reads front to back: one byte picks the request (its value modulo 10), then
the request reads what it needs. Run again after changing that format.
"""
import os
import struct

SET, GET, RATE, TEXT, ANY, LEGACY, MAINS, PROCESS = 0, 2, 3, 4, 5, 6, 7, 8


def value(x):  # an in-range parameter value: kind < 160, then 16 bits
    return bytes([0]) + struct.pack("<H", round(x * 65535))


def special(kind):  # NaN 160, +inf 161, -inf 162, -0.01 163, 1.01 164
    return bytes([kind])


def set_param(index, encoded):
    return bytes([SET, index]) + encoded


def process(frames, kind, in_place=0, seed=12345):
    size = bytes([frames]) if 8 <= frames < 240 else bytes([240]) + struct.pack("<H", frames)
    return bytes([PROCESS]) + size + bytes([in_place, kind]) + struct.pack("<I", seed)


def rate(choice):
    return bytes([RATE, choice])


def busy():
    settings = [0.3, 0.2, 0.8, 0.1, 0.6, 0.4, 0.3, 0.4, 0.7, 0.85, 1.0, 0.25, 1.0]
    return b"".join(set_param(i, value(x)) for i, x in enumerate(settings))


SEEDS = {
    "blocks": b"".join(process(n, 0, n % 2) for n in (200, 17, 1, 2, 239, 100)),
    "compressing": busy() + b"".join(process(128, k) for k in (0, 1, 6, 2, 3)),
    "bad-input": busy() + process(64, 0) + process(64, 5, seed=7) + process(64, 4) + process(64, 0),
    "rates": busy() + b"".join(rate(c) + process(96, 0) for c in range(10)) + rate(200) + process(32, 0),
    "texts": b"".join(bytes([TEXT, i, k]) for k in range(7) for i in (0, 9, 10, 12, 13)) +
             bytes([TEXT, 0, 7, 40]) + b"A" * 40,
    "opcodes": b"".join(bytes([ANY, op, 0, 0]) + struct.pack("<i", 0) + bytes([0, 0]) +
                        bytes(256) + bytes([op % 3]) for op in range(0, 100, 3)),
    "nan-settings": busy() + set_param(6, special(160)) + process(64, 0) +
                    set_param(6, value(0.3)) + process(64, 0) + set_param(9, special(164)) +
                    process(64, 0) + bytes([GET, 6, GET, 9, MAINS, 0, MAINS, 1, LEGACY, 32]),
}

if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name + ".bin"), "wb") as f:
            f.write(data)
        print(f"{name}.bin: {len(data)} bytes")
