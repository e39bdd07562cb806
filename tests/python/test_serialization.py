"""trelk_extras.serialization: schema versions, negotiation, the envelope
serializers and the serialization manager. Byte layouts are checked against
struct, the version parser against a regular expression, the ordering against
tuple ordering."""
import itertools
import os
import random
import re
import struct
import subprocess
import sys
import time
import uuid

import pytest

import trelk_extras
from enum_protocol import check_enum_protocol
from trelk_extras import serialization as S

V = S.SchemaVersion
FORMATS = ["FLATBUFFERS", "ARROW", "JSON", "BINARY", "PROTOBUF"]
ERROR_CODES = [("SUCCESS", 0), ("INCOMPATIBLE_SCHEMA_VERSION", 0x10000), ("UNSUPPORTED_SCHEMA_VERSION", 0x10001),
               ("SCHEMA_VERSION_NEGOTIATION_FAILED", 0x10002), ("SCHEMA_NOT_FOUND", 0x10003),
               ("UNSUPPORTED_SERIALIZATION_FORMAT", 0x20000), ("SERIALIZATION_FORMAT_MISMATCH", 0x20001),
               ("INVALID_SERIALIZATION_DATA", 0x20002), ("DESERIALIZATION_FAILED", 0x30001),
               ("METADATA_MISSING", 0x40000)]


def triple(v):
    return (v.major, v.minor, v.patch)


def word(major, minor, patch):
    return ((major << 24) | (minor << 16) | (patch << 8)) & 0xFFFFFFFF


def unique(prefix="schema"):
    return f"{prefix}-{uuid.uuid4().hex}"


def register(name, current=(1, 0, 0), low=(1, 0, 0), high=(1, 0, 0), description=""):
    meta = S.SchemaMetadata()
    meta.schema_name = name
    meta.version, meta.min_compatible_version, meta.max_compatible_version = V(*current), V(*low), V(*high)
    meta.description = description
    S.SerializationManager.instance().register_schema(meta)
    return meta


def run_fresh(code):
    """Runs code in a new interpreter (the manager is process-wide) and returns its stdout."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
    assert out.returncode == 0, out.stderr
    return out.stdout


# --- versions ---------------------------------------------------------------------------------------------------

def version_oracle(text):
    # [0-9] and fullmatch: Python's \d takes other scripts' digits and $ a trailing newline.
    m = re.fullmatch(r"([0-9]+)\.([0-9]+)\.([0-9]+)", text)
    if not m or any(int(g) > 0xFFFFFFFF for g in m.groups()):
        return (1, 0, 0)
    return tuple(int(g) for g in m.groups())


def version_texts():
    rng = random.Random(7)
    alphabet = "0123456789.....-+ \n\tx\u0661\uff11"
    fixed = ["2.10.7", "007.0.1", "1.2", "1.2.3.4", " 1.2.3", "1.2.3\n", "a.b.c", "-1.2.3", "", "3.14.159",
             "4294967295.4294967295.4294967295", "4294967296.0.0", "0.0.4294967296", "1.\u0661.3", "\uff11.2.3",
             "0" * 50 + "1.2.3", "1..3", ".1.2", "1.2.", "1.2.3 "]
    numbers = ["0", "1", "255", "256", "4294967295", "4294967296", "00004294967295", "18446744073709551616"]
    shaped = [".".join(rng.choice(numbers) for _ in range(3)) for _ in range(200)]
    noise = ["".join(rng.choice(alphabet) for _ in range(rng.randrange(0, 12))) for _ in range(2000)]
    return fixed + shaped + noise


def test_from_string_agrees_with_a_regular_expression():
    for text in version_texts():
        assert triple(V.from_string(text)) == version_oracle(text), repr(text)


def test_from_string_survives_long_texts():
    assert triple(V.from_string("0" * 1_000_000 + "1.2.3")) == (1, 2, 3)
    assert triple(V.from_string("1." * 500_000)) == (1, 0, 0)


def test_version_record_and_operators():
    assert triple(V()) == (1, 0, 0) and repr(V()) == "SchemaVersion(1.0.0)"
    assert triple(V(2, 5)) == (2, 5, 0) and V(3, 14, 159).to_string() == "3.14.159"
    rng = random.Random(3)
    values = [0, 1, 2, 255, 256, 0xFFFFFFFF]
    pool = [V(*t) for t in itertools.product(values[:3], repeat=3)] + \
           [V(*(rng.choice(values) for _ in range(3))) for _ in range(30)]
    for a, b in itertools.product(pool, repeat=2):
        ta, tb = triple(a), triple(b)
        assert (a == b, a != b, a < b, a <= b, a > b, a >= b) == \
            (ta == tb, ta != tb, ta < tb, ta <= tb, ta > tb, ta >= tb)
        assert a.is_compatible_with(b) == (ta[0] == tb[0] and ta[1] >= tb[1])
        assert S.is_version_compatible(a, b) == a.is_compatible_with(b)
    with pytest.raises(TypeError):
        hash(V())
    with pytest.raises(TypeError):
        V() == (1, 0, 0)  # a plain method, not an operator: no NotImplemented fallback
    for bad in (-1, 2**32, 1.0):
        with pytest.raises(TypeError):
            V(bad)


@pytest.mark.parametrize("version, valid", [((0, 5, 0), False), ((1, 1000, 1000), True), ((1, 1001, 0), False),
                                            ((1, 0, 1001), False), ((1, 300, 0), True)])
def test_schema_version_validity(version, valid):
    assert S.is_schema_version_valid(V(*version)) is valid


# --- records and enumerations --------------------------------------------------------------------------------

def test_enumerations():
    check_enum_protocol(S.SerializationFormat, [(n, i) for i, n in enumerate(FORMATS)], underlying="uint8")
    check_enum_protocol(S.SerializationErrorCode, ERROR_CODES, underlying="uint32", foreign=S.FLATBUFFERS)


def test_format_names():
    names = ["FlatBuffers", "Apache Arrow", "JSON", "Binary", "Protocol Buffers"]
    for fmt, name in zip(FORMATS, names):
        assert S.serialization_format_to_string(getattr(S, fmt)) == name
        assert S.string_to_serialization_format(name) == getattr(S, fmt)
    assert S.serialization_format_to_string(S.SerializationFormat(7)) == "Unknown"
    for text, fmt in [("json", S.JSON), ("arrow", S.ARROW), ("protobuf", S.PROTOBUF), ("binary", S.BINARY),
                      ("Arrow", S.FLATBUFFERS), ("ARROW", S.FLATBUFFERS), ("xml", S.FLATBUFFERS), ("", S.FLATBUFFERS)]:
        assert S.string_to_serialization_format(text) == fmt, text


def test_schema_metadata_fields_are_copies_or_references():
    meta = S.SchemaMetadata()
    assert (meta.schema_name, meta.description) == ("default", "")
    assert all(triple(v) == (1, 0, 0) for v in (meta.version, meta.min_compatible_version, meta.max_compatible_version))
    meta.custom_fields["k"] = "v"
    assert meta.custom_fields == {}
    meta.custom_fields = {"k": "v"}
    assert meta.custom_fields == {"k": "v"}
    version = meta.version
    del meta  # the reference keeps its owner alive
    version.minor = 5
    assert version.to_string() == "1.5.0"

    meta = S.SchemaMetadata()
    meta.max_compatible_version.minor = 2
    assert [meta.is_version_compatible(V(*t)) for t in [(0, 9, 9), (1, 0, 0), (1, 2, 0), (1, 2, 1)]] == \
        [False, True, True, False]
    meta.schema_name, meta.description, meta.custom_fields = "s", "d", {"extra": "x"}
    assert meta.to_string() == ("Schema: s\nVersion: 1.0.0\nMin Compatible: 1.0.0\nMax Compatible: 1.2.0\n"
                                "Description: d\n")
    mapping = meta.to_map()
    assert sorted(mapping) == sorted(["schema_name", "version", "min_compatible_version", "max_compatible_version",
                                      "description", "created_at"])
    assert mapping["max_compatible_version"] == "1.2.0"
    assert re.fullmatch(r"[0-9]+", mapping["created_at"]) and abs(int(mapping["created_at"]) - time.time()) < 5


def test_context_defaults_and_options():
    ctx = S.SerializationContext()
    assert ctx.format == S.FLATBUFFERS and triple(ctx.schema_version) == (1, 0, 0) and ctx.options == {}
    assert triple(S.SerializationContext(S.ARROW).schema_version) == (1, 0, 0)
    ctx = S.SerializationContext(format=S.BINARY, version=V(2, 1, 0))
    assert ctx.format == S.BINARY and triple(ctx.schema_version) == (2, 1, 0)
    # The default version is one object built at registration: contexts copy it.
    S.SerializationContext().schema_version.major = 9
    assert triple(S.SerializationContext().schema_version) == (1, 0, 0)
    ctx.options = {"a": "b"}
    ctx.options["c"] = "d"
    assert ctx.options == {"a": "b"}


# --- negotiation ------------------------------------------------------------------------------------------------

def test_negotiation_results():
    assert repr(S.VersionNegotiationResult()) == "VersionNegotiationResult(error: )"
    ok = S.VersionNegotiationResult.success_result(V(1, 2, 0))
    assert (ok.success, ok.requires_conversion, ok.conversion_strategy) == (True, False, "")
    assert repr(ok) == "VersionNegotiationResult(success, v1.2.0)"
    converted = S.VersionNegotiationResult.success_result(V(1, 3, 0), needs_conversion=True, strategy="s")
    assert (converted.requires_conversion, converted.conversion_strategy) == (True, "s")
    err = S.VersionNegotiationResult.error_result("broken")
    assert (err.success, triple(err.negotiated_version), repr(err)) == \
        (False, (1, 0, 0), "VersionNegotiationResult(error: broken)")


def test_negotiator():
    n = S.VersionNegotiator()
    assert n.get_registered_schemas() == []
    assert n.negotiate_version_simple("x", V()).error_message == "Schema not found: x"
    meta = S.SchemaMetadata()
    meta.schema_name = "s"
    meta.version, meta.min_compatible_version, meta.max_compatible_version = V(1, 3, 0), V(1, 2, 0), V(1, 3, 0)
    n.register_schema(meta)
    meta.schema_name = "changed after registration"
    assert n.get_registered_schemas() == ["s"]
    assert n.get_schema_metadata("s").schema_name == "s"
    assert n.get_schema_metadata("unknown").schema_name == "default"

    r = n.negotiate_version_simple("s", V(1, 1, 0))
    assert (r.success, triple(r.negotiated_version), r.requires_conversion, r.conversion_strategy) == \
        (True, (1, 3, 0), True, "use_latest_compatible")
    assert n.negotiate_version_simple("s", V(1, 4, 0)).error_message == \
        "Requested version 1.4.0 is not compatible with schema s"
    r = n.negotiate_version("s", V(1, 2, 0), (V(1, 0, 0), V(1, 2, 0)))
    assert r.success and triple(r.negotiated_version) == (1, 2, 0) and not r.requires_conversion
    assert n.negotiate_version("s", V(1, 2, 0), []).error_message == "No compatible version found for schema s"
    with pytest.raises(TypeError):
        n.negotiate_version("s", V(1, 2, 0), [V(1, 2, 0), "1.2.0"])
    assert [triple(v) for v in n.get_supported_versions("s")] == [(1, 2, 0), (1, 3, 0)]
    assert n.is_version_supported("s", V(1, 2, 9)) and not n.is_version_supported("t", V(1, 2, 9))
    assert n.are_versions_compatible("t", V(1, 5, 0), V(1, 3, 0))
    assert not n.are_versions_compatible("t", V(1, 3, 0), V(1, 5, 0))
    n.unregister_schema("s")
    n.unregister_schema("s")
    assert n.get_registered_schemas() == []


# --- envelope serializers ---------------------------------------------------------------------------------------

def arrow_bytes(version, payload):
    return b"\xff\xffARROW0" + struct.pack("<I", word(*version)) + payload


def flat_bytes(version, payload):
    return struct.pack("<III", 0x46424C31, word(*version), len(payload)) + payload


PAYLOADS = [b"", b"\x00", bytes(range(256)) * 4, os.urandom(70000)]
VERSIONS = [(1, 0, 0), (1, 2, 3), (255, 255, 255), (1, 300, 0), (0x1FF, 0, 0x10000)]


@pytest.mark.parametrize("cls, build", [(S.ArrowSerializer, arrow_bytes), (S.FlatBuffersSerializer, flat_bytes)])
def test_envelope_layouts_match_struct(cls, build):
    s = cls()
    for version, payload in itertools.product(VERSIONS, PAYLOADS):
        ctx = S.SerializationContext(version=V(*version))
        envelope = s.serialize(payload, ctx)
        assert envelope == build(version, payload)
        # The reader compares the version as stored: one byte per number.
        w = word(*version)
        read_ctx = S.SerializationContext(version=V(w >> 24, (w >> 16) & 0xFF, (w >> 8) & 0xFF))
        assert s.deserialize(envelope, read_ctx) == payload


def test_envelope_failures_carry_prefixes():
    flat, arrow = S.FlatBuffersSerializer(), S.ArrowSerializer()
    ctx = S.SerializationContext()
    cases = [
        (flat.deserialize, b"", "FlatBuffers deserialization failed: Invalid FlatBuffers data: too small"),
        (flat.deserialize, b"\x00" * 12, "FlatBuffers deserialization failed: Invalid FlatBuffers magic number"),
        (flat.deserialize, flat_bytes((1, 0, 0), b"abc")[:-1],
         "FlatBuffers deserialization failed: Invalid FlatBuffers data: size mismatch"),
        (flat.deserialize, flat_bytes((1, 0, 0), b"")[:8] + struct.pack("<I", 0xFFFFFFFF),
         "FlatBuffers deserialization failed: Invalid FlatBuffers data: size mismatch"),
        (flat.deserialize, flat_bytes((2, 0, 0), b""),
         "FlatBuffers deserialization failed: Schema version mismatch: expected 1.0.0, got 2.0.0"),
        (arrow.deserialize, b"", "Arrow deserialization failed: Invalid Arrow data: too small"),
        (arrow.deserialize, b"\xff\xffARROW1" + bytes(4), "Arrow deserialization failed: Invalid Arrow magic number"),
        (arrow.deserialize, arrow_bytes((0, 9, 0), b""),
         "Arrow deserialization failed: Schema version mismatch: expected 1.0.0, got 0.9.0"),
    ]
    for call, data, message in cases:
        with pytest.raises(RuntimeError) as err:
            call(data, ctx)
        assert str(err.value) == message
    # Trailing bytes after a FlatBuffers payload are ignored; an Arrow payload runs to the end.
    assert flat.deserialize(flat_bytes((1, 0, 0), b"abc") + b"junk", ctx) == b"abc"
    assert arrow.deserialize(arrow_bytes((1, 0, 0), b"abc")[:-1], ctx) == b"ab"
    for call in (flat.serialize, flat.deserialize, arrow.serialize):
        for not_bytes in (bytearray(b"x"), "x", [1]):
            with pytest.raises(TypeError):
                call(not_bytes, ctx)


# --- manager ----------------------------------------------------------------------------------------------------

def manager():
    return S.SerializationManager.instance()


def test_manager_is_a_singleton_without_constructor():
    assert manager() is manager()
    with pytest.raises(TypeError):
        S.SerializationManager()
    # The serializer base has no Python class: nothing converts to it.
    with pytest.raises(TypeError, match=r"^register_serializer\(\): incompatible function arguments"):
        manager().register_serializer(S.ArrowSerializer())


def test_fresh_manager_formats_and_unregistering():
    out = run_fresh(
        "from trelk_extras import serialization as S\n"
        "m = S.SerializationManager.instance()\n"
        "print(sorted(int(f) for f in m.get_supported_formats()))\n"
        "print([m.is_format_supported(f) for f in (S.FLATBUFFERS, S.ARROW, S.JSON, S.BINARY, S.PROTOBUF)])\n"
        "meta = S.SchemaMetadata(); meta.schema_name = 's'; m.register_schema(meta)\n"
        "m.unregister_serializer(S.BINARY); m.unregister_serializer(S.BINARY)\n"
        "try:\n"
        "    m.serialize('s', b'x', S.SerializationContext(S.BINARY))\n"
        "except RuntimeError as e:\n"
        "    print(e)\n"
        "print(m.negotiate_version('s', S.SchemaVersion(), S.BINARY).error_message)\n")
    assert out.splitlines() == ["[0, 3]", "[True, False, False, True, False]",
                                "Serialization failed: Unsupported serialization format",
                                "Unsupported serialization format"]


def test_manager_checks_and_prefixes():
    name = unique()
    m = manager()
    ctx = S.SerializationContext()
    with pytest.raises(RuntimeError, match=f"^Serialization failed: Schema not found: {name}$"):
        m.serialize(name, b"abc", ctx)
    with pytest.raises(RuntimeError, match=f"^Deserialization failed: Schema not found or incompatible: {name}$"):
        m.deserialize(name, b"abc", ctx)
    register(name, high=(1, 2, 0))
    envelope = m.serialize(name, b"abc", ctx)
    assert envelope == flat_bytes((1, 0, 0), b"abc")
    assert m.deserialize(name, envelope, ctx) == b"abc"
    assert m.serialize(name, b"abc", S.SerializationContext(version=V(1, 1, 5))) == flat_bytes((1, 1, 5), b"abc")
    with pytest.raises(RuntimeError, match=f"^Serialization failed: Schema version not compatible: {name}$"):
        m.serialize(name, b"abc", S.SerializationContext(version=V(1, 3, 0)))
    with pytest.raises(RuntimeError, match="^Serialization failed: Unsupported serialization format$"):
        m.serialize(name, b"abc", S.SerializationContext(S.ARROW))
    with pytest.raises(RuntimeError, match="^Deserialization failed: Invalid FlatBuffers data: too small$"):
        m.deserialize(name, b"abc", ctx)
    assert m.serialize(name, b"abc", S.SerializationContext(S.BINARY)) == b"abc"
    assert m.get_schema_metadata(name).schema_name == name
    r = m.negotiate_version(name, V(1, 1, 0), S.FLATBUFFERS)
    assert r.success and triple(r.negotiated_version) == (1, 1, 0)
    assert m.negotiate_version(name, V(1, 1, 0), S.JSON).error_message == "Unsupported serialization format"


def test_round_trip_and_migration_functions():
    name = unique()
    register(name, high=(1, 5, 0))
    assert S.test_round_trip_compatibility(name, b"payload", V(1, 4, 0), S.FLATBUFFERS) is True
    assert S.test_round_trip_compatibility(name, b"", V(1, 0, 0), S.BINARY) is True
    for bad_name, version, code in [(unique(), V(1, 0, 0), 1281), (name, V(1, 6, 0), 1025)]:
        with pytest.raises(RuntimeError) as err:
            S.test_round_trip_compatibility(bad_name, b"x", version, S.FLATBUFFERS)
        assert str(err.value) == f"Round-trip test failed: {code}"

    assert S.migrate_schema(b"abc", V(1, 0, 0), V(1, 9, 3), "s") == b"abc"
    assert S.migrate_schema(b"abc", V(1, 9, 3), V(1, 0, 0), "s") == b"abc"
    with pytest.raises(RuntimeError) as err:
        S.migrate_schema(b"abc", V(1, 0, 0), V(2, 0, 0), "s")
    assert str(err.value) == "Schema migration failed: Schema migration across major versions is unsupported for s"


def test_files(tmp_path):
    name, later = unique(), unique()
    register(name)
    register(later, current=(1, 1, 0), low=(1, 1, 0), high=(1, 1, 0))
    m = manager()
    path = str(tmp_path / "saved")
    fds = len(os.listdir("/proc/self/fd"))
    for _ in range(20):
        assert m.save_to_file(path, name, b"\x01\x02\x03", S.FLATBUFFERS) is True
        assert m.load_from_file(path, name, S.FLATBUFFERS) == b"\x01\x02\x03"
    assert len(os.listdir("/proc/self/fd")) == fds
    assert open(path, "rb").read() == flat_bytes((1, 0, 0), b"\x01\x02\x03")
    umask = os.umask(0)
    os.umask(umask)
    assert os.stat(path).st_mode & 0o777 == 0o644 & ~umask

    assert m.save_to_file(path, name, b"", S.BINARY) is True
    assert os.path.getsize(path) == 0
    with pytest.raises(RuntimeError, match=f"^Load from file failed: Cannot read file: {re.escape(path)}$"):
        m.load_from_file(path, name, S.BINARY)
    with pytest.raises(RuntimeError, match=f"^Save to file failed: Schema version not compatible: {later}$"):
        m.save_to_file(path, later, b"x", S.BINARY)
    missing = str(tmp_path / "missing")
    with pytest.raises(RuntimeError, match=f"^Cannot open file for mmap read: {re.escape(missing)} \\("):
        m.load_from_file(missing, name, S.BINARY)
    nowhere = str(tmp_path / "no" / "dir")
    with pytest.raises(RuntimeError, match=f"^Cannot create file for mmap write: {re.escape(nowhere)} \\("):
        m.save_to_file(nowhere, name, b"x", S.BINARY)
    with pytest.raises(RuntimeError, match=f"^Cannot open file for mmap read: {re.escape(str(tmp_path))} \\("):
        m.load_from_file(str(tmp_path), name, S.BINARY)


def test_native_interface_is_exported(exported_symbols):
    symbols = exported_symbols(trelk_extras)
    for symbol in ["trelk::serialization::SchemaVersion::fromString",
                   "trelk::serialization::serializationErrorToErrorCode",
                   "trelk::serialization::VersionNegotiator::negotiateVersion",
                   "trelk::serialization::ArrowSerializer::serialize",
                   "trelk::serialization::EnvelopeSerializer::deserializeWithMetadata",
                   "trelk::serialization::FlatBuffersSerializer::deserialize",
                   "trelk::serialization::SerializationManager::instance",
                   "trelk::serialization::SerializationManager::saveToFile",
                   "trelk::serialization::testRoundTripCompatibility",
                   "trelk::serialization::migrateSchema"]:
        assert symbol in symbols, symbol
