#!/usr/bin/env python3
"""Read, inspect, convert and plot the shaped-array files that zuvovev's fwrite_ndarray writes.

A file is a sequence of records, back to back, with no header:

    int32 D                  the number of dimensions
    int32 extent[D]          only when D > 0
    element[N]               N = product of the extents, or 0 when an extent is <= 0 or D <= 0

All values are little-endian. The element type is not stored: it is float32 unless --dtype says
otherwise (any NumPy integer or floating type: float64, int32, uint8, ...).

Elements are read in C order: the last extent varies fastest, as with a C++ writer that stores
element (i, j) of an R x C array at i * C + j. For a writer that stores columns first, transpose
the arrays (numpy.load(...).T).

Records that hold no elements keep their place in the file and in the listing:
  * D = 0 (or D < 0, which the writer produces for a shape array of negative length) is the 4-byte
    count alone; its shape is () and it has no elements. `info` shows the raw D.
  * An extent <= 0 gives no elements. `info` shows the extents as stored, e.g. (2, -1); the NumPy
    array (and the .npy file) has such extents replaced by 0, e.g. shape (2, 0).
  * `to-npy` saves a record without dimensions as an empty 1-D array, since a 0-d NumPy array
    would invent an element.
  * `info` shows a run of more than 16777216 consecutive records without dimensions as one row:
    its first-last record and offset, and its least..greatest D (a single D when all are equal).

Commands (--dtype may come before or after the command):
  ndarray.py info FILE             per record: index, byte offset, D, shape, element count,
                                   min, max, mean, standard deviation (mean and std in float64,
                                   population std; a NaN element makes them NaN)
  ndarray.py to-npy FILE OUTDIR    writes OUTDIR/<file stem>_<index>.npy for every record
  ndarray.py plot FILE OUT.png     one density histogram per record; on the random-fill timing
                                   test's file (two 5000 x 5000 records) the expected densities
                                   are overlaid: uniform on [0, 1] for record 0 and the standard
                                   normal for record 1. --model draws them on any file,
                                   --no-model never; --bins sets the bin count; a file of more
                                   than 16 records shows the first 16

FILE may be a pipe or FIFO, or - for standard input (`cat f.bin | ndarray.py info -`): streams
are read whole into memory. Character devices (/dev/zero) and files whose content disagrees with
the size they report (/proc, /sys) are refused: pipe those in.

Bad input (a truncated record, an absurd dimension count: D above 32, a file that does not fit
the chosen element type, an unknown --dtype, an unreadable file or unwritable output) gives a one-line
message on stderr and exit status 2, and so does a failed write to standard output. A regular
file is memory-mapped: arrays are views of it, and statistics and histograms are computed in
chunks, so a large file is never held twice; records are walked one at a time, so a file of
millions of (empty) records is listed in constant memory.

Needs NumPy (Debian: python3-numpy); `plot` also needs matplotlib (python3-matplotlib). If the
`python3` found first on PATH lacks NumPy, the script restarts itself with /usr/bin/python3.
Example:  tools/ndarray.py info test_scripts/test_dbuff_rand_dpr32.bin
From Python: `import ndarray; ndarray.read_records(path)` returns Record objects whose `.data`
are NumPy arrays; `ndarray.iter_records(path)` yields them one at a time.
"""

import os
import sys

# Installed as `zuvovev-ndarray`; messages name the command the user typed.
_PROG = ("zuvovev-ndarray" if os.path.basename(sys.argv[0] if sys.argv else "") == "zuvovev-ndarray"
         else "ndarray.py")
_SYSTEM_PYTHON = "/usr/bin/python3"
_NO_REEXEC = "ZUVOVEV_NDARRAY_NO_REEXEC"

try:
    import numpy as np
except ImportError:
    if __name__ != "__main__":
        raise
    # A pyenv or venv interpreter often comes first on PATH without NumPy, while the Debian one
    # has it: switch to that one once rather than fail.
    here = os.path.realpath(sys.executable or "")
    if (
        not os.environ.get(_NO_REEXEC)
        and os.access(_SYSTEM_PYTHON, os.X_OK)
        and os.path.realpath(_SYSTEM_PYTHON) != here
    ):
        os.environ[_NO_REEXEC] = "1"
        try:
            os.execv(_SYSTEM_PYTHON, [_SYSTEM_PYTHON, os.path.abspath(__file__)] + sys.argv[1:])
        except OSError:
            pass
    sys.stderr.write(
        f"{_PROG}: NumPy is not installed for {sys.executable}; run {_SYSTEM_PYTHON} "
        f"{sys.argv[0]} (Debian packages python3-numpy and python3-matplotlib)\n"
    )
    sys.exit(2)

import argparse
import itertools
import math
import mmap
import stat
import struct
from dataclasses import dataclass

# NumPy 1.x cannot build arrays of more than 32 dimensions; no real record comes near it, so a
# larger count means the bytes are not a record header.
MAX_NDIM = 32
# Elements per step of the chunked statistics and histograms (8 MB of float64).
CHUNK = 1 << 20

# Plots with more panels than this become unreadable (and too large for Agg).
MAX_PLOTS = 16


class FormatError(Exception):
    """Bad input: the message is one line meant for the user."""


@dataclass
class Record:
    index: int  # position in the file, from 0
    offset: int  # byte offset of the record's D
    ndim: int  # D as stored (may be <= 0)
    extents: tuple  # the D extents as stored (empty when D <= 0)
    data: np.ndarray  # elements; a read-only view of the file when there are any

    @property
    def shape(self):
        """The shape as stored: () for D <= 0, extents <= 0 kept as they are."""
        return self.extents

    @property
    def size(self):
        return int(self.data.size)

    @property
    def nbytes(self):
        """Length of the whole record in the file."""
        return 4 + 4 * len(self.extents) + self.data.nbytes


def parse_dtype(name):
    """The little-endian element type named `name`; FormatError for anything not numeric."""
    try:
        dt = np.dtype(name)
    except (TypeError, ValueError, SyntaxError):
        dt = None
    if dt is None or dt.kind not in "iuf" or dt.fields is not None or dt.shape != ():
        raise FormatError(
            f"unknown dtype {name!r}: use a NumPy integer or floating type such as float32, "
            f"float64, int32 or uint8"
        )
    if dt.byteorder == ">":
        raise FormatError(f"dtype {name!r} is big-endian, but the file is little-endian")
    return dt.newbyteorder("<")


def _element_count(extents):
    count = 1
    for e in extents:
        if e <= 0:
            return 0
        count *= e
    return count if extents else 0


# Records of D <= 0 are 4 bytes each; runs of them are found this many words at a time.
_RUN = 1 << 16


def _release(buf, start, end):
    """Drops the pages of a memory-mapped `buf` in [start, end) from this process, so that walking
    a large file keeps only the pages in use resident (a no-op for in-memory bytes)."""
    m = getattr(buf, "_mmap", None)
    if m is None or not hasattr(m, "madvise") or not hasattr(mmap, "MADV_DONTNEED"):
        return
    page = mmap.PAGESIZE
    lo = (start + page - 1) // page * page
    hi = end // page * page
    if hi > lo:
        try:
            m.madvise(mmap.MADV_DONTNEED, lo, hi - lo)
        except (OSError, ValueError):
            pass


def _leading_run(buf, size, off):
    """The next block of words at `off` (at least one must be left), its length, and how many of
    them lead it with D <= 0."""
    words = min((size - off) // 4, _RUN)
    w = buf[off : off + 4 * words].view("<i4")
    positive = np.flatnonzero(w > 0)
    return w, words, int(positive[0]) if positive.size else words


def _run_end(buf, size, off):
    """(end offset, least D, greatest D) of the run of records without dimensions at `off`."""
    lo, hi = 0, -(1 << 31)
    while size - off >= 4:
        w, words, run = _leading_run(buf, size, off)
        if run:
            lo, hi = min(lo, int(w[:run].min())), max(hi, int(w[:run].max()))
        _release(buf, off, off + 4 * run)
        off += 4 * run
        if run < words:
            break
    return off, lo, hi


def _walk(buf, size, itemsize, dtype_name, long_run=None):
    """Walks the records of `buf` in order, yielding either one record's header as a tuple
    (offset, D, extents, data offset, element count), or a run of consecutive 4-byte records
    (D <= 0) as (offset, NumPy array of their D).

    Nothing is kept per record, so a file of millions of records is walked in constant memory;
    runs of records without dimensions are found with NumPy a block of words at a time rather
    than one by one. With `long_run`, a run of more records than that comes whole, as
    (offset, count, least D, greatest D). FormatError for the first bad record.
    """
    off = 0
    index = 0
    while off < size:
        left = size - off
        if left >= 4:
            w, words, run = _leading_run(buf, size, off)
            if run == words and long_run is not None and words * 4 < left:
                end, lo, hi = _run_end(buf, size, off)
                if (end - off) // 4 > long_run:
                    yield off, (end - off) // 4, lo, hi
                    index += (end - off) // 4
                    off = end
                    continue
            if run:
                yield off, w[:run]
                _release(buf, off, off + 4 * run)
                off += 4 * run
                index += run
                continue
        where = f"record {index} at byte {off}"
        if left < 4:
            raise FormatError(
                f"{where} is truncated: {left} byte(s) left where its 4-byte dimension count "
                f"starts ({4 - left} missing)"
            )
        (nd,) = struct.unpack_from("<i", buf, off)  # > 0: the run above took D <= 0
        if nd > MAX_NDIM:
            raise FormatError(
                f"{where} has an absurd dimension count {nd} (at most {MAX_NDIM} supported): "
                f"not a shaped-array file, or an earlier record has the wrong size"
            )
        if left < 4 + 4 * nd:
            raise FormatError(
                f"{where} is truncated: its {nd} extents need {4 * nd} bytes, {left - 4} "
                f"present ({4 + 4 * nd - left} missing)"
            )
        extents = struct.unpack_from(f"<{nd}i", buf, off + 4)
        count = _element_count(extents)
        start = off + 4 + 4 * nd
        need = count * itemsize
        have = size - start
        if need > have:
            raise FormatError(
                f"{where} is truncated: shape {extents} needs {need} bytes of {dtype_name} "
                f"elements, {have} present ({need - have} missing)"
            )
        yield off, nd, extents, start, count
        _release(buf, off, start + need)
        index += 1
        off = start + need


def _scan(buf, size, itemsize, dtype_name):
    """Counts the records of `buf`, checking every header; FormatError for a bad one."""
    n = 0
    for step in _walk(buf, size, itemsize, dtype_name, long_run=0):
        n += len(step[1]) if len(step) == 2 else step[1] if len(step) == 4 else 1
    return n


def _other_fit(buf, size, dtype):
    """The name of another element size under which the whole file parses, or None."""
    for name in ("float32", "float64", "float16", "uint8"):
        dt = np.dtype(name)
        if dt.itemsize == dtype.itemsize:
            continue
        try:
            _scan(buf, size, dt.itemsize, name)
        except FormatError:
            continue
        return name
    return None


def _read_stream(f, name):
    """All bytes of a pipe, FIFO, socket or standard input, as a NumPy byte array."""
    chunks = bytearray()
    try:
        while True:
            block = f.read(1 << 20)
            if not block:
                break
            chunks += block
    except OSError as e:
        raise FormatError(f"cannot read {name}: {e.strerror or e}") from None
    return np.frombuffer(bytes(chunks), dtype=np.uint8) if chunks else np.empty(0, np.uint8)


def _file_bytes(path):
    """The bytes of `path` as a NumPy byte array: a memory map of a regular file, the whole
    content of a stream ("-" is standard input). Character and block devices, and files whose
    content does not match the size they report (as /proc and /sys files), are refused."""
    if str(path) == "-":
        if sys.stdin is None or sys.stdin.isatty():
            raise FormatError("cannot read standard input: it is a terminal, not a file of "
                              "records (pipe one in: cat f.bin | ... -)")
        return _read_stream(sys.stdin.buffer, "standard input")
    try:
        if os.path.isdir(path):
            raise IsADirectoryError(21, "Is a directory")
        with open(path, "rb") as f:
            st = os.fstat(f.fileno())
            if stat.S_ISFIFO(st.st_mode) or stat.S_ISSOCK(st.st_mode):
                return _read_stream(f, path)
            if stat.S_ISCHR(st.st_mode) or stat.S_ISBLK(st.st_mode):
                kind = "character" if stat.S_ISCHR(st.st_mode) else "block"
                raise FormatError(f"cannot read {path}: a {kind} device, not a file of records")
            size = st.st_size
            mismatch = FormatError(
                f"cannot read {path}: its content does not match its reported size of {size} "
                f"bytes (a /proc or /sys file?); pipe it in instead: cat {path} | {_PROG} ... -"
            )
            if size == 0:
                # mmap cannot map an empty file, and an empty file is simply one of no records;
                # a synthetic file reports 0 and still has content.
                if f.read(1):
                    raise mismatch
                return np.empty(0, np.uint8)
            try:
                buf = np.memmap(f, dtype=np.uint8, mode="r", shape=(size,))
            except (OSError, ValueError):
                buf = None
            if buf is None:
                data = f.read(size + 1)
                if len(data) != size:
                    raise mismatch
                return np.frombuffer(data, dtype=np.uint8)
            f.seek(size)
            if f.read(1):
                raise mismatch
            return buf
    except OSError as e:
        raise FormatError(f"cannot read {path}: {e.strerror or e}") from None


def _survey(path, dtype):
    """(bytes, size, dtype, record count) of a file whose every record header is sound."""
    dt = parse_dtype(dtype)
    buf = _file_bytes(path)
    size = int(buf.size)
    try:
        n = _scan(buf, size, dt.itemsize, dt.name)
    except FormatError as e:
        hint = _other_fit(buf, size, dt)
        msg = f"{path}: {e}"
        if hint:
            msg += f"; the file reads cleanly with --dtype {hint}"
        raise FormatError(msg) from None
    return buf, size, dt, n


def _records(buf, size, dt):
    # One shared read-only empty array for every record without dimensions.
    none = np.empty((0,), dtype=dt)
    none.flags.writeable = False
    index = 0
    for step in _walk(buf, size, dt.itemsize, dt.name):
        if len(step) == 2:
            off, ds = step
            for k, d in enumerate(ds.tolist()):
                yield Record(index + k, off + 4 * k, d, (), none)
            index += len(ds)
            continue
        off, ndim, extents, start, count = step
        shape = tuple(max(e, 0) for e in extents)
        if count:
            data = np.ndarray(shape, dtype=dt, buffer=buf, offset=start)
        else:
            data = np.empty(shape, dtype=dt)
        data.flags.writeable = False
        yield Record(index, off, ndim, extents, data)
        index += 1


def iter_records(path, dtype="float32"):
    """The records of the file at `path`, one at a time (constant memory for any number of them).

    The whole file is checked first, so that a FormatError (one-line message) comes from this
    call, before any record. `path` may be a pipe or FIFO, or "-" for standard input.
    """
    buf, size, dt, _ = _survey(path, dtype)
    return _records(buf, size, dt)


def read_records(path, dtype="float32"):
    """All records of the file at `path` as Record objects whose data views a memory map.

    Raises FormatError (one-line message) for bad input, including an unreadable file.
    """
    return list(iter_records(path, dtype))


@dataclass
class Stats:
    count: int
    min: object  # element type, or None when empty
    max: object
    mean: float  # float64; NaN when empty
    std: float  # population standard deviation
    finite_min: object  # smallest and largest finite elements (None when none)
    finite_max: object


def stats(a):
    """Count, min, max, mean and std of `a` in one chunked pass (no full-size temporaries).

    Chunks are combined with Chan's pairwise update so that std stays accurate for 10^8 floats.
    NaN propagates to min, max, mean and std as in NumPy.
    """
    with np.errstate(all="ignore"):  # overflow to inf or NaN is the honest answer, not a warning
        return _stats(a.reshape(-1))


def _stats(flat):
    n = 0
    mean = 0.0
    m2 = 0.0
    lo = hi = flo = fhi = None
    for start in range(0, flat.size, CHUNK):
        c = flat[start : start + CHUNK]
        cmin, cmax = c.min(), c.max()
        lo = cmin if lo is None else np.minimum(lo, cmin)
        hi = cmax if hi is None else np.maximum(hi, cmax)
        if c.dtype.kind == "f" and not (np.isfinite(cmin) and np.isfinite(cmax)):
            fin = c[np.isfinite(c)]
            a0, a1 = (fin.min(), fin.max()) if fin.size else (None, None)
        else:
            a0, a1 = cmin, cmax
        if a0 is not None:
            flo = a0 if flo is None else min(flo, a0)
            fhi = a1 if fhi is None else max(fhi, a1)
        x = c.astype(np.float64)
        cn = x.size
        cmean = float(x.mean())
        d = x - cmean
        cm2 = float(np.dot(d, d))
        total = n + cn
        delta = cmean - mean
        mean += delta * cn / total
        m2 += cm2 + delta * delta * n * cn / total
        n = total
    if n == 0:
        return Stats(0, None, None, math.nan, math.nan, None, None)
    std = math.sqrt(m2 / n) if not math.isnan(m2) else math.nan
    return Stats(n, lo, hi, mean, std, flo, fhi)


def _fmt_value(v):
    if v is None:
        return "-"
    return str(v)  # NumPy scalars print the shortest text that reads back to the same value


def _shape_text(rec):
    if rec.ndim <= 0:
        return "()"
    return "(" + ", ".join(str(e) for e in rec.extents) + ("," if rec.ndim == 1 else "") + ")"


# Rows of the `info` table formatted together.
_BLOCK = 4096
# A run of more records without dimensions than this is one row of `info`, its record and
# offset columns ranges and its D column the least and greatest D: a summary of a file of
# hundreds of millions of them in seconds.
_LONG_RUN = 1 << 24


def _display_name(path):
    return "standard input" if str(path) == "-" else str(path)


def _info_segments(buf, size, dt):
    """The `info` table after its header, in segments: a row of cells for a record with
    dimensions, or (first index, first offset, D array) for a run of records without them."""
    index = 0
    for step in _walk(buf, size, dt.itemsize, dt.name, long_run=_LONG_RUN):
        if len(step) == 2:
            off, ds = step
            yield index, off, ds
            index += len(ds)
            continue
        if len(step) == 4:
            off, n, lo, hi = step
            yield (f"{index}-{index + n - 1}", f"{off}-{off + 4 * (n - 1)}",
                   str(lo) if lo == hi else f"{lo}..{hi}") + _EMPTY_TAIL
            index += n
            continue
        off, ndim, extents, start, count = step
        rec = Record(index, off, ndim, extents, None)
        index += 1
        if not count:
            yield (str(rec.index), str(off), str(ndim), _shape_text(rec), "0", "-", "-", "-", "-")
            continue
        s = stats(np.ndarray((count,), dtype=dt, buffer=buf, offset=start))
        yield (
            str(rec.index),
            str(off),
            str(ndim),
            _shape_text(rec),
            str(s.count),
            _fmt_value(s.min),
            _fmt_value(s.max),
            f"{s.mean:.7g}",
            f"{s.std:.7g}",
        )


# A run of records without dimensions shows these cells after its index, offset and D.
_EMPTY_TAIL = ("()", "0", "-", "-", "-", "-")


def _segment_widths(seg):
    if len(seg) == 3:  # a run: its widest cells are those of its last index and offset and of
        index, off, ds = seg  # its most negative D
        n = len(ds)
        return (len(str(index + n - 1)), len(str(off + 4 * (n - 1))), len(str(int(ds.min())))
                ) + tuple(len(c) for c in _EMPTY_TAIL)
    return tuple(len(c) for c in seg)


def _write_segments(out, segments, widths):
    w0, w1, w2, w3, w4, w5, w6, w7, w8 = widths
    for seg in segments:
        if len(seg) == 3:
            index, off, ds = seg
            tail = "  ".join(c.rjust(w) for c, w in zip(_EMPTY_TAIL, widths[3:]))
            out.write("".join(f"{i:>{w0}}  {o:>{w1}}  {d:>{w2}}  {tail}\n" for i, o, d in
                              zip(range(index, index + len(ds)),
                                  range(off, off + 4 * len(ds), 4), ds.tolist())))
        else:
            r = seg
            out.write(f"{r[0]:>{w0}}  {r[1]:>{w1}}  {r[2]:>{w2}}  {r[3]:>{w3}}  {r[4]:>{w4}}  "
                      f"{r[5]:>{w5}}  {r[6]:>{w6}}  {r[7]:>{w7}}  {r[8]:>{w8}}\n")


def cmd_info(path, dtype, out=None):
    out = out or sys.stdout
    buf, size, dt, n = _survey(path, dtype)
    out.write(f"{_display_name(path)}: {n} record(s), {size} bytes, {dt.name} elements\n")
    head = ("record", "offset", "D", "shape", "elements", "min", "max", "mean", "std")
    widths = [len(h) for h in head]
    segments = _info_segments(buf, size, dt)
    block = [head]
    while True:
        rows = 0
        for seg in segments:
            block.append(seg)
            rows += len(seg[2]) if len(seg) == 3 else 1
            if rows >= _BLOCK:
                break
        if not block:
            break
        # Each block is aligned on the widest cell seen so far: one table for a file of a few
        # records, constant memory and columns that only widen for a file of millions.
        for seg in block:
            widths = [max(a, b) for a, b in zip(widths, _segment_widths(seg))]
        _write_segments(out, block, widths)
        block = []


def _stem(path):
    if str(path) == "-":
        return "stdin"
    return os.path.splitext(os.path.basename(path))[0] or "record"


def cmd_to_npy(path, outdir, dtype, out=None):
    out = out or sys.stdout
    records = iter_records(path, dtype)
    stem = _stem(path)
    try:
        os.makedirs(outdir, exist_ok=True)
        for rec in records:
            target = os.path.join(outdir, f"{stem}_{rec.index}.npy")
            np.save(target, rec.data, allow_pickle=False)
            note = ""
            if rec.data.shape != rec.shape:
                note = f" (stored shape {_shape_text(rec)}, D = {rec.ndim})"
            out.write(f"wrote {target}: shape {rec.data.shape} {rec.data.dtype.name}{note}\n")
    except OSError as e:
        raise FormatError(f"cannot write to {outdir}: {e.strerror or e}") from None


def _uniform01(x):
    return np.where((x >= 0.0) & (x <= 1.0), 1.0, 0.0)


def _std_normal(x):
    return np.exp(-0.5 * x * x) / math.sqrt(2.0 * math.pi)


# Expected densities of the records of the random-fill timing test, by record index.
MODELS = {0: ("uniform on [0, 1]", _uniform01, (0.0, 1.0)), 1: ("standard normal", _std_normal, ())}


def _histogram(a, bins, lo, hi):
    """Density histogram over [lo, hi] computed chunk by chunk; non-finite elements are left out."""
    flat = a.reshape(-1)
    if lo == hi:
        lo, hi = lo - 0.5, hi + 0.5
    if not math.isfinite(hi - lo):
        return None, None, 0
    counts = np.zeros(bins, dtype=np.int64)
    with np.errstate(all="ignore"):  # infinities and NaN simply fall outside the range
        for start in range(0, flat.size, CHUNK):
            # A bin count with a range takes NumPy's fast path for equal bins; explicit edges
            # would mean a binary search per element.
            hist, edges = np.histogram(flat[start : start + CHUNK], bins=bins, range=(lo, hi))
            counts += hist
    if not flat.size:
        edges = np.linspace(lo, hi, bins + 1)
    total = counts.sum()
    density = counts / (total * np.diff(edges)) if total else counts.astype(np.float64)
    return density, edges, int(total)


def figure(records, title="", model=True, bins=100):
    """A matplotlib Figure with one density histogram per record (Agg, nothing displayed).

    At most MAX_PLOTS records are drawn, the first ones; the caller says so.
    """
    records = records[:MAX_PLOTS]
    try:
        import matplotlib

        matplotlib.use("Agg")
        from matplotlib.figure import Figure
    except ImportError:
        raise FormatError(
            "plot needs matplotlib: apt-get install python3-matplotlib (then use /usr/bin/python3)"
        ) from None
    n = max(len(records), 1)
    cols = min(n, 2)
    rows = (n + cols - 1) // cols
    fig = Figure(figsize=(6.0 * cols, 4.0 * rows), layout="constrained")
    axes = fig.subplots(rows, cols, squeeze=False).ravel()
    for ax in axes[len(records) :]:
        ax.set_axis_off()
    if not records:
        axes[0].text(0.5, 0.5, "no records", ha="center", va="center", transform=axes[0].transAxes)
    for rec, ax in zip(records, axes):
        ax.set_title(f"record {rec.index}: shape {_shape_text(rec)}, {rec.data.dtype.name}")
        s = stats(rec.data)
        density = None
        if s.finite_min is None:
            why = "no finite elements" if s.count else "no elements"
        else:
            density, edges, shown = _histogram(rec.data, bins, float(s.finite_min),
                                               float(s.finite_max))
            why = "range too wide for a histogram"
        if density is None:
            ax.text(0.5, 0.5, why, ha="center", va="center", transform=ax.transAxes)
            ax.set_xticks([])
            ax.set_yticks([])
            continue
        label = f"data ({s.count} elements)"
        if shown != s.count:
            label = f"data ({shown} finite of {s.count} elements)"
        ax.stairs(density, edges, fill=True, alpha=0.5, label=label)
        ax.set_xlabel("value")
        ax.set_ylabel("density")
        if model and rec.index in MODELS:
            name, pdf, kinks = MODELS[rec.index]
            lo, hi = ax.get_xlim()
            lo, hi = min((lo, *kinks)), max((hi, *kinks))
            # Steps of the uniform density are drawn as vertical edges: sample on each side.
            x = np.sort(np.concatenate([np.linspace(lo, hi, 801),
                                        [k + d for k in kinks for d in (-1e-9, 0.0, 1e-9)]]))
            ax.plot(x, pdf(x), color="C3", lw=1.5, label=f"model: {name}")
        ax.legend(loc="best", fontsize="small")
    if title:
        fig.suptitle(title)
    return fig


def is_timing_file(records, count):
    """True for the file the random-fill timing test writes: two records of 5000 x 5000."""
    return count == 2 and all(r.extents == (5000, 5000) for r in records[:2])


def cmd_plot(path, png, dtype, model=None, bins=100):
    """model: True draws the expected densities, False none, None only on the timing file."""
    buf, size, dt, n = _survey(path, dtype)
    records = list(itertools.islice(_records(buf, size, dt), MAX_PLOTS))
    if model is None:
        model = is_timing_file(records, n)
    title = os.path.basename(_display_name(path))
    if n > MAX_PLOTS:
        title += f" (records 0 to {MAX_PLOTS - 1} of {n})"
    fig = figure(records, title, model=model, bins=bins)
    try:
        fig.savefig(png, dpi=100, format="png")
    except OSError as e:
        raise FormatError(f"cannot write {png}: {e.strerror or e}") from None


class _Parser(argparse.ArgumentParser):
    # One line, like every other bad-input message, instead of usage plus message.
    def error(self, message):
        self.exit(2, f"{self.prog}: {message} (see --help)\n")


def _dtype_arg(name):
    try:
        parse_dtype(name)
    except FormatError as e:
        raise argparse.ArgumentTypeError(str(e)) from None
    return name


def _parser():
    doc = __doc__.split("\n\n")
    p = _Parser(prog=_PROG, description=doc[0], epilog="\n\n".join(doc[1:]),
                formatter_class=argparse.RawDescriptionHelpFormatter)
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument("--dtype", metavar="DTYPE", type=_dtype_arg, default=None,
                        help="element type of the file (default float32)")
    p.add_argument("--dtype", dest="global_dtype", metavar="DTYPE", type=_dtype_arg,
                   default="float32",
                   help="element type of the file (default float32)")
    sub = p.add_subparsers(dest="command", required=True, parser_class=_Parser)
    s = sub.add_parser("info", parents=[common], help="list the records with their statistics")
    s.add_argument("file")
    s = sub.add_parser("to-npy", parents=[common], help="write one .npy file per record")
    s.add_argument("file")
    s.add_argument("outdir")
    s = sub.add_parser("plot", parents=[common], help="histogram of each record as a PNG")
    s.add_argument("file")
    s.add_argument("png")
    m = s.add_mutually_exclusive_group()
    m.add_argument("--model", dest="model", action="store_const", const=True, default=None,
                   help="draw the expected densities of the timing test's records (uniform on "
                        "[0, 1] over record 0, standard normal over record 1) on any file")
    m.add_argument("--no-model", dest="model", action="store_const", const=False,
                   help="draw no expected density, not even on the timing test's file")
    s.add_argument("--bins", type=int, default=100, help="histogram bins (default 100)")
    return p


def main(argv=None):
    args = _parser().parse_args(argv)
    dtype = args.dtype or args.global_dtype
    try:
        if args.command == "info":
            cmd_info(args.file, dtype)
        elif args.command == "to-npy":
            cmd_to_npy(args.file, args.outdir, dtype)
        else:
            if args.bins < 1:
                raise FormatError(f"--bins must be at least 1, not {args.bins}")
            cmd_plot(args.file, args.png, dtype, model=args.model, bins=args.bins)
        sys.stdout.flush()
    except FormatError as e:
        sys.stderr.write(f"{_PROG}: {e}\n")
        return 2
    except MemoryError:
        sys.stderr.write(f"{_PROG}: out of memory reading {args.file}\n")
        return 2
    except BrokenPipeError:
        # `info FILE | head`: the reader went away; say nothing more.
        _silence_stdout()
        return 1
    except OSError as e:
        # Standard output itself failed (a full disk, /dev/full): said once, and the buffered
        # rest is dropped rather than failing again, with a traceback, at exit.
        _silence_stdout()
        sys.stderr.write(f"{_PROG}: cannot write to standard output: {e.strerror or e}\n")
        return 2
    return 0


def _silence_stdout():
    try:
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
    except (OSError, ValueError, AttributeError):  # not a file (tests capture it in memory)
        pass


def _run():
    # File names need not be valid in the locale's encoding: Python hands them over with
    # surrogate escapes, and they are written back out as the bytes they were.
    for stream in (sys.stdout, sys.stderr):
        try:
            stream.reconfigure(errors="surrogateescape")
        except (AttributeError, ValueError):
            pass
    return main()


if __name__ == "__main__":
    sys.exit(_run())
