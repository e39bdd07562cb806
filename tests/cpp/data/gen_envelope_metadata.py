#!/usr/bin/env python3
"""Generates envelope_metadata.txt for tests/cpp/serialization/envelope_serializer_test.cpp:
the JSON metadata object that precedes an envelope, written and read back,
with json.dumps as the reference. Run once from this directory; the output is
committed beside it.

Two kinds of lines, blank-separated, byte strings in hex ('-' for empty):

  pack <name> <description> <version> <min> <max> <context version> <payload> <json> <arrow> <flatbuffers>
      json: json.dumps of the five members in order, no blanks, bytes that are
      not UTF-8 passed through unchanged, and \\u00XX escapes in upper-case hex
      as this format writes them; arrow and flatbuffers: the whole framing
      (u32 length, JSON, envelope at the context version) built with struct.

  unpack <json text> <name> <description> <version> <min> <max>
      what reading the text gives: each member's decoded value, or the default
      ("default", "" and 1.0.0) when the member is missing or malformed (a
      surrogate escape, a blank around the colon, a bare control byte, ...).
      Versions are the text form of what the regular expression
      ^([0-9]+)\\.([0-9]+)\\.([0-9]+)$ accepts (each part below 2^32), else 1.0.0.
"""
import json
import random
import re
import struct

rng = random.Random(20240925)
KEYS = ["schema_name", "version", "min_compatible", "max_compatible", "description"]
DEFAULT = {"schema_name": b"default", "description": b""}


def hexs(b):
    return b.hex() if b else "-"


def version_text(s):
    m = re.fullmatch(r"([0-9]+)\.([0-9]+)\.([0-9]+)", s)
    if not m or any(int(g) > 0xFFFFFFFF for g in m.groups()):
        return "1.0.0"
    return ".".join(str(int(g)) for g in m.groups())


def word(v):
    major, minor, patch = (int(x) for x in v.split("."))
    return ((major << 24) | (minor << 16) | (patch << 8)) & 0xFFFFFFFF


def as_text(b):
    # Bytes that are not UTF-8 travel unchanged: surrogateescape keeps them.
    return b.decode("utf-8", "surrogateescape")


def upper_hex_escapes(text):
    # \u00xx -> \u00XX, skipping a "\u" whose backslash is itself escaped.
    return re.sub(r"(?<!\\)((?:\\\\)*)\\u00([0-9a-f]{2})", lambda m: m.group(1) + "\\u00" + m.group(2).upper(), text)


def dumps(members, **kw):
    return json.dumps({k: v for k, v in members}, **kw)


def pack_line(name, description, version, low, high, ctx, payload):
    members = [("schema_name", as_text(name)), ("version", version), ("min_compatible", low),
               ("max_compatible", high), ("description", as_text(description))]
    text = upper_hex_escapes(dumps(members, separators=(",", ":"), ensure_ascii=False))
    js = text.encode("utf-8", "surrogateescape")
    arrow = struct.pack("<I", len(js)) + js + b"\xff\xffARROW0" + struct.pack("<I", word(ctx)) + payload
    flat = struct.pack("<I", len(js)) + js + struct.pack("<III", 0x46424C31, word(ctx), len(payload)) + payload
    return " ".join(["pack", hexs(name), hexs(description), version, low, high, ctx, hexs(payload), hexs(js),
                     hexs(arrow), hexs(flat)])


def unpack_line(text, expected):
    """expected: dict of the values read (bytes for the two strings, version
    texts before parsing); missing keys keep their defaults."""
    name = expected.get("schema_name", DEFAULT["schema_name"])
    desc = expected.get("description", DEFAULT["description"])
    versions = [version_text(expected.get(k, "1.0.0")) for k in ("version", "min_compatible", "max_compatible")]
    return " ".join(["unpack", hexs(text), hexs(name), hexs(desc)] + versions)


def bmp_only(s):
    return all(ord(c) < 0x10000 and not 0xD800 <= ord(c) <= 0xDFFF for c in s)


lines = []

# Writing: names and descriptions with every kind of byte the escaping treats.
awkward = [
    b"", b"default", b'a"b', b"back\\slash", b"slash/", bytes(range(0x00, 0x20)), b"\x7f", "é".encode(),
    "😀".encode(), b"\xff\xc3", b"\\u001f literal", b"tab\there\nnew", bytes(range(0x20, 0x7f)),
    bytes(rng.randrange(256) for _ in range(300)),
]
versions = ["1.0.0", "2.10.7", "0.0.0", "255.255.255", "4294967295.0.1000"]
for i, name in enumerate(awkward):
    description = awkward[(i * 5 + 3) % len(awkward)]
    version, low, high = versions[i % 5], versions[(i + 1) % 5], versions[(i + 2) % 5]
    ctx = rng.choice(["1.0.0", "1.2.3", "3.0.255", "0.7.0"])
    payload = bytes(rng.randrange(256) for _ in range(rng.choice([0, 1, 5, 40])))
    lines.append(pack_line(name, description, version, low, high, ctx, payload))

# Reading what json.dumps writes in its various forms.
samples = [
    [("schema_name", "s"), ("version", "1.2.3"), ("min_compatible", "1.0.0"), ("max_compatible", "1.9.0"),
     ("description", "plain")],
    [("schema_name", "é ü ß"), ("version", "007.0.1"), ("min_compatible", "1.2"), ("max_compatible", "4294967296.0.0"),
     ("description", "ctrl \x01\x1f\b\f\n\r\t \" \\ /")],
    [("description", "first"), ("max_compatible", "3.3.3"), ("schema_name", "reordered"), ("version", "2.0.0"),
     ("min_compatible", "2.0.0")],
    [("schema_name", "astral 😀"), ("version", "1.1.1"), ("min_compatible", "a.b.c"), ("max_compatible", "1.2.3 "),
     ("description", "\u20ac\u0800\u07ff\u0080")],
    [("schema_name", "x"), ("extra", "y"), ("version", "9.9.9")],
    [("schema_name", 'a","version":"7.7.7'), ("version", "1.0.1"), ("description", "version")],
]
for members in samples:
    for ensure_ascii in (True, False):
        text = dumps(members, separators=(",", ":"), ensure_ascii=ensure_ascii)
        expected = {}
        for k, v in members:
            if k in KEYS and k not in expected and (not ensure_ascii or bmp_only(v)):
                expected[k] = v.encode() if k in ("schema_name", "description") else v
        lines.append(unpack_line(text.encode(), expected))
    # json.dumps's default separators put a blank after each colon: nothing matches.
    lines.append(unpack_line(dumps(members).encode(), {}))

# Texts json.dumps does not write.
handmade = [
    (b'{"schema_name":"a\\/b"}', {"schema_name": b"a/b"}),
    (b'{"schema_name":"\\u00e9\\u00C9"}', {"schema_name": "éÉ".encode()}),
    (b'{"schema_name":"\\u0000"}', {"schema_name": b"\x00"}),
    (b'{"schema_name":"lone \\ud800"}', {}),
    (b'{"schema_name":"low \\udfff","description":"kept"}', {"description": b"kept"}),
    (b'{"schema_name":"short \\u12"}', {}),
    (b'{"schema_name":"nonhex \\u12g4"}', {}),
    (b'{"schema_name":"unknown \\x"}', {}),
    (b'{"schema_name":"bare \x01 control"}', {}),
    (b'{"schema_name":"unterminated', {}),
    (b'{"schema_name":"ends in backslash\\', {}),
    (b'{"schema_name" :"blank before colon"}', {}),
    (b'"schema_name":"no braces needed"', {"schema_name": b"no braces needed"}),
    (b'{"schema_name":"raw \xff\xc3 bytes"}', {"schema_name": b"raw \xff\xc3 bytes"}),
    (b'{"version":"1.2.3","version":"4.5.6"}', {"version": "1.2.3"}),
    (b'{"version":"1.2.3\\n"}', {"version": "1.2.3\n"}),
    (b'{"schema_name":"first bad \\q","schema_name":"second"}', {}),
    (b"", {}),
]
for text, expected in handmade:
    lines.append(unpack_line(text, expected))

with open("envelope_metadata.txt", "w") as f:
    f.write("# pack name description version min max context-version payload json arrow-framing flatbuffers-framing\n")
    f.write("# unpack json name description version min max\n")
    f.write("\n".join(lines) + "\n")
