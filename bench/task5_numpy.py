"""The head table of brevonix task 5 written with numpy: the 12th head set of base.hd (the
suite's block framing) as one line per cell under (I8,12F10.2), into table_numpy.arc."""
import numpy as np

NLAY, NROW, NCOL, NSETS = 10, 200, 200, 12

raw = np.fromfile("base.hd", dtype=np.uint8)
data = raw.tobytes()
pos = 1  # after the leading marker


def next_record():
    """Bytes of the next record: blocks of at most 128 bytes, a length byte before and after
    each; 129 means a full block with more to come."""
    global pos
    parts = []
    while True:
        length = data[pos]
        if length == 130:
            raise EOFError("end of file")
        n = 128 if length == 129 else length
        parts.append(data[pos + 1:pos + 1 + n])
        pos += n + 2
        if length != 129:
            return b"".join(parts)


heads = np.empty((NLAY, NROW, NCOL), dtype=np.float32)
for s in range(NSETS):
    for layer in range(NLAY):
        next_record()  # header
        heads[layer] = np.frombuffer(next_record(), dtype="<f4").reshape(NROW, NCOL)

rows, cols = np.meshgrid(np.arange(1, NROW + 1), np.arange(1, NCOL + 1), indexing="ij")
table = np.column_stack([(rows * 1000 + cols).ravel(), heads.reshape(NLAY, -1).T])
np.savetxt("table_numpy.arc", table, fmt="%8d" + "%10.2f" * NLAY, delimiter="", newline="\r\n")
