"""Tests of tools/ndarray.py on files the library writes and on damaged files."""

import math
import mmap
import os
import re
import statistics
import struct
import subprocess
import sys

import numpy as np
import pytest

import ndarray as nd
from conftest import TOOL, cli, pattern, run_tool

F32 = np.dtype("<f4")


def record(extents, data=(), dtype=F32, ndim=None):
    """Bytes of one record built by hand (for damage the library never writes)."""
    d = len(extents) if ndim is None else ndim
    return (struct.pack("<i", d) + struct.pack(f"<{len(extents)}i", *extents)
            + np.asarray(data, dtype).tobytes())


def one_line_error(r):
    """The run failed as bad input must: status 2, one stderr line, no traceback, no output."""
    assert r.returncode == 2, (r.returncode, r.stdout, r.stderr)
    assert "Traceback" not in r.stderr
    lines = r.stderr.splitlines()
    assert len(lines) == 1, r.stderr
    assert r.stdout == ""
    return lines[0]


# record, offset, D, shape, elements, min, max, mean, std
ROW = re.compile(r"^\s*(\d+)\s+(\d+)\s+(-?\d+)\s+(\(.*?\))\s+(\d+)" + r"\s+(\S+)" * 4 + "$")


def info_rows(path, *opts, runner=cli):
    r = runner("info", path, *opts)
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[1].split()[:5] == ["record", "offset", "D", "shape", "elements"]
    rows = [ROW.match(line) for line in lines[2:]]
    assert all(rows), r.stdout
    return lines[0], [m.groups() for m in rows]


# --- records written by the library -------------------------------------------------------------

# shape argument, D, shape as stored, shape of the NumPy array, record length in bytes
LIBRARY_CASES = [
    ("3,0", 2, (3, 0), (3, 0), 12),
    ("2,-1", 2, (2, -1), (2, 0), 12),
    ("2,0,3", 3, (2, 0, 3), (2, 0, 3), 16),
    ("", 0, (), (0,), 4),
    ("#-3", -3, (), (0,), 4),
    ("7", 1, (7,), (7,), 4 + 4 + 28),
    ("3,4,5", 3, (3, 4, 5), (3, 4, 5), 4 + 12 + 240),
    (",".join(["1"] * 31 + ["2"]), 32, (1,) * 31 + (2,), (1,) * 31 + (2,), 4 + 128 + 8),
    ("1025,1024", 2, (1025, 1024), (1025, 1024), 4 + 8 + 4 * 1025 * 1024),
]


@pytest.mark.parametrize("shape_arg,ndim,shape,data_shape,nbytes", LIBRARY_CASES,
                         ids=[c[0] or "no-extents" for c in LIBRARY_CASES])
def test_reads_each_library_record(write, shape_arg, ndim, shape, data_shape, nbytes):
    path = write(shape_arg)
    assert path.stat().st_size == nbytes
    [rec] = nd.read_records(path)
    assert (rec.index, rec.offset, rec.ndim, rec.shape) == (0, 0, ndim, shape)
    assert rec.data.shape == data_shape and rec.data.dtype == F32
    assert rec.nbytes == nbytes
    # C order: element (i, j, ...) is the writer's element i * (extents after) + ...
    expect = pattern(0, rec.data.size).reshape(data_shape)
    assert np.array_equal(rec.data, expect)


def test_reads_library_records_back_to_back(write):
    shapes = ["3,4", "", "2,-1", "5", "#-1", "3,0", "2,3,2", "1"]
    path = write(*shapes)
    recs = nd.read_records(path)
    assert [r.index for r in recs] == list(range(len(shapes)))
    expected_shapes = [(3, 4), (), (2, -1), (5,), (), (3, 0), (2, 3, 2), (1,)]
    assert [r.shape for r in recs] == expected_shapes
    offset = 0
    for r, shape in zip(recs, expected_shapes):
        assert r.offset == offset
        count = math.prod(shape) if shape and min(shape) > 0 else 0
        assert np.array_equal(r.data.ravel(), pattern(65536 * r.index, count))
        offset += 4 + 4 * len(shape) + 4 * count
    assert offset == path.stat().st_size


def test_info_on_library_records(write):
    path = write("3,4", "2,-1", "", "#-2")
    title, rows = info_rows(path)
    assert title == f"{path}: 4 record(s), {path.stat().st_size} bytes, float32 elements"
    ref = pattern(0, 12).astype(np.float64)
    index, offset, d, shape, count, lo, hi, mean, std = rows[0]
    assert (index, offset, d, shape, count) == ("0", "0", "2", "(3, 4)", "12")
    assert np.float32(lo) == ref.min() and np.float32(hi) == ref.max()
    assert float(mean) == pytest.approx(ref.mean(), rel=1e-6)
    assert float(std) == pytest.approx(ref.std(), rel=1e-6)
    assert rows[1] == ("1", "60", "2", "(2, -1)", "0", "-", "-", "-", "-")
    assert rows[2] == ("2", "72", "0", "()", "0", "-", "-", "-", "-")
    assert rows[3] == ("3", "76", "-2", "()", "0", "-", "-", "-", "-")


def test_to_npy_on_library_records(write, tmp_path):
    path = write("3,4", "2,-1", "", "4")
    out = tmp_path / "npy" / "deeper"
    r = cli("to-npy", path, out)
    assert r.returncode == 0, r.stderr
    stem = path.stem
    assert sorted(os.listdir(out)) == [f"{stem}_{i}.npy" for i in range(4)]
    loaded = [np.load(out / f"{stem}_{i}.npy") for i in range(4)]
    assert np.array_equal(loaded[0], pattern(0, 12).reshape(3, 4))
    assert loaded[1].shape == (2, 0) and loaded[2].shape == (0,)
    assert np.array_equal(loaded[3], pattern(3 * 65536, 4))
    assert all(a.dtype == F32 for a in loaded)


# --- the timing test's file: two 5000 x 5000 records ---------------------------------------------

N = 5000 * 5000


def reference(path, index):
    """Record `index` of the timing file, read independently of the tool."""
    return np.fromfile(path, dtype=F32, count=N, offset=12 + index * (12 + 4 * N))


def test_timing_file_layout_and_content(timing_file):
    assert timing_file.stat().st_size == 200000024
    recs = nd.read_records(timing_file)
    assert [(r.offset, r.ndim, r.shape) for r in recs] == [(0, 2, (5000, 5000)),
                                                          (100000012, 2, (5000, 5000))]
    # The first uniform number from seed 15 is 446249024 * 2^-29.
    assert recs[0].data[0, 0] == np.float32(446249024 * 2.0**-29)
    for r in recs:
        assert np.array_equal(r.data.ravel(), reference(timing_file, r.index))
        # A view of the mapped file, not a second copy in memory.
        base = r.data
        while isinstance(base, np.ndarray) and base.base is not None:
            base = base.base
        assert isinstance(base, mmap.mmap)


def test_info_on_timing_file(timing_file):
    title, rows = info_rows(timing_file, runner=run_tool)
    assert title.endswith(": 2 record(s), 200000024 bytes, float32 elements")
    assert [row[:5] for row in rows] == [("0", "0", "2", "(5000, 5000)", str(N)),
                                         ("1", "100000012", "2", "(5000, 5000)", str(N))]
    for (*_, lo, hi, mean, std), index in zip(rows, (0, 1)):
        ref = reference(timing_file, index)
        assert np.float32(lo) == ref.min() and np.float32(hi) == ref.max()
        assert float(mean) == pytest.approx(np.mean(ref, dtype=np.float64), rel=1e-6, abs=1e-9)
        assert float(std) == pytest.approx(np.std(ref, dtype=np.float64), rel=1e-6)
    # What the fills promise: uniform on [0, 1], then standard normal.
    u, g = rows[0][5:], rows[1][5:]
    assert 0.0 <= float(u[0]) and float(u[1]) <= 1.0
    assert float(u[2]) == pytest.approx(0.5, abs=1e-3)
    assert float(u[3]) == pytest.approx(math.sqrt(1 / 12), abs=1e-3)
    assert float(g[2]) == pytest.approx(0.0, abs=1e-3)
    assert float(g[3]) == pytest.approx(1.0, abs=1e-3)


def test_to_npy_on_timing_file(timing_file, tmp_path):
    r = run_tool("to-npy", timing_file, tmp_path)
    assert r.returncode == 0, r.stderr
    for index in (0, 1):
        a = np.load(tmp_path / f"test_dbuff_rand_dpr32_{index}.npy", mmap_mode="r")
        assert a.shape == (5000, 5000) and a.dtype == F32
        assert np.array_equal(a.ravel(), reference(timing_file, index))


MODEL_RGB = np.array([0xD6, 0x27, 0x28]) / 255  # matplotlib's C3, the model curve


def model_pixels(png):
    import matplotlib.image

    img = matplotlib.image.imread(png)[..., :3]
    return int((np.abs(img - MODEL_RGB).max(axis=-1) < 0.05).sum()), img


@pytest.fixture(scope="session")
def timing_plots(timing_file, tmp_path_factory):
    out = tmp_path_factory.mktemp("plots")
    with_model, without = out / "model.png", out / "plain.png"
    for png, opts in ((with_model, ()), (without, ("--no-model",))):
        r = run_tool("plot", timing_file, png, *opts)
        assert r.returncode == 0, r.stderr
    return with_model, without


def test_plot_draws_histograms_with_the_models(timing_plots):
    with_model, without = timing_plots
    for png in timing_plots:
        assert png.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
    drawn, img = model_pixels(with_model)
    plain, img0 = model_pixels(without)
    assert img.shape == img0.shape and img.shape[0] > 100 and img.shape[1] > 100
    # Both histograms fill a visible part of the figure; only the first image has the curves,
    # one in each half (uniform left, normal right).
    assert (img0.std(axis=-1) > 0.05).mean() > 0.02
    assert plain == 0
    w = img.shape[1]
    red = np.abs(img - MODEL_RGB).max(axis=-1) < 0.05
    assert red[:, : w // 2].sum() > 200 and red[:, w // 2 :].sum() > 200 and drawn > 400


def normal_cdf(x):
    return 0.5 * (1.0 + math.erf(x / math.sqrt(2.0)))


def test_plot_histograms_follow_the_models(timing_file):
    fig = nd.figure(nd.read_records(timing_file))
    uniform_ax, normal_ax = fig.axes[:2]
    for ax in (uniform_ax, normal_ax):
        hist = ax.patches[0].get_data()
        assert np.sum(hist.values * np.diff(hist.edges)) == pytest.approx(1.0, rel=1e-9)
    hist = uniform_ax.patches[0].get_data()
    assert hist.edges[0] >= 0 and hist.edges[-1] <= 1
    assert np.abs(hist.values - 1.0).max() < 0.02
    hist = normal_ax.patches[0].get_data()
    e = hist.edges
    expect = np.array([normal_cdf(b) - normal_cdf(a) for a, b in zip(e[:-1], e[1:])]) / np.diff(e)
    assert np.abs(hist.values - expect).max() < 0.003
    # The overlaid curves are the two densities themselves.
    [line] = uniform_ax.lines
    x, y = line.get_xdata(), line.get_ydata()
    assert "uniform" in line.get_label() and x.min() < 0 and x.max() > 1
    assert np.array_equal(y, ((x >= 0) & (x <= 1)).astype(float))
    [line] = normal_ax.lines
    x, y = line.get_xdata(), line.get_ydata()
    assert "normal" in line.get_label() and x.min() < -4 and x.max() > 5
    assert np.allclose(y, np.exp(-x * x / 2) / math.sqrt(2 * math.pi), rtol=1e-12, atol=0)


def test_models_only_where_asked(write):
    recs = nd.read_records(write("4", "4", "4"))
    assert [len(ax.lines) for ax in nd.figure(recs).axes[:3]] == [1, 1, 0]
    assert [len(ax.lines) for ax in nd.figure(recs, model=False).axes[:3]] == [0, 0, 0]


def test_plot_counts_only_finite_elements(tmp_path):
    path = tmp_path / "nan.bin"
    path.write_bytes(record([5], [0.25, np.nan, 0.75, np.inf, 0.5]))
    [ax] = [a for a in nd.figure(nd.read_records(path)).axes if a.get_title()]
    hist = ax.patches[0].get_data()
    assert (hist.edges[0], hist.edges[-1]) == (0.25, 0.75)
    assert np.sum(hist.values * np.diff(hist.edges)) == pytest.approx(1.0)
    assert ax.patches[0].get_label() == "data (3 finite of 5 elements)"


def test_plot_of_records_without_elements(write, tmp_path):
    path = write("3,0", "", "4")
    png = tmp_path / "p.png"
    r = cli("plot", path, png)
    assert r.returncode == 0, r.stderr
    assert png.stat().st_size > 1000


def test_plot_shows_the_first_sixteen_of_many_records(tmp_path):
    path = tmp_path / "many.bin"
    path.write_bytes(b"".join(record([2], [i, i + 1]) for i in range(20)))
    png = tmp_path / "many.png"
    r = cli("plot", path, png)
    assert r.returncode == 0 and png.stat().st_size > 1000, r.stderr
    titles = [ax.get_title() for ax in nd.figure(nd.read_records(path)).axes if ax.get_title()]
    assert titles == [f"record {i}: shape (2,), float32" for i in range(16)]


@pytest.mark.filterwarnings("error")
def test_extreme_values_give_no_warnings(tmp_path):
    path = tmp_path / "wide.bin"
    path.write_bytes(record([3], [1e308, -1e308, np.inf], np.dtype("<f8")))
    _, [row] = info_rows(path, "--dtype", "float64")
    assert row[5:8] == ("-1e+308", "inf", "inf")
    r = cli("plot", path, tmp_path / "wide.png", "--dtype", "float64")
    assert r.returncode == 0 and r.stderr == ""


def test_many_records_without_elements(tmp_path):
    path = tmp_path / "zeros.bin"
    path.write_bytes(bytes(4 * 50000))  # 50000 records of D = 0
    recs = nd.read_records(path)
    assert len(recs) == 50000 and recs[-1].offset == 4 * 49999
    assert all(r.ndim == 0 and r.size == 0 for r in recs)


# --- statistics ---------------------------------------------------------------------------------

@pytest.mark.parametrize("data,dtype", [
    ([1, 2, 3, 4], "float32"),
    ([5], "float32"),
    ([-3, 7], "int32"),
    ([200, 0, 255], "uint8"),
    ([0.5, 1.5, -2.25], "float16"),
    ([0.1, 0.2, 0.4, 1e-300], "float64"),
])
def test_info_statistics(tmp_path, data, dtype):
    path = tmp_path / "s.bin"
    path.write_bytes(record([len(data)], data, np.dtype(dtype).newbyteorder("<")))
    _, [row] = info_rows(path, "--dtype", dtype)
    lo, hi, mean, std = row[5:]
    assert (float(lo), float(hi)) == (min(data), max(data))
    assert float(mean) == pytest.approx(statistics.fmean(data), rel=1e-6, abs=1e-12)
    assert float(std) == pytest.approx(statistics.pstdev(data), rel=1e-6, abs=1e-12)


@pytest.mark.parametrize("chunk", [1, 7, 64, 1 << 20])
def test_chunked_statistics_match_numpy(monkeypatch, chunk):
    rng = np.random.default_rng(3)
    a = (rng.normal(1e4, 0.5, size=1000)).astype(np.float32).reshape(10, 100)
    monkeypatch.setattr(nd, "CHUNK", chunk)
    s = nd.stats(a)
    x = a.astype(np.float64)
    assert s.count == 1000 and s.min == a.min() and s.max == a.max()
    assert s.mean == pytest.approx(x.mean(), rel=1e-13)
    assert s.std == pytest.approx(x.std(), rel=1e-9)


def test_statistics_with_nan_and_infinity():
    a = np.array([1, np.nan, -np.inf, 2, np.inf], dtype=np.float32)
    s = nd.stats(a)
    assert math.isnan(s.min) and math.isnan(s.max) and math.isnan(s.mean)
    assert (s.finite_min, s.finite_max) == (1, 2)


def test_dtype_option_before_or_after_the_command(tmp_path):
    path = tmp_path / "i.bin"
    path.write_bytes(record([2, 2], [-4, 1, 2, 9], np.dtype("<i8")))
    after = cli("info", path, "--dtype", "int64")
    before = cli("--dtype", "int64", "info", path)
    assert after.returncode == 0 and before.stdout == after.stdout
    _, [row] = info_rows(path, "--dtype", "int64")
    assert row[3:7] == ("(2, 2)", "4", "-4", "9")
    [rec] = nd.read_records(path, "int64")
    assert np.array_equal(rec.data, [[-4, 1], [2, 9]])


def test_empty_file_has_no_records(tmp_path):
    path = tmp_path / "empty.bin"
    path.write_bytes(b"")
    assert nd.read_records(path) == []
    title, rows = info_rows(path)
    assert title.endswith(": 0 record(s), 0 bytes, float32 elements") and rows == []


# --- damaged files ------------------------------------------------------------------------------

REC3 = record([3], [1, 2, 3])  # 20 bytes

DAMAGED = [
    ("two-bytes", b"\x02\x00", (), ["record 0 at byte 0 is truncated", "(2 missing)"]),
    ("extent-missing", struct.pack("<ii", 2, 3), (),
     ["record 0 at byte 0 is truncated", "2 extents need 8 bytes, 4 present (4 missing)"]),
    ("element-missing", record([3, 4], range(11)), (),
     ["record 0 at byte 0 is truncated", "needs 48 bytes", "44 present (4 missing)"]),
    ("second-record-short", REC3 + record([2], [1]), (),
     ["record 1 at byte 20 is truncated", "(4 missing)"]),
    ("trailing-bytes", REC3 + b"\x01\x00\x00", (),
     ["record 1 at byte 20 is truncated", "3 byte(s) left", "(1 missing)"]),
    ("large-record-short", record([5000, 5000], np.zeros(250)), (),
     ["needs 100000000 bytes", "1000 present (99999000 missing)"]),
    ("huge-extents", record([2**31 - 1, 2**31 - 1]), (),
     [f"needs {4 * (2**31 - 1) ** 2} bytes", "0 present"]),
    ("ndim-33", record([1] * 33), (), ["record 0 at byte 0 has an absurd dimension count 33"]),
    ("ndim-max", struct.pack("<i", 2**31 - 1) + bytes(64), (),
     ["absurd dimension count 2147483647"]),
    ("ndim-absurd-later", REC3 + struct.pack("<i", 1000) + bytes(4000), (),
     ["record 1 at byte 20 has an absurd dimension count 1000"]),
    ("wrong-dtype", record([2], [1, 2]), ("--dtype", "float64"),
     ["needs 16 bytes of float64 elements", "reads cleanly with --dtype float32"]),
    ("narrow-dtype-leaves-junk", record([2], [1, 2], np.dtype("<f8")), (),
     ["reads cleanly with --dtype float64"]),
]


@pytest.mark.parametrize("command", ["info", "to-npy", "plot"])
@pytest.mark.parametrize("name,content,opts,parts", DAMAGED, ids=[d[0] for d in DAMAGED])
def test_damaged_file(tmp_path, command, name, content, opts, parts):
    path = tmp_path / f"{name}.bin"
    path.write_bytes(content)
    extra = {"info": [], "to-npy": [tmp_path / "out"], "plot": [tmp_path / "out.png"]}[command]
    line = one_line_error(cli(command, path, *extra, *opts))
    assert line.startswith(f"ndarray.py: {path}: ")
    for part in parts:
        assert part in line
    assert not (tmp_path / "out").exists() and not (tmp_path / "out.png").exists()
    with pytest.raises(nd.FormatError):
        nd.read_records(path, opts[1] if opts else "float32")


# Cuts of a library-written file of a (3, 4) record (60 bytes) and a (5,) record (28 bytes):
# bytes kept, record reported, missing bytes.
CUTS = [(87, "record 1 at byte 60", 1), (68, "record 1 at byte 60", 20),
        (64, "record 1 at byte 60", 4), (62, "record 1 at byte 60", 2),
        (59, "record 0 at byte 0", 1), (10, "record 0 at byte 0", 2), (1, "record 0 at byte 0", 3)]


@pytest.mark.parametrize("keep,where,missing", CUTS)
def test_truncated_library_file(write, tmp_path, keep, where, missing):
    data = write("3,4", "5").read_bytes()
    assert len(data) == 88
    path = tmp_path / "cut.bin"
    path.write_bytes(data[:keep])
    line = one_line_error(cli("info", path))
    assert f"{where} is truncated" in line and line.endswith(f"({missing} missing)")


@pytest.mark.parametrize("new_d,parts", [
    (40, ["record 1 at byte 60 has an absurd dimension count 40"]),
    # D = -1 makes record 1 the 4-byte count alone; its extent 5 then reads as the D of a record
    # whose five extents are float bits, far beyond the 20 bytes left.
    (-1, ["record 2 at byte 64 is truncated", "0 present"]),
])
def test_corrupt_dimension_count_in_library_file(write, tmp_path, new_d, parts):
    data = bytearray(write("3,4", "5").read_bytes())
    data[60:64] = struct.pack("<i", new_d)
    path = tmp_path / "corrupt.bin"
    path.write_bytes(bytes(data))
    line = one_line_error(cli("info", path))
    for part in parts:
        assert part in line


@pytest.mark.parametrize("dtype", ["float7", "U4", "object", "complex64", "bool", "datetime64"])
def test_unknown_dtype(tmp_path, dtype):
    path = tmp_path / "x.bin"
    path.write_bytes(REC3)
    line = one_line_error(cli("info", path, "--dtype", dtype))
    assert f"unknown dtype {dtype!r}" in line
    with pytest.raises(nd.FormatError, match="unknown dtype"):
        nd.read_records(path, dtype)


@pytest.mark.parametrize("dtype", [">f4", ">i8"])
def test_big_endian_dtype_is_refused(tmp_path, dtype):
    path = tmp_path / "x.bin"
    path.write_bytes(REC3)
    line = one_line_error(cli("info", path, "--dtype", dtype))
    assert "big-endian, but the file is little-endian" in line


@pytest.mark.parametrize("command", ["info", "to-npy", "plot"])
@pytest.mark.parametrize("target", ["missing", "directory"])
def test_unreadable_file(tmp_path, command, target):
    path = tmp_path / "nothing.bin" if target == "missing" else tmp_path
    extra = {"info": [], "to-npy": [tmp_path / "out"], "plot": [tmp_path / "out.png"]}[command]
    line = one_line_error(run_tool(command, path, *extra))
    reason = "No such file or directory" if target == "missing" else "Is a directory"
    assert line == f"ndarray.py: cannot read {path}: {reason}"


def test_unwritable_outputs(tmp_path):
    path = tmp_path / "x.bin"
    path.write_bytes(REC3)
    blocker = tmp_path / "a-file"
    blocker.write_bytes(b"")
    line = one_line_error(cli("to-npy", path, blocker))
    assert line.startswith(f"ndarray.py: cannot write to {blocker}")
    line = one_line_error(cli("plot", path, tmp_path / "no-dir" / "p.png"))
    assert line.startswith(f"ndarray.py: cannot write {tmp_path / 'no-dir' / 'p.png'}")


@pytest.mark.parametrize("args", [[], ["info"], ["to-npy", "f"], ["frobnicate", "f"],
                                  ["plot", "f", "o.png", "--bins", "0"]])
def test_bad_command_line(tmp_path, args):
    one_line_error(cli(*args))


def test_names_the_interpreter_when_numpy_is_missing(tmp_path):
    # -S hides site-packages, where NumPy lives; re-running under /usr/bin/python3 is turned off
    # so that the message itself is what gets tested.
    probe = subprocess.run([sys.executable, "-S", "-c", "import numpy"], capture_output=True)
    if probe.returncode == 0:
        pytest.skip("NumPy is importable without site-packages here")
    env = dict(os.environ, ZUVOVEV_NDARRAY_NO_REEXEC="1")
    r = subprocess.run([sys.executable, "-S", str(TOOL), "info", "x.bin"],
                       capture_output=True, text=True, env=env, cwd=tmp_path)
    line = one_line_error(r)
    assert "NumPy is not installed" in line and "/usr/bin/python3" in line
    assert "python3-numpy" in line
