"""trelk_extras.serialization: schema versions, negotiation, the envelope
serializers, the serialization manager and the PH5/PH6 artifacts with their
registry and migrator. Byte layouts are checked against struct, the version
parser against a regular expression, the ordering against tuple ordering."""
import errno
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


def test_fifos_and_devices_are_refused_without_waiting(tmp_path):
    fifo = str(tmp_path / "fifo")
    os.mkfifo(fifo)
    # In a new interpreter: an open that waits for the FIFO's other end would hold the interpreter lock.
    out = run_fresh(
        "import uuid\n"
        "from trelk_extras import serialization as S\n"
        "m, name = S.SerializationManager.instance(), uuid.uuid4().hex\n"
        "meta = S.SchemaMetadata()\n"
        "meta.schema_name = name\n"
        "m.register_schema(meta)\n"
        "for path in (%r, '/dev/null'):\n"
        "    for call in (lambda: m.save_to_file(path, name, b'x', S.BINARY), lambda: m.load_from_file(path, name, S.BINARY)):\n"
        "        try:\n"
        "            print(call())\n"
        "        except RuntimeError as e:\n"
        "            print(e)\n" % fifo)
    invalid = os.strerror(errno.EINVAL)
    assert out.splitlines() == [f"Cannot create file for mmap write: {fifo} ({invalid})",
                                f"Cannot open file for mmap read: {fifo} ({invalid})",
                                f"Cannot create file for mmap write: /dev/null ({invalid})",
                                f"Cannot open file for mmap read: /dev/null ({invalid})"]


def test_paths_with_a_nul_byte_are_refused_like_open_does(tmp_path):
    name = unique()
    register(name)
    victim = tmp_path / "victim"
    path = str(victim) + "\0.ignored"
    with pytest.raises(ValueError, match="^embedded null byte$"):
        manager().save_to_file(path, name, b"abc", S.BINARY)
    assert not victim.exists()
    victim.write_bytes(b"abc")
    with pytest.raises(ValueError, match="^embedded null byte$"):
        manager().load_from_file(path, name, S.BINARY)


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
                   "trelk::serialization::migrateSchema",
                   "trelk::serialization::readArtifactMetadata",
                   "trelk::serialization::PH5PH6SchemaSerializer::deserializeHeader",
                   "trelk::serialization::PH5PH6SchemaMigrator::addHighdimExtension"]:
        assert symbol in symbols, symbol


# --- PH5/PH6 artifacts ------------------------------------------------------------------------------------------

LEGACY_MAGIC, EXTENDED_MAGIC = 0x50483531, 0x50483532
# A record's block fields, as keyword arguments of block() and artifact().
DEFAULT_FIELDS = dict(version=(1, 1, 0), minimum=(1, 0, 0), type="", variant="", highdim=False, dim=5, fields=())


def block(**overrides):
    f = {**DEFAULT_FIELDS, **overrides}
    t, v = f["type"].encode(), f["variant"].encode()
    out = struct.pack(f"<6IH{len(t)}sH{len(v)}sBBH", *f["version"], *f["minimum"], len(t), t, len(v), v,
                      int(f["highdim"]), f["dim"], len(f["fields"]))
    for name in f["fields"]:
        e = name.encode()
        out += struct.pack(f"<H{len(e)}s", len(e), e)
    return out


def extended(block_bytes, payload=b"", header_length=128):
    return struct.pack("<IB", EXTENDED_MAGIC, header_length) + block_bytes.ljust(header_length, b"\0") + payload


def legacy(payload=b""):
    return struct.pack("<I", LEGACY_MAGIC) + payload


def artifact(**overrides):
    f = {**DEFAULT_FIELDS, **overrides}
    m = S.PH5PH6ArtifactMetadata()
    m.schema_version, m.min_compatible_version = V(*f["version"]), V(*f["minimum"])
    m.artifact_type, m.algorithm_variant = f["type"], f["variant"]
    m.has_highdim_extension, m.max_supported_dimension = f["highdim"], f["dim"]
    m.extension_fields = list(f["fields"])
    return m


def fields_of(m):
    return dict(version=triple(m.schema_version), minimum=triple(m.min_compatible_version), type=m.artifact_type,
                variant=m.algorithm_variant, highdim=m.has_highdim_extension, dim=m.max_supported_dimension,
                fields=tuple(m.extension_fields))


def ctx_at(version, fmt=S.FLATBUFFERS, **options):
    c = S.SerializationContext(fmt, V(*version))
    c.options = options
    return c


# The default CompactSummary record (no pairs, Betti numbers or entries, zero
# scalars, no extension) and one with a pair and a Betti number.
EMPTY_SUMMARY = struct.pack("<BBB3f2QfHfB", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
ONE_PAIR_SUMMARY = struct.pack("<BffB3xfBHB3f2QfHfB", 1, 0.5, 2.0, 1, 1.5, 1, 7, 0, 1, 2, 3, 4, 5, 0.25, 9, 0.75, 0)

REGISTRY_RECORDS = {
    "PH5": dict(type="PH5", variant="witness", highdim=True, dim=5,
                fields=("highdim_betti_top8", "highdim_lifetime_stats")),
    "PH6": dict(type="PH6", variant="hierarchical", highdim=True, dim=6,
                fields=("highdim_betti_top8", "highdim_lifetime_stats", "dimension_complexity")),
    "CompactSummary": dict(type="CompactSummary", variant="default_value", highdim=True, dim=8,
                           fields=("highdim_betti_top8", "highdim_lifetime_stats", "budget_utilization")),
}


def test_artifact_metadata_record():
    m = S.PH5PH6ArtifactMetadata()
    assert fields_of(m) == DEFAULT_FIELDS and m.deprecated_fields == [] and m.new_fields == []
    m.artifact_type = "PH5"
    assert m.to_string() == "PH5PH6Artifact{version=1.1.0,type=PH5,variant=,highdim=false,max_dim=5}"
    for bad in (256, -1, 2.0):
        with pytest.raises(TypeError):
            m.max_supported_dimension = bad
    m.max_supported_dimension = 255
    m.extension_fields.append("lost")
    assert m.extension_fields == []
    m.schema_version.minor = 9  # class-typed fields are references into the record
    assert m.to_string() == "PH5PH6Artifact{version=1.9.0,type=PH5,variant=,highdim=false,max_dim=255}"
    m.artifact_type = "x" * 65536
    with pytest.raises(ValueError, match="^PH5/PH6 metadata string exceeds uint16 length field$"):
        m.serialize_metadata()
    m.artifact_type, m.extension_fields = "", [""] * 65536
    with pytest.raises(ValueError, match="^PH5/PH6 metadata extension field count exceeds uint16$"):
        m.serialize_metadata()


BLOCK_CASES = [
    dict(type="PH5"),
    REGISTRY_RECORDS["PH6"],
    REGISTRY_RECORDS["CompactSummary"],
    dict(type="migrated", variant="legacy"),
    dict(version=(0xFFFFFFFF, 0, 7), minimum=(0, 0xFFFFFFFF, 1), type="é😀", variant="v" * 300, highdim=True,
         dim=255, fields=("", "x" * 1000, "ü")),
]


@pytest.mark.parametrize("fields", BLOCK_CASES)
def test_artifact_metadata_block_matches_struct(fields):
    expected = block(**fields)
    m = artifact(**fields)
    m.deprecated_fields, m.new_fields = ["old"], ["new"]  # in memory only
    written = m.serialize_metadata()
    assert isinstance(written, list) and bytes(written) == expected
    for padding in (0, 1, 128):
        read = S.PH5PH6ArtifactMetadata()
        assert read.deserialize_metadata(expected + bytes(padding)) is True
        assert fields_of(read) == {**DEFAULT_FIELDS, **fields} and read.deprecated_fields == []


def test_artifact_metadata_block_sizes():
    assert len(block(type="PH5")) == 35 and len(block()) == 32
    assert block(type="PH5").hex() == "01000000" "01000000" "00000000" "01000000" "00000000" "00000000" \
                                      "0300" "504835" "0000" "00" "05" "0000"
    registry = S.PH5PH6SchemaRegistry()
    assert [len(registry.get_artifact_metadata(n).serialize_metadata()) for n in ("PH6", "CompactSummary")] == [113, 123]


def test_refused_metadata_blocks_leave_the_record_unchanged():
    whole = block(**REGISTRY_RECORDS["PH6"])
    for n in range(len(whole)):
        m = artifact(type="kept", fields=("x",))
        m.new_fields = ["n"]
        assert m.deserialize_metadata(whole[:n]) is False, n
        assert fields_of(m) == {**DEFAULT_FIELDS, "type": "kept", "fields": ("x",)} and m.new_fields == ["n"], n
    with pytest.raises(TypeError):
        m.deserialize_metadata(bytearray(whole))
    # A flag byte of 2 reads as set and is written back as 1.
    flagged = bytearray(block(type="PH5"))
    flagged[31] = 2
    assert m.deserialize_metadata(bytes(flagged)) and m.has_highdim_extension
    assert bytes(m.serialize_metadata()) == block(type="PH5", highdim=True)


PAYLOADS_PH = [b"", b"abc", os.urandom(1000)]


@pytest.mark.parametrize("context_version", [(1, 0, 0), (1, 7, 3)])
def test_artifact_envelopes_match_struct_and_read_back(context_version):
    s = S.PH5PH6SchemaSerializer()
    ctx = ctx_at(context_version)
    given = dict(version=(9, 9, 9), minimum=(3, 0, 0), type="ignored", variant="witness", highdim=True,
                 fields=("a", "bc"))
    kept = dict(version=(1, 1, 0), minimum=context_version, variant="witness", highdim=True, fields=("a", "bc"))
    for payload in PAYLOADS_PH:
        cases = [
            (s.serialize(payload, ctx), block(minimum=context_version, type="PH5PH6", variant="default")),
            (s.serialize_ph5_artifact(payload, artifact(**given, dim=5), ctx), block(**kept, type="PH5", dim=5)),
            (s.serialize_ph6_artifact(payload, artifact(**given, dim=3), ctx), block(**kept, type="PH6", dim=6)),
            (s.serialize_ph6_artifact(payload, artifact(**given, dim=9), ctx), block(**kept, type="PH6", dim=9)),
        ]
        for envelope, header in cases:
            assert envelope == extended(header, payload)
            assert len(envelope) == 133 + len(payload)
            assert s.deserialize(envelope, ctx) == payload
        assert s.deserialize(legacy(payload), ctx) == payload
    # A shorter header is read too: everything after it is payload.
    assert s.deserialize(extended(block(type="PH5"), b"tail", header_length=40), ctx) == b"tail"


def test_compact_summary_artifacts():
    s = S.PH5PH6SchemaSerializer()
    ctx = ctx_at((1, 2, 0))
    meta = artifact(variant="v", fields=("f",), dim=2)
    envelope = s.serialize_compact_summary(S.CompactSummary(), meta, ctx)
    assert envelope == extended(block(type="PH6", minimum=(1, 2, 0), variant="v", fields=("f",), dim=6), EMPTY_SUMMARY)

    for stored, record, fields in [
        (extended(block(type="X", version=(1, 3, 0)), ONE_PAIR_SUMMARY), ONE_PAIR_SUMMARY, dict(type="X", version=(1, 3, 0))),
        (envelope, EMPTY_SUMMARY, dict(type="PH6")),
        (legacy(ONE_PAIR_SUMMARY), ONE_PAIR_SUMMARY, dict(type="PH5PH6", version=(1, 0, 0))),
    ]:
        summary, read = s.deserialize_compact_summary(stored, ctx)
        assert isinstance(summary, S.CompactSummary)
        assert fields_of(read) == {**DEFAULT_FIELDS, "variant": "deserialized", **fields}
        # The summary object carries the record: written again, it is the same payload.
        assert s.deserialize(s.serialize_compact_summary(summary, meta, ctx), ctx) == record

    refusals = [
        (lambda: s.deserialize_compact_summary(extended(block(type="PH6"), b"junk"), ctx),
         "CompactSummary deserialization failed: 1025"),
        (lambda: s.deserialize_compact_summary(extended(block(type="PH6"), ONE_PAIR_SUMMARY[:-1]), ctx),
         "CompactSummary deserialization failed: 1025"),
        (lambda: s.serialize_compact_summary(S.CompactSummary(), meta, ctx_at((1, 0, 0), S.ARROW)),
         "CompactSummary serialization failed: 1025"),
    ]
    for call, message in refusals:
        with pytest.raises(RuntimeError) as err:
            call()
        assert str(err.value) == message


OPTION_CASES = [
    ({"artifact_type": "T", "algorithm_variant": "v"}, dict(type="T", variant="v"), ""),
    ({"artifact_type": "", "algorithm_variant": ""}, dict(), ""),
    ({"extension_field": "f"}, dict(fields=("f",)), ""),
    ({"extension_field": ""}, dict(), ""),
    ({"max_supported_dimension": "300"}, dict(dim=255), ""),
    ({"max_supported_dimension": "-1"}, dict(dim=255), ""),
    ({"max_supported_dimension": "7x"}, dict(dim=7), ""),
    ({"max_supported_dimension": " 12"}, dict(dim=12), ""),
    ({"max_supported_dimension": "abc"}, dict(), "error: stoul\n"),
    ({"max_supported_dimension": ""}, dict(), "error: stoul\n"),
    ({"max_supported_dimension": "99999999999999999999"}, dict(), "error: stoul\n"),
] + [({"has_highdim_extension": v}, dict(highdim=True), "") for v in ("true", "TRUE", "yes", "1")] \
  + [({"has_highdim_extension": v}, dict(), "") for v in ("True", "on", "", "0")]


@pytest.mark.parametrize("options, fields, stderr", OPTION_CASES)
def test_serializer_context_options(options, fields, stderr, capfd):
    capfd.readouterr()
    envelope = S.PH5PH6SchemaSerializer().serialize(b"p", ctx_at((1, 0, 0), **options))
    assert capfd.readouterr().err == stderr
    assert envelope == extended(block(**{"type": "PH5PH6", "variant": "default", **fields}), b"p")


def test_serializer_refusals():
    s = S.PH5PH6SchemaSerializer()
    ctx = ctx_at((1, 0, 0))
    good = s.serialize(b"xyz", ctx)
    bad_contexts = [ctx_at((1, 0, 0), S.ARROW), ctx_at((2, 0, 0)), ctx_at((0, 9, 0))]
    calls = [(lambda c: s.serialize(b"a", c), "PH5PH6 serialization failed: 1025"),
             (lambda c: s.deserialize(good, c), "PH5PH6 deserialization failed: 1025"),
             (lambda c: s.serialize_ph5_artifact(b"a", artifact(), c), "PH5 artifact serialization failed: 1025"),
             (lambda c: s.serialize_ph6_artifact(b"a", artifact(), c), "PH6 artifact serialization failed: 1025"),
             (lambda c: s.deserialize_compact_summary(good, c), "CompactSummary deserialization failed: 1025")]
    cases = [(call, c, message) for call, message in calls for c in bad_contexts]
    hd4 = artifact(highdim=True, dim=4)
    cases += [
        (lambda c: s.serialize(b"a", ctx_at((1, 0, 0), has_highdim_extension="yes", max_supported_dimension="4")),
         ctx, "PH5PH6 serialization failed: 1025"),
        (lambda c: s.serialize_ph5_artifact(b"a", hd4, c), ctx, "PH5 artifact serialization failed: 1025"),
    ]
    # Unknown magic, header lengths outside 32..128, an empty type, and every truncation of the fixed header.
    unreadable = [b"", b"\x31\x35\x48", b"\x00" * 200, extended(block(type="PH5"), b"x", 31),
                  extended(block(type="PH5"), b"x" * 200)[:4] + b"\x81" + b"\x00" * 300, extended(block(), b"x", 32)]
    unreadable += [good[:n] for n in range(133)]
    cases += [(lambda c, d=d: s.deserialize(d, c), ctx, "PH5PH6 deserialization failed: 1025") for d in unreadable]
    for call, c, message in cases:
        with pytest.raises(RuntimeError) as err:
            call(c)
        assert str(err.value) == message
    # The typed writers replace the record's versions: a record at 0.x is written.
    assert s.serialize_ph5_artifact(b"a", artifact(version=(0, 1, 0), minimum=(0, 0, 0)), ctx) == \
        extended(block(type="PH5"), b"a")
    for not_bytes in (bytearray(b"x"), "x", [1]):
        with pytest.raises(TypeError):
            s.serialize(not_bytes, ctx)


def test_serializer_versions_and_names():
    s = S.PH5PH6SchemaSerializer()
    assert [s.is_version_compatible(V(*t)) for t in [(1, 0, 0), (1, 99, 7), (0, 9, 9), (2, 0, 0)]] == \
        [True, True, False, False]
    assert triple(s.get_min_compatible_version()) == (1, 0, 0) and triple(s.get_schema_version()) == (1, 1, 0)
    assert s.get_format_name() == "PH5PH6SchemaSerializer" and not hasattr(s, "get_format")


NEGOTIATIONS = [
    ("PH6", (1, 0, 0), "VersionNegotiationResult(success, v1.1.0)", True, "Upgrade recommended"),
    ("PH6", (1, 1, 0), "VersionNegotiationResult(success, v1.1.0)", False, "Version compatible"),
    ("PH6", (1, 9, 0), "VersionNegotiationResult(success, v1.9.0)", False, "Version compatible"),
    ("PH5", (2, 0, 0), "VersionNegotiationResult(error: Requested major version 2.0.0 is newer than supported 1.1.0)",
     False, ""),
    ("PH5", (0, 9, 0),
     "VersionNegotiationResult(error: Requested major version 0.9.0 is below minimum compatible 1.0.0)", False, ""),
    ("PH7", (1, 0, 0), "VersionNegotiationResult(error: Unknown artifact type: PH7)", False, ""),
]


def test_registry():
    r = S.PH5PH6SchemaRegistry()
    assert sorted(r.get_registered_artifact_types()) == sorted(REGISTRY_RECORDS)
    for name, fields in REGISTRY_RECORDS.items():
        assert fields_of(r.get_artifact_metadata(name)) == {**DEFAULT_FIELDS, **fields}
    for name, requested, text, conversion, strategy in NEGOTIATIONS:
        result = r.negotiate_version(name, V(*requested))
        assert (repr(result), result.requires_conversion, result.conversion_strategy) == (text, conversion, strategy)
        assert r.is_artifact_supported(name, V(*requested)) is result.success

    r.register_artifact_type("PH5", artifact(type="other", version=(3, 0, 0), minimum=(0, 0, 0)))
    assert fields_of(r.get_artifact_metadata("PH5"))["type"] == "other"
    assert [r.is_artifact_supported("PH5", V(m, 0, 0)) for m in range(5)] == [True, True, True, True, False]
    r.unregister_artifact_type("PH5")
    r.unregister_artifact_type("PH5")
    assert fields_of(r.get_artifact_metadata("PH5")) == DEFAULT_FIELDS
    assert sorted(r.get_registered_artifact_types()) == ["CompactSummary", "PH6"]

    made = [r.create_serializer(), r.create_serializer(), r.create_compatible_serializer(),
            r.create_compatible_serializer()]
    assert all(type(m) is S.PH5PH6SchemaSerializer for m in made) and len({id(m) for m in made}) == 4
    assert made[2].deserialize(made[0].serialize(b"q", ctx_at((1, 0, 0))), ctx_at((1, 0, 0))) == b"q"


def migrated_block(context_version=(1, 0, 0), **fields):
    return block(**{"minimum": context_version, "type": "migrated", "variant": "legacy", **fields})


def test_migrate_to_extended():
    M = S.PH5PH6SchemaMigrator
    with pytest.raises(TypeError, match="No constructor defined!$"):
        M()
    data, meta = M.migrate_to_extended(legacy(b"ab"), ctx_at((1, 0, 0)))
    assert data == extended(migrated_block(), b"ab") and len(data) == 135 and len(migrated_block()) == 46
    assert meta.to_string() == "PH5PH6Artifact{version=1.1.0,type=migrated,variant=legacy,highdim=false,max_dim=5}"
    assert M.migrate_to_extended(legacy(), ctx_at((1, 2, 3)))[0] == extended(migrated_block((1, 2, 3)))
    options = dict(artifact_type="T", has_highdim_extension="yes", max_supported_dimension="3", extension_field="e")
    data, meta = M.migrate_to_extended(legacy(b"z"), ctx_at((1, 0, 0), **options))
    # Written as given, though the serializer refuses a high-dimensional record below dimension 5.
    assert data == extended(migrated_block(type="T", highdim=True, dim=3, fields=("e",)), b"z")
    assert M.validate_extended_data(data, meta)

    failures = [
        (legacy(b"ab"), ctx_at((2, 0, 0)), "Unsupported PH5/PH6 source schema version: 2.0.0"),
        (b"abc", ctx_at((1, 0, 0), S.ARROW), "PH5/PH6 migration requires FLATBUFFERS serialization context"),
        (b"abc", ctx_at((1, 0, 0)), "Invalid legacy data format"),
        (legacy()[:3], ctx_at((1, 0, 0)), "Invalid legacy data format"),
        (struct.pack("<I", EXTENDED_MAGIC), ctx_at((1, 0, 0)), "Invalid legacy data format"),
        (legacy(), ctx_at((1, 0, 0), artifact_type="t" * 200),
         "Migration failed: PH5/PH6 migration metadata does not fit the extended header"),
    ]
    for data, ctx, message in failures:
        with pytest.raises(RuntimeError) as err:
            M.migrate_to_extended(data, ctx)
        assert str(err.value) == "Migration failed: " + message


def test_migrate_with_extension():
    M = S.PH5PH6SchemaMigrator
    s = S.PH5PH6SchemaSerializer()
    given = dict(version=(7, 0, 0), minimum=(7, 0, 0), type="PH6", variant="w", highdim=True, dim=6, fields=("f",))
    kept = {**given, "version": (1, 1, 0), "minimum": (1, 4, 0)}
    for hex_text, extension in [("0aFF", b"\x0a\xff"), ("", b""), ("00" * 100, bytes(100))]:
        data, meta = M.migrate_with_extension(legacy(b"ab"), artifact(**given),
                                              ctx_at((1, 4, 0), highdim_extension_payload_hex=hex_text))
        assert data == extended(block(**kept), b"ab" + extension)
        assert fields_of(meta) == kept
        assert s.deserialize(data, ctx_at((1, 0, 0))) == b"ab" + extension
    # Without the flag the option is not read.
    data, _ = M.migrate_with_extension(legacy(b"ab"), artifact(**{**given, "highdim": False}),
                                       ctx_at((1, 4, 0), highdim_extension_payload_hex="zz"))
    assert data == extended(block(**{**kept, "highdim": False}), b"ab")
    # An empty type is migrated, but the serializer does not read the result.
    data, _ = M.migrate_with_extension(legacy(b"ab"), artifact(), ctx_at((1, 0, 0)))
    with pytest.raises(RuntimeError, match="^PH5PH6 deserialization failed: 1025$"):
        s.deserialize(data, ctx_at((1, 0, 0)))

    needs_hex = "High-dimensional migration requires context option highdim_extension_payload_hex"
    failures = [
        ({"highdim_extension_payload_hex": "0aF"}, artifact(**given), needs_hex),
        ({"highdim_extension_payload_hex": "0g"}, artifact(**given), needs_hex),
        ({"highdim_extension_payload_hex": "é0"}, artifact(**given), needs_hex),
        ({}, artifact(**given), needs_hex),
        ({}, artifact(type="t" * 200),
         "Extension migration failed: PH5/PH6 migration metadata does not fit the extended header"),
    ]
    for options, meta, message in failures:
        with pytest.raises(RuntimeError) as err:
            M.migrate_with_extension(legacy(b"ab"), meta, ctx_at((1, 0, 0), **options))
        assert str(err.value) == "Migration failed: " + message
    with pytest.raises(RuntimeError, match="^Migration failed: Invalid legacy data format$"):
        M.migrate_with_extension(b"abc", artifact(**given), ctx_at((1, 0, 0)))


def test_migrator_validation():
    M = S.PH5PH6SchemaMigrator
    assert [M.validate_data(d) for d in (b"", legacy(), legacy()[:3], legacy(b"x"), struct.pack("<I", EXTENDED_MAGIC))] \
        == [False, True, False, True, False]
    data, meta = M.migrate_to_extended(legacy(b"ab"), ctx_at((1, 0, 0)))
    other = artifact(**{**fields_of(meta), "variant": "other"})
    assert [M.validate_extended_data(data, m) for m in (S.PH5PH6ArtifactMetadata(), meta, other)] == [True, True, False]
    too_long = bytearray(data)
    too_long[4] = 129
    assert not M.validate_extended_data(bytes(too_long), S.PH5PH6ArtifactMetadata())
    # A shorter header holding the expected block and zero padding matches.
    short = extended(bytes(meta.serialize_metadata()), b"ab", header_length=46)
    assert M.validate_extended_data(short, meta) and not M.validate_extended_data(short[:50], meta)
    with pytest.raises(ValueError, match="^PH5/PH6 metadata string exceeds uint16 length field$"):
        M.validate_extended_data(data, artifact(type="t" * 65536))
