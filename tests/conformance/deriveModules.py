#!/usr/bin/env python3
"""Makes modules of the layouts no fetched package holds out of the real ones
of the package cache, for the listing's comparison with libxmp:
  deriveModules.py CACHE_DIR
writes CACHE_DIR/derived/: MODs retagged (FLT4, N.T., 4CHN), 15-sample
Soundtracker files, MODs cut inside their last sample, XMs of version 1.03
(instruments before patterns) and with a shorter module header, MTM files
with the samples of a MOD, and IT, S3M, XM and MOD modules stored in Unreal
packages. Each is made only from a source it fits; the names say which."""
import os
import struct
import sys
from pathlib import Path


def modules(tree, suffix):
    return sorted(p for p in tree.rglob('*') if p.is_file() and p.suffix.lower() == suffix)


def mod_layout(b):
    """(pattern count, sample data start, [(header offset, byte length)])"""
    patterns = max([x for x in b[952:1080] if x < 128] + [0]) + 1
    samples = [(20 + 30 * i, 2 * struct.unpack('>H', b[42 + 30 * i:44 + 30 * i])[0]) for i in range(31)]
    return patterns, 1084 + patterns * 1024, samples


def retagged(b, tag):
    return b[:1080] + tag + b[1084:]


def soundtracker(b):
    """The first 15 samples of a 4-channel M.K. module in the tagless
    15-sample layout, when its notes use only those and plain periods."""
    patterns, data_at, samples = mod_layout(b)
    pattern_bytes = b[1084:data_at]
    for at in range(0, len(pattern_bytes), 4):
        cell = pattern_bytes[at:at + 4]
        sample = (cell[0] & 0xF0) | (cell[2] >> 4)
        period = ((cell[0] & 0x0F) << 8) | cell[1]
        if sample > 15 or (period and not 108 <= period <= 907):
            return None
    headers = bytearray(b[20:20 + 15 * 30])
    for i in range(15):
        headers[i * 30 + 24] = 0                            # no finetune in Soundtracker
        headers[i * 30 + 25] = min(headers[i * 30 + 25], 64)
        # The Soundtrackers store the repeat's start in bytes, not words.
        repeat = min(2 * int.from_bytes(headers[i * 30 + 26:i * 30 + 28], 'big'), 0xFFFF)
        headers[i * 30 + 26:i * 30 + 28] = repeat.to_bytes(2, 'big')
        name = headers[i * 30:i * 30 + 22]
        headers[i * 30:i * 30 + 22] = bytes(c if c == 0 or 32 <= c < 127 else 32 for c in name)
    data_bytes = sum(length for _, length in samples[:15])
    title = bytes(c if c == 0 or 32 <= c < 127 else 32 for c in b[:20])
    return title + bytes(headers) + b[950:952] + b[952:1080] + pattern_bytes + b[data_at:data_at + data_bytes]


def cut_in_last_sample(b):
    _, data_at, samples = mod_layout(b)
    used = [length for _, length in samples if length]
    if len(used) < 2 or used[-1] < 64:
        return None
    end = data_at + sum(used)
    return b[:end - used[-1] // 2 - 1]


def xm_parts(b):
    """(header end, [pattern bytes], [(instrument header + sample headers, data)])"""
    version, header_size = struct.unpack('<HI', b[58:64])
    patterns, instruments = struct.unpack('<HH', b[70:74])
    if version != 0x0104:
        return None
    cursor = 60 + header_size
    pattern_parts = []
    for _ in range(patterns):
        length = struct.unpack('<I', b[cursor:cursor + 4])[0]
        packed = struct.unpack('<H', b[cursor + 7:cursor + 9])[0]
        pattern_parts.append(b[cursor:cursor + length + packed])
        cursor += length + packed
    instrument_parts = []
    for _ in range(instruments):
        size = struct.unpack('<I', b[cursor:cursor + 4])[0]
        count = struct.unpack('<H', b[cursor + 27:cursor + 29])[0]
        header_bytes = struct.unpack('<I', b[cursor + 29:cursor + 33])[0] if count else 0
        headers_end = cursor + size + count * header_bytes
        data = 0
        for s in range(count):
            h = cursor + size + s * header_bytes
            length = struct.unpack('<I', b[h:h + 4])[0]
            data += 16 + (length + 1) // 2 if b[h + 17] == 0xAD and not b[h + 14] & 0x30 else length
        instrument_parts.append((b[cursor:headers_end], b[headers_end:headers_end + data]))
        cursor = headers_end + data
    if cursor > len(b):
        return None
    return 60 + header_size, pattern_parts, instrument_parts


def xm_version_103(b):
    parts = xm_parts(b)
    if not parts:
        return None
    header_end, pattern_parts, instrument_parts = parts
    head = bytearray(b[:header_end])
    head[58:60] = struct.pack('<H', 0x0103)
    return (bytes(head) + b''.join(h for h, _ in instrument_parts) + b''.join(pattern_parts) +
            b''.join(d for _, d in instrument_parts))


def xm_short_header(b):
    """The module header cut after the orders the song plays, its size field
    saying so, as some writers store it."""
    parts = xm_parts(b)
    if not parts:
        return None
    header_end = parts[0]
    song_length = struct.unpack('<H', b[64:66])[0]
    size = 20 + max(song_length, 1)
    if 60 + size >= header_end:
        return None
    head = bytearray(b[:60 + size])
    head[60:64] = struct.pack('<I', size)
    return bytes(head) + b[header_end:]


def mtm_from_mod(b, wide_sample):
    """An MTM with one empty pattern and the MOD's first samples (8-bit,
    unsigned), and with `wide_sample` one 16-bit sample more, made of the
    first one."""
    _, data_at, samples = mod_layout(b)
    stored = []
    cursor = data_at
    for header, length in samples:
        stored.append((header, b[cursor:cursor + length]))
        cursor += length
    stored = [(h, d) for h, d in stored if d][:8]
    if not stored:
        return None
    headers = b''
    data = b''
    for header, sample in stored:
        unsigned = bytes((x ^ 0x80) for x in sample)
        headers += b[header:header + 22] + struct.pack('<III', len(unsigned), 0, 0) + bytes([b[header + 24] & 0x0F, 64, 0])
        data += unsigned
    count = len(stored)
    if wide_sample:
        wide = b''.join(struct.pack('<H', ((x ^ 0x80) << 8) | x) for x in stored[0][1])
        headers += b'sixteen bits'.ljust(22, b'\0') + struct.pack('<III', len(wide), 0, 0) + bytes([0, 64, 1])
        data += wide
        count += 1
    head = b'MTM\x10' + b'derived'.ljust(20, b'\0') + struct.pack('<HBBHBBBB', 1, 0, 0, 0, count, 0, 64, 4)
    head += bytes([0, 15, 0, 15] + [8] * 28)
    orders = bytes(128)
    tracks = bytes(192)                            # track 1: 64 empty rows
    sequencing = struct.pack('<32H', *([1] * 4 + [0] * 28))
    return head + headers + orders + tracks + sequencing + data


def compact(value):
    out = bytearray()
    magnitude = abs(value)
    first = (0x80 if value < 0 else 0) | (magnitude & 0x3F)
    magnitude >>= 6
    if magnitude:
        first |= 0x40
    out.append(first)
    while magnitude:
        byte = magnitude & 0x7F
        magnitude >>= 7
        if magnitude:
            byte |= 0x80
        out.append(byte)
    return bytes(out)


def umx(module, extension, version):
    """An Unreal package holding one music object: version 61 (Unreal) with
    plain names, 68 (Unreal Tournament) with counted ones and the export
    size in the object."""
    names = [b'None', b'Core', b'Class', b'Music', b'Tune', extension.upper().encode()]
    if version >= 64:
        name_table = b''.join(bytes([len(n) + 1]) + n + b'\0' + struct.pack('<I', 0) for n in names)
    else:
        name_table = b''.join(n + b'\0' + struct.pack('<I', 0) for n in names)
    imports = compact(1) + compact(2) + struct.pack('<i', 0) + compact(3)
    serial = compact(0) + compact(5) + (struct.pack('<I', len(module) + 4) if version > 61 else b'') + \
        compact(len(module)) + module
    name_at = 64
    import_at = name_at + len(name_table)
    serial_at = import_at + len(imports)
    export_at = serial_at + len(serial)
    exports = compact(-1) + compact(0) + struct.pack('<i', 0) + compact(4) + struct.pack('<I', 0x70004) + \
        compact(len(serial)) + compact(serial_at)
    header = struct.pack('<IIIIIIIII', 0x9E2A83C1, version, 1, len(names), name_at, 1, export_at, 1, import_at)
    return header.ljust(name_at, b'\0') + name_table + imports + serial + exports


def main():
    cache = Path(sys.argv[1])
    tree, out = cache / 'tree', cache / 'derived'
    out.mkdir(exist_ok=True)
    for old in out.iterdir():
        old.unlink()
    made = {}

    def write(name, data):
        if data:
            (out / name).write_bytes(data)
            made[name] = len(data)

    mods = [p for p in modules(tree, '.mod') if p.read_bytes()[1080:1084] == b'M.K.']
    for i, path in enumerate(mods[:3]):
        b = path.read_bytes()
        for tag in (b'FLT4', b'N.T.', b'4CHN'):
            write(f'{path.stem}-{tag.decode().replace(".", "")}.mod', retagged(b, tag))
    st = 0
    for path in mods:
        data = soundtracker(path.read_bytes())
        if data and st < 4:
            write(f'{path.stem}-soundtracker.mod', data)
            st += 1
    for path in mods[:4]:
        write(f'{path.stem}-cut.mod', cut_in_last_sample(path.read_bytes()))
    for path in mods[:4]:
        write(f'{path.stem}.mtm', mtm_from_mod(path.read_bytes(), False))
    write(f'{mods[0].stem}-16bit.mtm', mtm_from_mod(mods[0].read_bytes(), True))
    for path in modules(tree, '.xm')[:6]:
        b = path.read_bytes()
        write(f'{path.stem}-v103.xm', xm_version_103(b))
        write(f'{path.stem}-short-header.xm', xm_short_header(b))
    for suffix in ('.it', '.s3m', '.xm', '.mod'):
        for path, version in zip(modules(tree, suffix)[:1 if suffix == '.mod' else 2], (61, 68)):
            write(f'{path.stem}-{suffix[1:]}.umx', umx(path.read_bytes(), suffix[1:], version))
    print(f'derived {len(made)} modules into {out}')


if __name__ == '__main__':
    main()
