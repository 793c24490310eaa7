#!/usr/bin/env python3
"""Writes the program's two chimes (success.wav, error.wav) beside this script:
22,050 Hz mono 16-bit PCM, bell-like partials with an exponential decay."""
import math
import os
import struct

RATE = 22050


def note(freq, seconds, level, decay):
    n = int(RATE * seconds)
    out = []
    for i in range(n):
        t = i / RATE
        env = math.exp(-t * decay) * min(1.0, t / 0.004)
        v = (math.sin(2 * math.pi * freq * t) + 0.35 * math.sin(2 * math.pi * 2 * freq * t)
             + 0.12 * math.sin(2 * math.pi * 3 * freq * t)) / 1.47
        out.append(level * env * v)
    return out


def mix(parts):
    total = max(start + len(p) for start, p in parts)
    buf = [0.0] * total
    for start, p in parts:
        for i, v in enumerate(p):
            buf[start + i] += v
    return buf


def write(name, samples):
    data = b"".join(struct.pack("<h", max(-32768, min(32767, int(round(v * 32767))))) for v in samples)
    header = b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE"
    fmt = b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16)
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), name), "wb") as f:
        f.write(header + fmt + b"data" + struct.pack("<I", len(data)) + data)


# Done: a rising fourth, E5 then A5.
write("success.wav", mix([(0, note(659.26, 0.45, 0.45, 7.0)), (int(0.12 * RATE), note(880.0, 0.6, 0.45, 6.0))]))
# Error: a falling tritone, low and short.
write("error.wav", mix([(0, note(466.16, 0.3, 0.5, 9.0)), (int(0.15 * RATE), note(329.63, 0.5, 0.5, 7.0))]))
