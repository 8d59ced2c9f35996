#!/usr/bin/env python3
"""Writes the kept seed corpora of the fuzz targets into fuzz/corpus/<target>/.

Each seed is a short host session in the byte format that its target's
fuzz_<target>.cpp reads front to back (fuzz_plugin.cpp for vst2): one byte
picks the request, then the request reads what it needs. Run again after
changing a format; a new target adds its table to TARGETS.
"""
import os
import struct

# vst2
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


VST2 = {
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



# vst3: requests (modulo 8) and the hostile stream's five settings.
V3_SET_STATE, V3_GET_STATE, V3_SETUP, V3_LIFECYCLE, V3_PROCESS, V3_TEXTS = 0, 1, 2, 3, 4, 6


def u16(x):
    return struct.pack("<H", x)


def u32(x):
    return struct.pack("<I", x)


def v3_value(x):  # in range: kind < 160, then 16 bits
    return bytes([0]) + u16(round(x * 65535))


def v3_stream(chunk=0, fail_at=0, mode=0, lie=0, write_limit=0xFFFF):
    return bytes([chunk]) + u16(fail_at) + bytes([mode, lie & 0xFF]) + u16(write_limit)


def v3_state(records, shape=65, claimed=None):
    # shape 64..127: a true record count; 128..199 one that claims `claimed`
    body = bytes([shape])
    if shape >= 200:
        body += u32(1)
    body += bytes([len(records)])
    if shape >= 128:
        body += u32(claimed if claimed is not None else len(records))
    for pid, x in records:
        body += bytes([pid]) + v3_value(x)
    return body


def v3_set_state(target, state, stream):
    return bytes([V3_SET_STATE, target]) + state + stream


def v3_get_state(stream, of_component=1):
    return bytes([V3_GET_STATE]) + stream + bytes([of_component])


def v3_setup(block=512, rate=0, mode=0):
    return bytes([V3_SETUP, mode, 0]) + u16(block + 1) + bytes([rate])


def v3_start():
    return v3_setup() + bytes([V3_LIFECYCLE, 0, 1, V3_LIFECYCLE, 1, 1])


def v3_queue(pid, points, lie=0, claimed=None):
    body = bytes([pid, len(points)])
    for offset, x in points:
        body += (bytes([0]) + u16(offset)) if offset >= 0 else bytes([200 + (-offset % 5)])
        body += v3_value(x)
    body += bytes([lie])
    if lie >= 250:
        body += u32(claimed)
    return body


def v3_process(frames=128, kind=0, layout=0x0A, queues=(), count=None, extra=0):
    size = bytes([frames]) if frames < 240 else bytes([240]) + u16(frames)
    n = len(queues) if count is None else count
    body = bytes([V3_PROCESS]) + size + u32(12345) + bytes([kind, layout, n])
    for q in queues:
        body += q
    return body + bytes([extra, 0, 0, 1])


V3_ALL = [(i, 0.1 * i) for i in range(11)]
VST3 = {
    "state-round-trip": v3_set_state(0, v3_state(V3_ALL), v3_stream()) + v3_get_state(v3_stream()) +
                        v3_set_state(1, v3_state(V3_ALL[:4]), v3_stream()) + v3_get_state(v3_stream(), 0),
    "state-short-reads": b"".join(v3_set_state(t, v3_state(V3_ALL), v3_stream(chunk=c))
                                  for t in (0, 1) for c in (1, 3, 5, 11)),
    "state-fail-each-byte": b"".join(v3_set_state(0, v3_state(V3_ALL[:3]), v3_stream(fail_at=n, mode=m))
                                     for n in range(0, 48, 3) for m in (1, 2, 3)),
    "state-lying": v3_set_state(0, v3_state(V3_ALL[:2], shape=130, claimed=200), v3_stream()) +
                   v3_set_state(0, v3_state(V3_ALL[:2], shape=131, claimed=0x7FFFFFFF), v3_stream()) +
                   v3_set_state(0, v3_state(V3_ALL, shape=66), v3_stream(lie=50)) +
                   v3_set_state(0, v3_state(V3_ALL, shape=99), v3_stream(lie=-9)) +
                   v3_get_state(v3_stream(write_limit=7)) + v3_get_state(v3_stream(mode=1, write_limit=20)),
    "process-queues": v3_start() + v3_process(queues=[
                          v3_queue(4, [(0, 0.2), (64, 0.8), (127, 0.5)]),
                          v3_queue(5, [(10, 0.9)]), v3_queue(8, [(0, 0.1), (0, 0.9)])]) +
                      v3_process(frames=512, queues=[v3_queue(i, [(i * 40, 0.3)]) for i in range(11)]),
    "process-hostile-queues": v3_start() + v3_process(queues=[
                          v3_queue(4, [(100, 0.2), (3, 0.8)]),               # out of order
                          v3_queue(6, [(-1, 0.5), (-4, 0.1)]),               # outside the block
                          v3_queue(7, [(5, 0.5)], lie=255, claimed=1 << 20),  # claims more points
                          v3_queue(230, [(5, 0.5)])]) +                       # an unknown ID
                      v3_process(queues=[v3_queue(i % 11, [(i, 0.5)]) for i in range(70)], count=200),
    "process-buses": v3_start() + b"".join(v3_process(frames=f, layout=l, kind=k)
                                           for f, l, k in ((64, 0x0B, 0), (0, 0x0A, 0), (250, 0x0A, 0),
                                                           (64, 0x1A, 1), (64, 0x4A, 2), (64, 0x8A, 0),
                                                           (64, 0x02, 0), (64, 0x08, 3), (64, 0x12, 0),
                                                           (251, 0x0A, 0))),
    "texts": b"".join(bytes([V3_TEXTS, i, 1]) + v3_value(x) for i in range(11) for x in (0.0, 0.5, 1.0)) +
             b"".join(bytes([V3_TEXTS, i, 0, len(t)]) + t.encode() + bytes([0])
                      for i, t in ((4, "-12"), (5, "1:4"), (10, "Atan"), (6, "10 ms"), (0, "x" * 128))),
}

# lv2: the rate, the connection order, then requests (modulo 6).
LV2_CONNECT, LV2_CONTROL, LV2_ACTIVE, LV2_RUN = 0, 1, 3, 4


def lv2_run(frames, kind=0):
    size = bytes([frames]) if frames < 250 else bytes([250]) + u16(frames)
    return bytes([LV2_RUN]) + size + bytes([kind]) + u32(777)


def lv2_control(port, t):
    return bytes([LV2_CONTROL, port, 0]) + u16(round(t * 65535))


LV2 = {
    "runs": bytes([0, 0]) + b"".join(lv2_run(n) for n in (0, 1, 17, 249, 4096, 256)),
    "controls": bytes([1, 3]) + b"".join(lv2_control(p, t) + lv2_run(64) for p in range(11)
                                          for t in (0.0, 1.0)),
    "bad-controls": bytes([0, 5]) + b"".join(bytes([LV2_CONTROL, p, 180 + k]) + lv2_run(32)
                                              for p in (4, 5, 10) for k in range(6)),
    "connections": bytes([2, 7]) + b"".join(bytes([LV2_CONNECT, p, c]) + lv2_run(100, k)
                                            for p, c, k in ((12, 0, 0), (14, 0, 0), (14, 1, 0),
                                                            (11, 0, 0), (4, 0, 0), (16, 1, 0),
                                                            (15, 2, 2), (13, 3, 1))),
    "active": bytes([3, 1]) + bytes([LV2_ACTIVE, 1]) + lv2_run(64) + bytes([LV2_ACTIVE, 0]) +
              lv2_run(64, 2) + bytes([LV2_ACTIVE, 1, LV2_ACTIVE, 1]) + lv2_run(64, 3),
    "odd-rates": bytes([6, 0]) + lv2_run(128) + lv2_control(0, 1.0) + lv2_run(128),
}

# cli: the first byte (modulo 5) picks the parser.
CLI_WORDS, CLI_FXP, CLI_JSON, CLI_WAV_CALLS, CLI_WAV_STREAM = 0, 1, 2, 3, 4


def fxp(values, plugin=0x536B726C, count=None):
    name = b"Seed".ljust(28, b"\0")
    body = b"FxCk" + struct.pack(">iiii", 1, plugin, 1, len(values) if count is None else count) + name
    body += b"".join(struct.pack(">f", x) for x in values)
    return b"CcnK" + struct.pack(">i", len(body)) + body


def json_preset(values):
    items = ",".join('{"index": %d, "name": "p%d", "value": %s}' % (i, i, x) for i, x in enumerate(values))
    return ('{"plugin": "skarnel.so", "uniqueId": 1399550572, "parameters": [%s]}' % items).encode()


def wav_calls(frames=None):
    head = bytes([1]) if frames is None else bytes([0]) + u32(frames)
    riff = b"RIFF" + u32(0) + b"WAVEfmt " + u32(16) + struct.pack("<HHIIHH", 1, 2, 44100, 176400, 4, 16)
    return head + bytes([3]) + bytes([0, 36]) + riff + bytes([0, 8]) + b"data" + u32(0) + \
        bytes([0, 16]) + bytes(16) + bytes([2]) + u32(1 << 20) + bytes([0]) + bytes([0, 44]) + riff + \
        b"data" + u32(16) + bytes([3, 4])


CLI = {
    "words": bytes([CLI_WORDS]) + b"\n".join([b"Threshold=-12", b"ratio=1:4", b"0 dB clip=Atan",
                                              b"Attack=10 ms", b"Gain=0.5n", b"8=-oo", b"Big=200",
                                              b"Curve shape=50%", b"Release=inf", b"Affect=+3"]),
    "bad-words": bytes([CLI_WORDS]) + b"\n".join([b"Threshold", b"=", b"Nope=1", b"Ratio=4:1",
                                                  b"Gain=nan", b"Gain=1e999", b"Threshold=-12 dBFS",
                                                  b"99=0.5n", b"-1=0", b"Gain=-0.5n"]),
    "fxp": bytes([CLI_FXP]) + fxp([0.5] * 11),
    "fxp-bent": bytes([CLI_FXP]) + fxp([0.5] * 11, count=1000)[:60],
    "json": bytes([CLI_JSON]) + json_preset([0.5, 0.25, 1, 0, 0.75]),
    "json-bent": bytes([CLI_JSON]) + b'{"uniqueId": 1, "parameters": [{"index": 99, "value": 2}]}',
    "wav-calls": bytes([CLI_WAV_CALLS]) + wav_calls(1000),
    "wav-calls-unknown": bytes([CLI_WAV_CALLS]) + wav_calls(),
    "wav-stream": bytes([CLI_WAV_STREAM, 0, 2]) + u32(44100) + u16(1000) + bytes([1]) + bytes(range(256)),
    "wav-stream-float": bytes([CLI_WAV_STREAM, 3, 1]) + u32(48000) + u16(300) + bytes([0]) + bytes(range(200)),
}

# clap: calls (modulo 9), as fuzz_clap.cpp reads them.
C_ACTIVATE, C_PROCESS, C_FLUSH, C_RESET, C_LOAD, C_ROUNDTRIP, C_TEXT, C_ENTRY = 0, 1, 3, 4, 5, 6, 7, 8


def clap_activate(rate_index):  # a rate from the table: 0 is 44100 Hz
    return bytes([C_ACTIVATE, 1, rate_index])


def clap_event(kind, time, id_index, value_kind, payload=b""):
    return bytes([kind]) + struct.pack("<H", time) + bytes([id_index, value_kind]) + payload


def clap_value(x):  # any double
    return bytes([7]) + struct.pack("<d", x)


def clap_process(frames, events, in_place=0, content=0, seed=12345):
    return (bytes([C_PROCESS, frames, in_place, content]) + struct.pack("<I", seed) +
            bytes([len(events)]) + b"".join(events))


def clap_value_event(time, id_index, x):
    return bytes([0]) + struct.pack("<H", time) + bytes([id_index]) + clap_value(x)


def clap_mod_event(time, id_index, x):
    return bytes([1]) + struct.pack("<H", time) + bytes([id_index]) + clap_value(x)


CLAP = {
    "compressing": clap_activate(0) + clap_process(128, [clap_value_event(0, 4, -30.0),
                                                   clap_value_event(0, 5, 4.0)]) + clap_process(199, []),
    "modulation": clap_activate(1) + clap_process(150, [clap_mod_event(3, 4, -6.0), clap_mod_event(80, 8, 3.0),
                                                  clap_value_event(90, 11, 1.0)]),
    "bad-events": clap_activate(0) + clap_process(64, [clap_value_event(60, 4, float("nan")),
                                                 clap_value_event(10, 5, 1e300),
                                                 clap_value_event(9999, 13, 0.5)], in_place=1),
    "state": bytes([C_ROUNDTRIP, 17]) + bytes([C_LOAD, 24, 5]) + b"SkCL\x01\x00\x00\x00\x01\x00\x00\x00",
    "texts": bytes([C_TEXT, 4, 64]) + clap_value(-20.0) + bytes([C_ENTRY, 5, 5]) + b"1:4.0" +
                 bytes([C_ENTRY, 10, 4]) + b"atan",
    "rates": clap_activate(5) + clap_activate(3) + bytes([C_RESET]) + clap_process(100, []) + clap_activate(0),
}


TARGETS = {"vst2": VST2, "vst3": VST3, "lv2": LV2, "cli": CLI, "clap": CLAP}

if __name__ == "__main__":
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    for target, seeds in TARGETS.items():
        folder = os.path.join(root, target)
        os.makedirs(folder, exist_ok=True)
        for name, data in seeds.items():
            with open(os.path.join(folder, name + ".bin"), "wb") as f:
                f.write(data)
            print(f"{target}/{name}.bin: {len(data)} bytes")
