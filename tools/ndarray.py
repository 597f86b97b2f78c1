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

Commands (--dtype may come before or after the command):
  ndarray.py info FILE             per record: index, byte offset, D, shape, element count,
                                   min, max, mean, standard deviation (mean and std in float64,
                                   population std; a NaN element makes them NaN)
  ndarray.py to-npy FILE OUTDIR    writes OUTDIR/<file stem>_<index>.npy for every record
  ndarray.py plot FILE OUT.png     one density histogram per record, with the expected density
                                   overlaid: uniform on [0, 1] for record 0 and the standard
                                   normal for record 1 (the two records of the random-fill timing
                                   test); --no-model draws none, --bins sets the bin count;
                                   a file of more than 16 records shows the first 16

Bad input (a truncated record, an absurd dimension count: D above 32, a file that does not fit
the chosen element type, an unknown --dtype, an unreadable file or unwritable output) gives a one-line
message on stderr and exit status 2. The file is memory-mapped: arrays are views of it, and
statistics and histograms are computed in chunks, so a large file is never held twice.

Needs NumPy (Debian: python3-numpy); `plot` also needs matplotlib (python3-matplotlib). If the
`python3` found first on PATH lacks NumPy, the script restarts itself with /usr/bin/python3.
Example:  tools/ndarray.py info test_scripts/test_dbuff_rand_dpr32.bin
From Python: `import ndarray; ndarray.read_records(path)` returns Record objects whose `.data`
are NumPy arrays.
"""

import os
import sys

_PROG = "ndarray.py"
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
import math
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


def _scan(buf, size, itemsize, dtype_name):
    """Walks the record headers of `buf`: [(offset, D, extents, data offset, count)].

    Headers are read with struct, not NumPy: a file may legally hold millions of 4-byte records.
    """
    out = []
    off = 0
    while off < size:
        index = len(out)
        left = size - off
        where = f"record {index} at byte {off}"
        if left < 4:
            raise FormatError(
                f"{where} is truncated: {left} byte(s) left where its 4-byte dimension count "
                f"starts ({4 - left} missing)"
            )
        (ndim,) = struct.unpack_from("<i", buf, off)
        if ndim > MAX_NDIM:
            raise FormatError(
                f"{where} has an absurd dimension count {ndim} (at most {MAX_NDIM} supported): "
                f"not a shaped-array file, or an earlier record has the wrong size"
            )
        nd = max(ndim, 0)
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
        out.append((off, ndim, extents, start, count))
        off = start + need
    return out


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


def read_records(path, dtype="float32"):
    """All records of the file at `path` as Record objects whose data views a memory map.

    Raises FormatError (one-line message) for bad input, including an unreadable file.
    """
    dt = parse_dtype(dtype)
    dtype_name = dt.name
    try:
        size = os.stat(path).st_size
        if os.path.isdir(path):
            raise IsADirectoryError(21, "Is a directory")
        # mmap cannot map an empty file, and an empty file is simply a file of no records.
        buf = np.memmap(path, dtype=np.uint8, mode="r") if size else np.empty(0, np.uint8)
    except OSError as e:
        raise FormatError(f"cannot read {path}: {e.strerror or e}") from None
    size = int(buf.size)
    try:
        headers = _scan(buf, size, dt.itemsize, dtype_name)
    except FormatError as e:
        hint = _other_fit(buf, size, dt)
        msg = f"{path}: {e}"
        if hint:
            msg += f"; the file reads cleanly with --dtype {hint}"
        raise FormatError(msg) from None
    records = []
    for index, (off, ndim, extents, start, count) in enumerate(headers):
        shape = tuple(max(e, 0) for e in extents) if extents else (0,)
        if count:
            data = np.ndarray(shape, dtype=dt, buffer=buf, offset=start)
        else:
            data = np.empty(shape, dtype=dt)
        data.flags.writeable = False
        records.append(Record(index, off, ndim, extents, data))
    return records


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


def cmd_info(path, dtype, out=None):
    out = out or sys.stdout
    records = read_records(path, dtype)
    dt = parse_dtype(dtype)
    size = records[-1].offset + records[-1].nbytes if records else 0
    out.write(f"{path}: {len(records)} record(s), {size} bytes, {dt.name} elements\n")
    head = ("record", "offset", "D", "shape", "elements", "min", "max", "mean", "std")
    rows = [head]
    for rec in records:
        s = stats(rec.data)
        empty = s.count == 0
        rows.append(
            (
                str(rec.index),
                str(rec.offset),
                str(rec.ndim),
                _shape_text(rec),
                str(s.count),
                _fmt_value(s.min),
                _fmt_value(s.max),
                "-" if empty else f"{s.mean:.7g}",
                "-" if empty else f"{s.std:.7g}",
            )
        )
    widths = [max(len(r[i]) for r in rows) for i in range(len(head))]
    for r in rows:
        out.write("  ".join(c.rjust(w) for c, w in zip(r, widths)).rstrip() + "\n")


def cmd_to_npy(path, outdir, dtype, out=None):
    out = out or sys.stdout
    records = read_records(path, dtype)
    stem = os.path.splitext(os.path.basename(path))[0] or "record"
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


def cmd_plot(path, png, dtype, model=True, bins=100):
    records = read_records(path, dtype)
    title = os.path.basename(path)
    if len(records) > MAX_PLOTS:
        title += f" (records 0 to {MAX_PLOTS - 1} of {len(records)})"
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
    s.add_argument("--no-model", action="store_true", help="draw no expected density")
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
            cmd_plot(args.file, args.png, dtype, model=not args.no_model, bins=args.bins)
    except FormatError as e:
        sys.stderr.write(f"{_PROG}: {e}\n")
        return 2
    except MemoryError:
        sys.stderr.write(f"{_PROG}: out of memory reading {args.file}\n")
        return 2
    except BrokenPipeError:
        # `info FILE | head`: the reader went away; say nothing more.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
