#!/usr/bin/env python3
"""Makes a long MPEG transport stream out of a short one by repeating it seamlessly.

Each copy's PTS, DTS and PCR move on by the length of the input (plus one frame), and every
PID's continuity counter goes on from where the previous copy left it, so a demultiplexer
sees one continuous broadcast (the 33-bit clocks wrap as a real one would, every 26.5 hours).
Used to time `quorvia subtitles` on a stream of a gigabyte or more:

    bench/make_long_ts.py tests/data/ts/fr-arte-dvb-subtitles.ts /tmp/long.ts --bytes 1G
"""

import argparse
import sys

PACKET = 188
CLOCK_WRAP = 1 << 33
FRAME = 3600  # 40 ms at 90 kHz


def parse_size(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    if text[-1:].upper() in units:
        return int(float(text[:-1]) * units[text[-1:].upper()])
    return int(text)


def read_clock(b, at):
    return ((b[at] >> 1) & 7) << 30 | b[at + 1] << 22 | (b[at + 2] >> 1) << 15 | b[at + 3] << 7 | b[at + 4] >> 1


def write_clock(b, at, value):
    value %= CLOCK_WRAP
    b[at] = (b[at] & 0xF0) | ((value >> 29) & 0x0E) | 1
    b[at + 1] = (value >> 22) & 0xFF
    b[at + 2] = ((value >> 14) & 0xFE) | 1
    b[at + 3] = (value >> 7) & 0xFF
    b[at + 4] = ((value << 1) & 0xFE) | 1


def fields(packet):
    """Where the clocks of one TS packet are: (pcr offset or None, [pts/dts offsets])."""
    pcr, clocks = None, []
    control = (packet[3] >> 4) & 3
    at = 4
    if control & 2:
        length = packet[4]
        if length >= 7 and packet[5] & 0x10:
            pcr = 6
        at = 5 + length
    if control & 1 and packet[1] & 0x40 and at + 14 <= PACKET and packet[at:at + 3] == b"\x00\x00\x01":
        stream_id = packet[at + 3]
        if stream_id not in (0xBC, 0xBE, 0xBF, 0xF0, 0xF1, 0xF2, 0xF8, 0xFF):
            flags = packet[at + 7] >> 6
            if flags & 2:
                clocks.append(at + 9)
            if flags == 3 and at + 19 <= PACKET:
                clocks.append(at + 14)
    return pcr, clocks


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("input")
    parser.add_argument("output")
    parser.add_argument("--bytes", default="1G", help="at least this many bytes (K, M, G suffixes)")
    args = parser.parse_args()

    data = open(args.input, "rb").read()
    if len(data) < PACKET or data[0] != 0x47:
        sys.exit(f"{args.input}: not a transport stream of 188-byte packets")
    data = data[: len(data) // PACKET * PACKET]
    packets = [bytearray(data[i:i + PACKET]) for i in range(0, len(data), PACKET)]
    if any(p[0] != 0x47 for p in packets):
        sys.exit(f"{args.input}: lost sync; give a clean stream")

    plan = [fields(p) for p in packets]
    # Each PID's clock range: programs of one multiplex may run on unrelated clocks, so the
    # copies move on by the longest range of any one PID, which keeps every program in step.
    ranges = {}
    first_cc, last_cc = {}, {}
    for p, (pcr, clocks) in zip(packets, plan):
        pid = (p[1] & 0x1F) << 8 | p[2]
        values = [read_clock(p, at) for at in clocks]
        if pcr is not None:
            values.append(p[pcr] << 25 | p[pcr + 1] << 17 | p[pcr + 2] << 9 | p[pcr + 3] << 1 | p[pcr + 4] >> 7)
        for v in values:
            low, high = ranges.get(pid, (v, v))
            ranges[pid] = (min(low, v), max(high, v))
        if p[3] & 0x10 and pid != 0x1FFF:
            first_cc.setdefault(pid, p[3] & 0xF)
            last_cc[pid] = p[3] & 0xF
    if not ranges:
        sys.exit(f"{args.input}: no PTS or PCR to move on")
    span = max(high - low for low, high in ranges.values()) + FRAME
    # How far each PID's counter moves from one copy to the next.
    cc_step = {pid: (last_cc[pid] + 1 - first_cc[pid]) % 16 for pid in first_cc}

    # The counters repeat every 16 copies: 16 versions of the input, patched once.
    versions = []
    for k in range(16):
        version = bytearray(data)
        for i, p in enumerate(packets):
            pid = (p[1] & 0x1F) << 8 | p[2]
            if pid in cc_step:
                version[i * PACKET + 3] = (p[3] & 0xF0) | ((p[3] & 0xF) + k * cc_step[pid]) % 16
        versions.append(version)
    timed = [(i * PACKET, pcr, clocks) for i, (pcr, clocks) in enumerate(plan) if pcr is not None or clocks]

    want = parse_size(args.bytes)
    copies = -(-want // len(data))
    with open(args.output, "wb") as out:
        for k in range(copies):
            shift = k * span
            chunk = bytearray(versions[k % 16])
            for base_at, pcr, clocks in timed:
                for at in clocks:
                    write_clock(chunk, base_at + at, read_clock(data, base_at + at) + shift)
                if pcr is not None:
                    at = base_at + pcr
                    base = data[at] << 25 | data[at + 1] << 17 | data[at + 2] << 9 | data[at + 3] << 1 | data[at + 4] >> 7
                    base = (base + shift) % CLOCK_WRAP
                    chunk[at:at + 4] = (base >> 1).to_bytes(4, "big")
                    chunk[at + 4] = (data[at + 4] & 0x7F) | (base & 1) << 7
            out.write(chunk)
    print(f"{args.output}: {copies} copies of {args.input}, {copies * len(data)} bytes, "
          f"{copies * span / 90000:.0f} s", file=sys.stderr)


if __name__ == "__main__":
    main()
