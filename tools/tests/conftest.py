"""Fixtures for the tests of tools/ndarray.py.

Files come from the library's own writer: write_records.cpp is compiled against a host-backend
build of zuvovev, found in $ZUVOVEV_BUILD_DIR (default: build/host of this checkout). Run with an
interpreter that has NumPy, e.g.  /usr/bin/python3 -m pytest tools/tests
"""

import contextlib
import io
import os
import shutil
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

TESTS = Path(__file__).resolve().parent
TOOLS = TESTS.parent
REPO = TOOLS.parent
TOOL = TOOLS / "ndarray.py"

sys.path.insert(0, str(TOOLS))


def pattern(start, n):
    """The elements write_records stores: value(k) for k = start .. start + n - 1."""
    k = np.arange(start, start + n, dtype=np.uint64)
    return (((k * 2654435761) % 2**32) >> 8).astype(np.float32) * np.float32(2.0**-24)


def run_tool(*args, env=None, cwd=None):
    """The tool as a user runs it: a separate process."""
    return subprocess.run(
        [sys.executable, str(TOOL), *map(str, args)],
        capture_output=True, text=True, env=env, cwd=cwd,
    )


def cli(*args):
    """The tool's main() in this process (same result fields as run_tool, without the start-up
    cost); an exception escaping main() fails the test as a traceback would."""
    import ndarray

    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        try:
            code = ndarray.main([str(a) for a in args])
        except SystemExit as e:  # argparse
            code = e.code
    return subprocess.CompletedProcess(args, code, out.getvalue(), err.getvalue())


@pytest.fixture(scope="session")
def writer(tmp_path_factory):
    """Path of the compiled write_records program."""
    explicit = os.environ.get("ZUVOVEV_BUILD_DIR")
    build = Path(explicit).resolve() if explicit else REPO / "build" / "host"
    lib = build / "libzuvovev.a"
    hostlib = build / "hostgpu" / "libzuvovev_hostgpu.a"
    # Without a library there is nothing to test against; when CI names a build dir, it must be
    # usable, so only the default location may be silently absent.
    complain = pytest.fail if explicit else pytest.skip
    if not lib.is_file():
        complain(
            f"no zuvovev library at {lib}: build it (cmake --preset host && cmake --build "
            f"--preset host) or set ZUVOVEV_BUILD_DIR to a host-backend build directory"
        )
    if not hostlib.is_file():
        complain(f"{build} is not a host-backend build (no {hostlib}); the writer runs on the host")
    cxx = os.environ.get("CXX") or shutil.which("c++") or shutil.which("g++")
    if not cxx:
        pytest.skip("no C++ compiler (c++ or g++) to build the writer")
    exe = tmp_path_factory.mktemp("writer") / "write_records"
    cmd = [
        cxx, "-std=c++17", "-O2", "-ffp-contract=off",
        f"-I{REPO / 'include'}", f"-I{REPO / 'hostgpu' / 'include'}",
        f"-I{build / 'generated' / 'include'}",
        str(TESTS / "write_records.cpp"), str(lib), str(hostlib), "-lboost_context", "-pthread",
        "-o", str(exe),
    ]
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        pytest.fail("write_records.cpp does not build against the library:\n" + r.stderr[-4000:])
    return exe


@pytest.fixture
def write(writer, tmp_path):
    """write(*shapes) -> path of a file of one library-written record per shape argument."""
    count = [0]

    def _write(*shapes):
        count[0] += 1
        out = tmp_path / f"lib{count[0]}.bin"
        r = subprocess.run([str(writer), str(out), *shapes], capture_output=True, text=True)
        assert r.returncode == 0, r.stderr + r.stdout
        return out

    return _write


@pytest.fixture(scope="session")
def timing_file(writer, tmp_path_factory):
    """The file of the library's random-fill timing test: 5000 x 5000 uniform, then normal."""
    work = tmp_path_factory.mktemp("timing")
    (work / "test_scripts").mkdir()
    r = subprocess.run([str(writer), "--timing-test"], capture_output=True, text=True, cwd=work)
    assert r.returncode == 0, r.stderr + r.stdout
    path = work / "test_scripts" / "test_dbuff_rand_dpr32.bin"
    assert path.is_file(), "the timing test wrote no file:\n" + r.stdout
    return path
