"""tools/ndarray.py on inputs other than a plain file, and on outputs that fail: pipes, FIFOs and
standard input read as streams, devices and synthetic files refused, a file of millions of empty
records in bounded memory, a failing standard output, names that are not valid UTF-8, and the
model curves of `plot` drawn only where they belong."""

import os
import stat
import struct
import subprocess
import sys
import textwrap
import threading

import numpy as np
import pytest

import ndarray as nd
from conftest import TOOL, cli, run_tool


def record(extents, data=()):
    return (struct.pack("<i", len(extents)) + struct.pack(f"<{len(extents)}i", *extents)
            + np.asarray(data, np.float32).tobytes())


CONTENT = record([2, 3], range(6)) + struct.pack("<i", 0) + record([4], [0.5, 1.5, -2, 8])


def one_line_error(r):
    assert r.returncode == 2, (r.returncode, r.stdout, r.stderr)
    assert "Traceback" not in r.stderr
    lines = r.stderr.splitlines()
    assert len(lines) == 1, r.stderr
    return lines[0]


def table(stdout):
    """The rows of `info` without its first line, which names the input."""
    return stdout.splitlines()[1:]


@pytest.fixture
def plain(tmp_path):
    path = tmp_path / "plain.bin"
    path.write_bytes(CONTENT)
    r = run_tool("info", path)
    assert r.returncode == 0, r.stderr
    assert len(table(r.stdout)) == 4  # header and three records
    return path, r.stdout


def test_pipe_and_standard_input_are_read_as_streams(plain, tmp_path):
    path, expected = plain
    for arg in ("-", "/dev/stdin"):
        with open(path, "rb") as f:
            # cat | tool: standard input is a pipe, not the file itself.
            cat = subprocess.Popen(["cat"], stdin=f, stdout=subprocess.PIPE)
            r = subprocess.run([sys.executable, str(TOOL), "info", arg], stdin=cat.stdout,
                               capture_output=True, text=True)
            cat.stdout.close()
            cat.wait()
        assert r.returncode == 0, r.stderr
        assert table(r.stdout) == table(expected), arg
        assert r.stdout.splitlines()[0].endswith(f": 3 record(s), {len(CONTENT)} bytes, "
                                                 "float32 elements")
    # to-npy from standard input names its files after "stdin".
    out = tmp_path / "npy"
    r = subprocess.run([sys.executable, str(TOOL), "to-npy", "-", str(out)],
                       input=CONTENT, capture_output=True)
    assert r.returncode == 0, r.stderr
    assert np.array_equal(np.load(out / "stdin_0.npy"), np.arange(6, dtype=np.float32).reshape(2, 3))
    assert sorted(p.name for p in out.iterdir()) == [f"stdin_{i}.npy" for i in range(3)]


def test_fifo_is_read_as_a_stream(plain, tmp_path):
    path, expected = plain
    fifo = tmp_path / "records.fifo"
    os.mkfifo(fifo)

    def feed():
        with open(fifo, "wb") as w:  # blocks until the tool opens the other end
            for k in range(0, len(CONTENT), 7):  # in small writes, as a producer would
                w.write(CONTENT[k : k + 7])
                w.flush()

    t = threading.Thread(target=feed)
    t.start()
    r = run_tool("info", fifo)
    t.join(timeout=60)
    assert r.returncode == 0, r.stderr
    assert table(r.stdout) == table(expected)


@pytest.mark.parametrize("target,reason", [
    ("/dev/zero", "a character device, not a file of records"),
    ("/dev/null", "a character device, not a file of records"),
    ("/proc/self/status", "its content does not match its reported size of 0 bytes"),
])
@pytest.mark.parametrize("command", ["info", "to-npy", "plot"])
def test_devices_and_synthetic_files_are_refused(tmp_path, target, reason, command):
    if not os.path.exists(target):
        pytest.skip(f"{target} does not exist here")
    extra = {"info": [], "to-npy": [tmp_path / "out"], "plot": [tmp_path / "out.png"]}[command]
    line = one_line_error(run_tool(command, target, *extra))
    assert line.startswith(f"ndarray.py: cannot read {target}: {reason}")
    assert not (tmp_path / "out").exists() and not (tmp_path / "out.png").exists()


def test_a_file_longer_than_it_says_is_refused(tmp_path, monkeypatch):
    path = tmp_path / "grows.bin"
    path.write_bytes(CONTENT)
    real = os.fstat

    def shrunk(fd):  # a file whose reported size is short of its content, as in /sys
        st = real(fd)
        if stat.S_ISREG(st.st_mode) and os.path.samefile(f"/proc/self/fd/{fd}", path):
            return os.stat_result((st.st_mode, st.st_ino, st.st_dev, st.st_nlink, st.st_uid,
                                   st.st_gid, 8, st.st_atime, st.st_mtime, st.st_ctime))
        return st

    monkeypatch.setattr(nd.os, "fstat", shrunk)
    line = one_line_error(cli("info", path))
    assert "does not match its reported size of 8 bytes" in line


# A wrapper that runs the tool on a file of n empty records and reports the tool's peak memory,
# its exit status, and the number and last of the lines it printed (read here, not kept).
MEASURE = textwrap.dedent("""
    import resource, subprocess, sys
    p = subprocess.Popen([sys.executable, sys.argv[1], "info", sys.argv[2]],
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    lines, last, tail = 0, b"", b""
    for block in iter(lambda: p.stdout.read(1 << 20), b""):
        lines += block.count(b"\\n")
        tail = (tail + block)[-200:]
    err = p.stderr.read()
    code = p.wait()
    last = tail.rstrip(b"\\n").rsplit(b"\\n", 1)[-1]
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss  # KiB
    print(code, peak, lines, last.decode(), err.decode().strip(), sep="|")
""")


def test_millions_of_empty_records_in_bounded_memory(tmp_path):
    n = 4 * 1024 * 1024
    path = tmp_path / "zeros.bin"
    with open(path, "wb") as f:
        f.truncate(4 * n)  # 16 MiB of zeros: 4 Mi records of D = 0
    r = subprocess.run([sys.executable, "-c", MEASURE, str(TOOL), str(path)],
                       capture_output=True, text=True, timeout=600)
    assert r.returncode == 0, r.stderr
    code, peak, lines, last, err = r.stdout.strip().split("|", 4)
    assert code == "0", err
    assert int(lines) == n + 2  # title, header, one row per record
    assert last.split() == [str(n - 1), str(4 * (n - 1)), "0", "()", "0", "-", "-", "-", "-"]
    assert int(peak) < 100 * 1024, f"peak memory {int(peak) // 1024} MiB"


def test_a_gibibyte_of_empty_records_is_summarised_quickly_in_bounded_memory(tmp_path):
    n = 1 << 28
    path = tmp_path / "sparse.bin"
    with open(path, "wb") as f:
        f.truncate(4 * n)  # 1 GiB, sparse: 256 Mi records of D = 0
        f.seek(0)
        f.write(struct.pack("<i", -2))
    r = subprocess.run([sys.executable, "-c", MEASURE, str(TOOL), str(path)],
                       capture_output=True, text=True, timeout=120)
    assert r.returncode == 0, r.stderr
    code, peak, lines, last, err = r.stdout.strip().split("|", 4)
    assert code == "0", err
    assert int(lines) == 3  # title, header, the run as one row
    assert last.split() == [f"0-{n - 1}", f"0-{4 * (n - 1)}", "-2..0", "()", "0", "-", "-", "-",
                            "-"]
    assert int(peak) < 100 * 1024, f"peak memory {int(peak) // 1024} MiB"


def test_a_failing_standard_output_is_one_line(plain):
    path, _ = plain
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    with open("/dev/full", "w") as full:
        r = subprocess.run([sys.executable, str(TOOL), "info", str(path)], stdout=full,
                           stderr=subprocess.PIPE, text=True)
    line = one_line_error(subprocess.CompletedProcess(r.args, r.returncode, "", r.stderr))
    assert line == "ndarray.py: cannot write to standard output: No space left on device"


def test_names_that_are_not_utf8_work(tmp_path):
    name = os.fsencode(tmp_path) + b"/r\xff\xfe.bin"
    with open(name, "wb") as f:
        f.write(CONTENT)
    env = dict(os.environ, LC_ALL="C.UTF-8", PYTHONIOENCODING="utf-8")
    r = subprocess.run([sys.executable, str(TOOL), "info", name], capture_output=True, env=env)
    assert r.returncode == 0, r.stderr
    assert r.stdout.splitlines()[0].startswith(name + b": 3 record(s)")
    out = os.fsencode(tmp_path) + b"/o\xff"
    r = subprocess.run([sys.executable, str(TOOL), "to-npy", name, out], capture_output=True,
                       env=env)
    assert r.returncode == 0, r.stderr
    assert os.path.exists(out + b"/r\xff\xfe_0.npy")
    # Refused input names it as it is, in one line.
    r = subprocess.run([sys.executable, str(TOOL), "info", name + b".missing"],
                       capture_output=True, env=env)
    assert r.returncode == 2 and b"Traceback" not in r.stderr
    assert len(r.stderr.splitlines()) == 1


def test_plot_models_only_on_the_timing_file_or_when_asked(tmp_path, monkeypatch):
    asked = []
    real = nd.figure

    def spy(records, title="", model=True, bins=100):
        asked.append(model)
        return real(records[:1], title, model=model, bins=4)

    monkeypatch.setattr(nd, "figure", spy)
    path = tmp_path / "two.bin"
    path.write_bytes(record([4], [0.1, 0.2, 0.3, 0.4]) + record([4], [-1, 0, 1, 2]))
    png = tmp_path / "p.png"
    for opts, want in (((), False), (("--model",), True), (("--no-model",), False)):
        r = cli("plot", path, png, *opts)
        assert r.returncode == 0, r.stderr
        assert asked.pop() is want, opts
    one_line_error(cli("plot", path, png, "--model", "--no-model"))
    # The timing test's layout (checked without writing its 200 MB).
    recs = [nd.Record(i, 0, 2, (5000, 5000), np.empty(0, np.float32)) for i in range(2)]
    assert nd.is_timing_file(recs, 2)
    assert not nd.is_timing_file(recs, 3)
    assert not nd.is_timing_file(recs[:1] + [nd.Record(1, 0, 2, (5000, 4999), None)], 2)


def test_a_terminal_on_standard_input_is_refused():
    import pty

    leader, follower = pty.openpty()
    try:
        r = subprocess.run([sys.executable, str(TOOL), "info", "-"], stdin=follower,
                           capture_output=True, text=True, timeout=60)
    finally:
        os.close(follower)
        os.close(leader)
    line = one_line_error(r)
    assert line.startswith("ndarray.py: cannot read standard input: it is a terminal")
