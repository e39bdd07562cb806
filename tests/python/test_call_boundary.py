"""What every definition of both modules raises when a call fails: the error of
the failure itself, whatever the text holds and whatever the binding layer was
building when Python ran out of memory."""
import io
import os

import numpy as np
import pytest

from capped_child import run_capped
from trelk_extras import npy
from trelk_extras import serialization as S

SCHEMA = "call-boundary"


@pytest.fixture(scope="module")
def manager():
    m = S.SerializationManager.instance()
    meta = S.SchemaMetadata()
    meta.schema_name = SCHEMA
    m.register_schema(meta)
    return m


def float64_array():
    """An NpyArray of one float64 element, shape (1,)."""
    buffer = io.BytesIO()
    np.save(buffer, np.zeros(1))
    return npy.load_npy_from_memory(bytearray(buffer.getvalue()))


def file_calls(manager):
    """Every function that takes a path: (name, call(path), prefix of its open error's text)."""
    flat = S.FLATBUFFERS
    return [
        ("load_npy", npy.load_npy, "Cannot open file for reading: "),
        ("load_npy_to_numpy", npy.load_npy_to_numpy, "Cannot open file for reading: "),
        ("save_npy", lambda p: npy.save_npy(p, float64_array()), "Cannot open file for writing: "),
        ("save_numpy_to_npy", lambda p: npy.save_numpy_to_npy(p, np.arange(3.0)), "Cannot open file for writing: "),
        ("save_to_file", lambda p: manager.save_to_file(p, SCHEMA, b"abc", flat),
         "Cannot create file for mmap write: "),
        ("load_from_file", lambda p: manager.load_from_file(p, SCHEMA, flat), "Cannot open file for mmap read: "),
    ]


def test_errors_about_paths_that_are_not_utf8_name_the_path(manager, tmp_path):
    # The text holds the path; its bytes that are not UTF-8 read as backslash
    # escapes, as in the repr of bytes, so the message always prints.
    directory = bytes(tmp_path) + b"/no-such-\xff"
    shown = directory.decode("utf-8", "backslashreplace")
    for name, call, prefix in file_calls(manager):
        with pytest.raises(RuntimeError) as error:
            call(directory + b"/x")
        assert str(error.value).startswith(prefix + shown + "/x"), name
    # Such paths themselves work.
    path = bytes(tmp_path) + b"/file-\xff"
    npy.save_numpy_to_npy(path, np.arange(3.0))
    assert npy.load_npy_to_numpy(path).tolist() == np.load(os.fsdecode(path)).tolist() == [0.0, 1.0, 2.0]
    manager.save_to_file(path, SCHEMA, b"abc", S.FLATBUFFERS)
    assert manager.load_from_file(path, SCHEMA, S.FLATBUFFERS) == b"abc"


def test_errors_about_names_that_are_not_utf8_keep_their_type_and_prefix(manager):
    context = S.SerializationContext(S.FLATBUFFERS, S.SchemaVersion(1, 0, 0))
    with pytest.raises(RuntimeError, match=r"^Serialization failed: Schema not found: name-\\xff$"):
        manager.serialize(b"name-\xff", b"payload", context)
    with pytest.raises(RuntimeError, match=r"^Unknown NPY dtype: <f\\xff$"):
        npy.dtype_from_string(b"<f\xff")


def test_records_whose_data_does_not_match_the_header_are_refused(manager, tmp_path):
    # The header is writable: an array whose bytes no longer match its shape
    # would be written as an image that neither numpy nor this module reads.
    kept = tmp_path / "kept.npy"
    cases = [([10**6], "NPY data size (8 bytes) does not match the shape (8000000 bytes)"),
             ([], None),
             ([2, 1], "NPY data size (8 bytes) does not match the shape (16 bytes)"),
             ([2**40, 2**40], "NPY data size (8 bytes) does not match the shape (more bytes than fit in 64 bits)")]
    for shape, message in cases:
        array = float64_array()
        array.header.shape = shape
        np.save(kept, np.arange(2.0))
        if message is None:  # one element: a sound scalar
            npy.save_npy(str(kept), array)
            assert np.load(kept).shape == ()
            continue
        for save in (lambda: npy.save_npy(str(kept), array), lambda: npy.save_npy_to_memory(array)):
            with pytest.raises(ValueError) as error:
                save()
            assert str(error.value) == message
        assert np.load(kept).tolist() == [0.0, 1.0]
    with pytest.raises(ValueError, match=r"^NPY data size \(0 bytes\) does not match the shape \(8 bytes\)$"):
        npy.save_npy(str(kept), npy.NpyArray())


# Results of many values that each definition builds, read with a few MiB of
# address space left: Python cannot build them, and the call raises
# MemoryError, not the binding layer's TypeError or RuntimeError.
EXHAUSTING_READS = """
import numpy as np
from trelk_extras import anomaly, cache, compression, npy
values = [0.5] * (1 << 22)
model = anomaly.HMMModel(); model.transition_matrix = [values]
result = compression.CompressionResult(); result.compressed_data = values
config = cache.CacheConfig(); config.enable_shared_memory = False
features = cache.FeatureCache(config); features.put_feature(1, 10, values)
np.save("big.npy", np.zeros(1 << 24))
array = npy.load_npy("big.npy")
pca = compression.PCACompression()
reads = {
    "HMMModel.transition_matrix": lambda: model.transition_matrix,
    "CompressionResult.compressed_data": lambda: result.compressed_data,
    "PCACompression.decompress": lambda: pca.decompress(values),
    "FeatureCache.get_feature": lambda: features.get_feature(1, 10),
    "FeatureCache.get_latest_feature": lambda: features.get_latest_feature(1),
    "FeatureCache.get_features_batch": lambda: features.get_features_batch([1, 1], [10, 10]),
    "NpyArray.data": lambda: array.data,
}
for headroom in (8, 48):
    for name, read in reads.items():
        lift = cap_address_space(headroom)
        try:
            read()
            outcome = "read"
        except Exception as error:
            outcome = type(error).__name__
        lift()
        print(name, headroom, outcome)
print("done", len(model.transition_matrix[0]), len(array.data))
"""


def test_results_that_exhaust_memory_raise_memory_error(tmp_path):
    lines = run_capped(f"import os\nos.chdir({str(tmp_path)!r})\n" + EXHAUSTING_READS).splitlines()
    assert lines[-1] == f"done {1 << 22} {8 << 24}"
    failed = [line for line in lines[:-1] if not line.endswith(" MemoryError")]
    assert len(lines) > 1 and not failed
