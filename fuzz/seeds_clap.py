#!/usr/bin/env python3
"""Writes the kept seed corpus of the CLAP fuzz target into fuzz/corpus-clap/.

Each seed is a short host session in the byte format that fuzz_clap.cpp
reads front to back: one byte picks the call (its value modulo 9), then the
call reads what it needs. Run again after changing that format.
"""
import os
import struct

ACTIVATE, PROCESS, FLUSH, RESET, LOAD, ROUNDTRIP, TEXT, ENTRY = 0, 1, 3, 4, 5, 6, 7, 8


def activate(rate_index):  # a rate from the table: 0 is 44100 Hz
    return bytes([ACTIVATE, 1, rate_index])


def event(kind, time, id_index, value_kind, payload=b""):
    return bytes([kind]) + struct.pack("<H", time) + bytes([id_index, value_kind]) + payload


def value(x):  # any double
    return bytes([7]) + struct.pack("<d", x)


def process(frames, events, in_place=0, content=0, seed=12345):
    return (bytes([PROCESS, frames, in_place, content]) + struct.pack("<I", seed) +
            bytes([len(events)]) + b"".join(events))


def value_event(time, id_index, x):
    return bytes([0]) + struct.pack("<H", time) + bytes([id_index]) + value(x)


def mod_event(time, id_index, x):
    return bytes([1]) + struct.pack("<H", time) + bytes([id_index]) + value(x)


SEEDS = {
    "compressing.bin": activate(0) + process(128, [value_event(0, 4, -30.0),
                                                   value_event(0, 5, 4.0)]) + process(199, []),
    "modulation.bin": activate(1) + process(150, [mod_event(3, 4, -6.0), mod_event(80, 8, 3.0),
                                                  value_event(90, 11, 1.0)]),
    "bad-events.bin": activate(0) + process(64, [value_event(60, 4, float("nan")),
                                                 value_event(10, 5, 1e300),
                                                 value_event(9999, 13, 0.5)], in_place=1),
    "state.bin": bytes([ROUNDTRIP, 17]) + bytes([LOAD, 24, 5]) + b"SkCL\x01\x00\x00\x00\x01\x00\x00\x00",
    "texts.bin": bytes([TEXT, 4, 64]) + value(-20.0) + bytes([ENTRY, 5, 5]) + b"1:4.0" +
                 bytes([ENTRY, 10, 4]) + b"atan",
    "rates.bin": activate(5) + activate(3) + bytes([RESET]) + process(100, []) + activate(0),
}

if __name__ == "__main__":
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus-clap")
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
