import struct, sys
def rec(t, data): return struct.pack('<HH', t, len(data)) + data
def bof(dt): return rec(0x0809, struct.pack('<HHHHII', 0x0600, dt, 0x0DBB, 0x07CC, 0, 6))
sst = ['name', 'amount', 'born', 'caf\xe9', 'x']
def xlstr16(s): return struct.pack('<HB', len(s), 0) + s.encode('latin-1')
xf = lambda fmt: rec(0x00E0, struct.pack('<HHHBBBBIIH', 0, fmt, 0xFFF5 if False else 0x0001, 0x20, 0, 0, 0, 0, 0, 0x20C0))
font = rec(0x0031, struct.pack('<HHHHHBBBB', 200, 0, 0x7FFF, 400, 0, 0, 0, 0, 0) + struct.pack('<BB', 5, 1) + 'Arial'.encode('utf-16-le'))
def globals_(sheetpos):
    g = bof(5) + rec(0x0042, struct.pack('<H', 1200)) + rec(0x0022, struct.pack('<H', 0))
    g += font * 5
    g += xf(0) * 15 + xf(0) + xf(14)
    g += rec(0x0085, struct.pack('<IBB', sheetpos, 0, 0) + struct.pack('<BB', 6, 0) + b'Sheet1')
    g += rec(0x00FC, struct.pack('<II', len(sst), len(sst)) + b''.join(xlstr16(s) for s in sst))
    g += rec(0x000A, b'')
    return g
glen = len(globals_(0))
sheet = bof(0x10) + rec(0x0200, struct.pack('<IIHHH', 0, 3, 0, 3, 0))
def lsst(r, c, i, xfi=15): return rec(0x00FD, struct.pack('<HHHI', r, c, xfi, i))
def num(r, c, v, xfi=15): return rec(0x0203, struct.pack('<HHHd', r, c, xfi, v))
sheet += lsst(0,0,0) + lsst(0,1,1) + lsst(0,2,2)
sheet += lsst(1,0,3) + num(1,1,1.5) + num(1,2,45000.0,16)
sheet += lsst(2,0,4) + num(2,1,42.0)
sheet += rec(0x000A, b'')
wb = globals_(glen) + sheet
wb += b'\0' * (4096 - len(wb))
assert len(wb) == 4096
END, FREE, FATS = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD
hdr = bytes.fromhex('D0CF11E0A1B11AE1') + b'\0'*16 + struct.pack('<HHHHH', 0x3E, 3, 0xFFFE, 9, 6) + b'\0'*6
hdr += struct.pack('<IIIIIIIII', 0, 1, 1, 0, 4096, END, 0, END, 0)
hdr += struct.pack('<I', 0) + struct.pack('<I', FREE) * 108
assert len(hdr) == 512
fat = [FATS, END] + [3,4,5,6,7,8,9,END] + [FREE]*(128-10)
fatsec = struct.pack('<128I', *fat)
def entry(name, typ, child, start, size, color=1):
    n = name.encode('utf-16-le') + b'\0\0'
    return n + b'\0'*(64-len(n)) + struct.pack('<HBBIII', len(n), typ, color, FREE, FREE, child) + b'\0'*16 + struct.pack('<I', 0) + b'\0'*16 + struct.pack('<IQ', start, size)
d = entry('Root Entry', 5, 1, END, 0) + entry('Workbook', 2, FREE, 2, 4096) + b'\0'*256
# unused entries must have type 0; mark siblings/child as NOSTREAM
empty = b'\0'*64 + struct.pack('<HBBIII', 0, 0, 0, FREE, FREE, FREE) + b'\0'*16 + b'\0'*4 + b'\0'*16 + struct.pack('<IQ', 0, 0)
d = d[:256] + empty + empty
open(sys.argv[1], 'wb').write(hdr + fatsec + d + wb)
