"""trelk_extras.npy: NPY arrays checked against numpy.save / numpy.load."""
import gc
import io
import os
import subprocess
import sys

import numpy as np
import pytest

from enum_protocol import check_enum_protocol
from trelk_extras import npy

DTYPES = ["<f4", "<f8", "<i4", "<i8", "<u4", "<u8"]
SHAPES = [(), (0,), (5,), (3, 4), (2, 3, 4), (0, 3), (2, 0, 3)]


def sample(dtype, shape, seed=0):
    """Values that stress every type: NaN and infinities, the integer extremes."""
    rng = np.random.default_rng(seed)
    dt = np.dtype(dtype)
    count = int(np.prod(shape))
    if dt.kind == "f":
        values = rng.standard_normal(count).astype(dt)
        extremes = np.array([np.nan, np.inf, -np.inf, np.finfo(dt).max, np.finfo(dt).tiny], dtype=dt)
    else:
        info = np.iinfo(dt)
        values = rng.integers(info.min, info.max, size=count, dtype=dt, endpoint=True)
        extremes = np.array([info.min, info.max, 0], dtype=dt)
    values[: min(count, len(extremes))] = extremes[: min(count, len(extremes))]
    return values.reshape(shape)


def saved_by_numpy(a, **kwargs):
    buffer = io.BytesIO()
    if kwargs:
        np.lib.format.write_array(buffer, a, **kwargs)
    else:
        np.save(buffer, a)
    return buffer.getvalue()


def image_with_shape(shape_text, data=b""):
    """A version 1.0 float64 image whose header holds the given shape text."""
    text = "{'descr': '<f8', 'fortran_order': False, 'shape': %s, }" % shape_text
    text += " " * (-(10 + len(text) + 1) % 64) + "\n"
    return b"\x93NUMPY\x01\x00" + len(text).to_bytes(2, "little") + text.encode() + data


def loaded_by_numpy(image):
    return np.load(io.BytesIO(bytes(image)))


def same_array(got, want):
    assert got.dtype == want.dtype and got.shape == want.shape
    assert got.tobytes() == want.tobytes()


def test_dtype_enumeration_and_functions():
    check_enum_protocol(npy.NpyDataType, [(n, i) for i, n in enumerate(
        ["FLOAT32", "FLOAT64", "INT32", "INT64", "UINT32", "UINT64"])], underlying="uint8")
    members = list(npy.NpyDataType.__members__.values())
    for member, text in zip(members, DTYPES):
        assert npy.dtype_to_string(member) == text
        assert npy.dtype_from_string(text) == member
        assert npy.dtype_size(member) == np.dtype(text).itemsize
    with pytest.raises(TypeError):
        npy.dtype_size(1)  # only members are accepted


@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("order", ["C", "F"])
def test_images_round_trip_with_numpy(dtype, shape, order):
    a = np.asarray(sample(dtype, shape), order=order)
    fortran = order == "F" and a.ndim > 1 and not a.flags.c_contiguous

    # numpy's file read here: header, raw bytes in file order.
    arr = npy.load_npy_from_memory(bytearray(saved_by_numpy(a)))
    assert npy.dtype_to_string(arr.header.dtype) == dtype
    assert tuple(arr.header.shape) == shape
    assert arr.header.fortran_order == fortran
    assert arr.data == a.tobytes(order="F" if fortran else "C")

    # Our image read by numpy, and byte for byte numpy's own for these headers.
    image = bytes(npy.save_npy_to_memory(arr))
    same_array(loaded_by_numpy(image), a)
    assert image == saved_by_numpy(a)
    magic = io.BytesIO(image)
    assert np.lib.format.read_magic(magic) == (1, 0)
    assert np.lib.format.read_array_header_1_0(magic) == (shape, fortran, np.dtype(dtype))


@pytest.mark.parametrize("shape", SHAPES)
@pytest.mark.parametrize("order", ["C", "F"])
def test_float64_files_convert_like_numpy_load(tmp_path, shape, order):
    a = np.asarray(sample("<f8", shape, seed=1), order=order)
    path = str(tmp_path / "a.npy")
    np.save(path, a)
    for got in (npy.load_npy_to_numpy(path), npy.load_npy(path).to_numpy()):
        assert got.flags.c_contiguous
        same_array(got, np.array(a, order="C"))
    npy.save_npy(path, npy.load_npy(path))
    same_array(np.load(path), a)


@pytest.mark.parametrize("version", [(2, 0), (3, 0)])
def test_later_format_versions_are_read(version):
    a = sample("<i8", (3, 4), seed=2)
    arr = npy.load_npy_from_memory(bytearray(saved_by_numpy(a, version=version)))
    assert tuple(arr.header.shape) == (3, 4)
    assert arr.data == a.tobytes()


def test_save_numpy_to_npy_writes_row_major_float64(tmp_path):
    path = str(tmp_path / "x.npy")
    base = np.arange(12, dtype=np.int64).reshape(3, 4)
    for a in (base, base.astype(np.float32), np.asfortranarray(base.astype(np.float64)), base[:, ::2], [1, 2, 3]):
        npy.save_numpy_to_npy(path, a)
        same_array(np.load(path), np.ascontiguousarray(a, dtype=np.float64))
        assert npy.load_npy(path).header.fortran_order is False


@pytest.mark.parametrize("a, message", [
    (np.zeros(3, dtype=">f8"), "Big-endian NPY files are not supported"),
    (np.zeros(3, dtype=">u4"), "Big-endian NPY files are not supported"),
    (np.zeros(3, dtype=bool), "Unknown NPY dtype: |b1"),
    (np.zeros(3, dtype=np.complex128), "Unknown NPY dtype: <c16"),
    (np.zeros(2, dtype=[("a", "<i4"), ("b", "<f8")]), "Unknown NPY dtype: [('a', '<i4'), ('b', '<f8')]"),
])
def test_unsupported_types_are_refused(a, message):
    with pytest.raises(RuntimeError) as err:
        npy.load_npy_from_memory(bytearray(saved_by_numpy(a)))
    assert str(err.value) == message


def test_malformed_images_are_refused():
    image = saved_by_numpy(np.arange(6.0))
    for cut, message in [(len(image) - 1, "NPY data size exceeds buffer size"),
                         (9, "NPY buffer too small for header"),
                         (60, "NPY header length exceeds buffer size")]:
        with pytest.raises(RuntimeError, match=f"^{message}$"):
            npy.load_npy_from_memory(bytearray(image[:cut]))
    with pytest.raises(RuntimeError, match="^Invalid NPY magic number$"):
        npy.load_npy_from_memory(bytearray(b"\x93NUMPX" + image[6:]))
    with pytest.raises(RuntimeError, match="^Unsupported NPY version: 4.0$"):
        npy.load_npy_from_memory(bytearray(image[:6] + b"\x04" + image[7:]))
    well_formed = image_with_shape("(2,)", bytes(16))
    same_array(loaded_by_numpy(well_formed), np.zeros(2))
    assert npy.load_npy_from_memory(bytearray(well_formed)).header.shape == [2]
    with pytest.raises(RuntimeError, match="^NPY data size exceeds buffer size$"):
        npy.load_npy_from_memory(bytearray(image_with_shape("(-1,)")))
    with pytest.raises(ValueError):  # no digits in a dimension
        npy.load_npy_from_memory(bytearray(image_with_shape("(x,)")))
    with pytest.raises(IndexError):  # a dimension beyond 64 bits
        npy.load_npy_from_memory(bytearray(image_with_shape("(99999999999999999999,)")))
    with pytest.raises(TypeError):  # bytes are not a byte list
        npy.load_npy_from_memory(image)
    assert npy.load_npy_from_memory(list(image)).data == np.arange(6.0).tobytes()


def test_to_numpy_refuses_other_types_and_mismatched_lengths():
    arr = npy.load_npy_from_memory(bytearray(saved_by_numpy(np.arange(6, dtype=np.int32))))
    with pytest.raises(RuntimeError,
                       match=r"^Only Float64 NPY arrays can be converted to numpy arrays; use \.data for raw bytes$"):
        arr.to_numpy()
    arr = npy.load_npy_from_memory(bytearray(saved_by_numpy(np.arange(6.0))))
    for shape in ([7], [2, 2], [2**62, 4], [0]):
        arr.header.shape = shape
        with pytest.raises(RuntimeError, match="^NPY data size does not match shape$"):
            arr.to_numpy()
    arr.header.shape = [2, 3]
    arr.header.fortran_order = True
    same_array(arr.to_numpy(), np.arange(6.0).reshape(3, 2).T)


def test_header_is_a_reference_into_its_array():
    arr = npy.load_npy_from_memory(bytearray(saved_by_numpy(np.arange(6.0))))
    header = arr.header
    header.shape.append(9)  # a copy: the header is unchanged
    assert arr.header.shape == [6]
    header.shape = [2, 3]
    header.dtype = npy.INT64
    assert arr.header.shape == [2, 3] and arr.header.dtype == npy.NpyDataType.INT64
    del arr
    gc.collect()
    assert header.shape == [2, 3]  # the header keeps its array alive
    with pytest.raises(AttributeError):
        npy.NpyArray().data = b""


def test_reprs():
    assert repr(npy.NpyHeader()) == "NpyHeader(dtype=<f8, shape=(), fortran_order=False)"
    assert repr(npy.NpyArray()) == "NpyArray(shape=0 bytes)"
    arr = npy.load_npy_from_memory(bytearray(saved_by_numpy(np.zeros(5, dtype=np.uint32))))
    assert repr(arr.header) == "NpyHeader(dtype=<u4, shape=(5), fortran_order=False)"
    assert repr(arr) == "NpyArray(shape=20 bytes)"
    arr.header.shape = [2, 3]
    arr.header.fortran_order = True
    assert repr(arr.header) == "NpyHeader(dtype=<u4, shape=(2, 3), fortran_order=True)"


def in_new_interpreter(code, timeout=60):
    """Runs code in a new interpreter and returns its stdout. A call that blocks with the interpreter
    lock held would stall every thread here; in a child it only runs into the timeout."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=timeout)
    assert out.returncode == 0, out.stderr
    return out.stdout


# The file functions of the submodule, as code for a new interpreter that prints each call's refusal.
CALLS_PRINTING_REFUSALS = """
import io
import numpy as np
from trelk_extras import npy
buffer = io.BytesIO()
np.save(buffer, np.arange(3.0))
array = npy.load_npy_from_memory(bytearray(buffer.getvalue()))
calls = [("save_npy", lambda p: npy.save_npy(p, array)),
         ("save_numpy_to_npy", lambda p: npy.save_numpy_to_npy(p, np.arange(3.0))),
         ("load_npy", npy.load_npy), ("load_npy_to_numpy", npy.load_npy_to_numpy)]
for name, call in calls:
    try:
        call(%r)
        print(name, "returned")
    except RuntimeError as e:
        print(name, e)
"""


def test_file_errors(tmp_path):
    arr = npy.load_npy_from_memory(bytearray(saved_by_numpy(np.arange(3.0))))
    # A device is no file: refused at the open.
    with pytest.raises(RuntimeError, match="^Cannot open file for writing: /dev/full$"):
        npy.save_npy("/dev/full", arr)
    with pytest.raises(RuntimeError, match="^Cannot open file for writing: /dev/full$"):
        npy.save_numpy_to_npy("/dev/full", np.arange(3.0))
    missing = str(tmp_path / "no" / "a.npy")
    with pytest.raises(RuntimeError, match=f"^Cannot open file for writing: {missing}$"):
        npy.save_npy(missing, arr)
    for path in (missing, str(tmp_path)):
        with pytest.raises(RuntimeError, match=f"^Cannot open file for reading: {path}$"):
            npy.load_npy(path)
        with pytest.raises(RuntimeError, match=f"^Cannot open file for reading: {path}$"):
            npy.load_npy_to_numpy(path)


def test_failed_writes_are_reported(tmp_path):
    # Past a file size limit, the writes fail once the file is open.
    limit_file_size = ("import resource, signal\n"
                       "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
                       "resource.setrlimit(resource.RLIMIT_FSIZE, (64, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))\n")
    path = str(tmp_path / "limited.npy")
    out = in_new_interpreter(limit_file_size + CALLS_PRINTING_REFUSALS % path)
    assert out.splitlines()[:2] == [f"save_npy Cannot write file: {path}", f"save_numpy_to_npy Cannot write file: {path}"]


def test_fifos_are_refused_without_waiting_for_the_other_end(tmp_path):
    fifo = str(tmp_path / "fifo")
    os.mkfifo(fifo)
    out = in_new_interpreter(CALLS_PRINTING_REFUSALS % fifo, timeout=30)
    assert out.splitlines() == [f"save_npy Cannot open file for writing: {fifo}",
                                f"save_numpy_to_npy Cannot open file for writing: {fifo}",
                                f"load_npy Cannot open file for reading: {fifo}",
                                f"load_npy_to_numpy Cannot open file for reading: {fifo}"]


def test_paths_with_a_nul_byte_are_refused_like_open_does(tmp_path):
    victim = tmp_path / "victim.npy"
    path = str(victim) + "\0.ignored"
    with pytest.raises(ValueError) as python_open:
        open(path, "wb")
    array = npy.load_npy_from_memory(bytearray(saved_by_numpy(np.arange(3.0))))
    for save in (lambda: npy.save_npy(path, array), lambda: npy.save_numpy_to_npy(path, np.arange(3.0))):
        with pytest.raises(ValueError) as err:
            save()
        assert str(err.value) == str(python_open.value) == "embedded null byte"
        assert not victim.exists()
    np.save(victim, np.arange(3.0))
    for load in (npy.load_npy, npy.load_npy_to_numpy):
        with pytest.raises(ValueError, match="^embedded null byte$"):
            load(path)
