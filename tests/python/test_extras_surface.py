"""Conformance of the registered trelk_extras surface with its description in
data/trelk_extras_surface.json: submodules, classes and enumerations, their
definitions (kind, argument names in order, default reprs, docstring text),
functions, registration order, classes without constructor, and nothing
registered beyond the description.

The description's "not_built" list names the definitions that are not
registered yet (a class, a function, or a single definition of a class as
"submodule.Class.name"). They are skipped here, and a test fails as soon as one
of them is registered: a change that registers definitions removes their names
from the list in the same commit, so the list shrinks until it is empty.
"""
import importlib
import inspect
import json
import pathlib
import re
import types

import pytest

import trelk_extras

DATA = json.loads((pathlib.Path(__file__).parent / "data" / "trelk_extras_surface.json").read_text())
PATHS = [s["path"] for s in DATA["submodules"]]
NOT_BUILT = set(DATA["not_built"])
NO_CONSTRUCTOR = set(DATA["no_constructor"])

# What the binding layer puts into every registered class besides the
# definitions of the description: the class body attributes and the conduit.
BINDING_LAYER = {"__doc__", "__module__", "_pybind11_conduit_v1_"}
# The classic enumeration protocol (py::enum_ without arithmetic).
ENUM_PROTOCOL = BINDING_LAYER | {
    "__init__", "__entries", "__members__", "__repr__", "__str__", "name", "value", "__int__", "__index__",
    "__hash__", "__eq__", "__ne__", "__getstate__", "__setstate__",
}


def submodule(path):
    return importlib.import_module(f"trelk_extras.{path}")


def pending(qualname):
    """True when the definition, or the class it belongs to, is not built yet."""
    parts = qualname.split(".")
    return any(".".join(parts[:i]) in NOT_BUILT for i in range(1, len(parts) + 1))


def entries(path):
    return next(s for s in DATA["submodules"] if s["path"] == path)["contents"]


def registered_entries(path):
    return [e for e in entries(path) if not pending(f"{path}.{e['name']}")]


def registered(path, kind):
    """(label, description, object) of the registered entries of one kind."""
    sub = submodule(path)
    for desc in registered_entries(path):
        if desc["kind"] == kind and desc["name"] in vars(sub):
            yield f"{path}.{desc['name']}", desc, vars(sub)[desc["name"]]


# --- signature lines -------------------------------------------------------

def split_top_level(text):
    """Splits at commas outside brackets and quotes (typing forms such as
    typing.Annotated[numpy.typing.ArrayLike, numpy.float64] hold commas)."""
    parts, depth, quote, current = [], 0, None, []
    for ch in text:
        if quote:
            if ch == quote:
                quote = None
        elif ch in "'\"":
            quote = ch
        elif ch in "([{":
            depth += 1
        elif ch in ")]}":
            depth -= 1
        elif ch == "," and depth == 0:
            parts.append("".join(current).strip())
            current = []
            continue
        current.append(ch)
    if "".join(current).strip():
        parts.append("".join(current).strip())
    return parts


def parse_doc(doc, name):
    """-> ([(argument name, default repr or None)], text after the signature line).
    Argument types are not compared: their spelling belongs to the binding layer."""
    assert doc, f"{name} has no docstring"
    assert "Overloaded function" not in doc, f"{name} is bound more than once"
    line, _, rest = doc.partition("\n")
    assert line.startswith(f"{name}("), f"signature line {line!r} does not start with {name}("
    depth = 0
    for end in range(len(name), len(line)):
        depth += {"(": 1, "[": 1, "{": 1, ")": -1, "]": -1, "}": -1}.get(line[end], 0)
        if depth == 0:
            break
    args = []
    for param in split_top_level(line[len(name) + 1:end]):
        arg_name, _, annotated = param.partition(":")
        _, eq, default = annotated.partition(" = ")
        # An object without a repr of its own shows its address: drop it.
        args.append((arg_name.strip(), re.sub(r" at 0x[0-9a-fA-F]+>$", ">", default) if eq else None))
    return args, rest


def check_callable(errors, label, doc, name, desc, with_self):
    try:
        args, rest = parse_doc(doc, name)
    except AssertionError as exc:
        errors.append(f"{label}: {exc}")
        return
    if with_self:
        if not args or args[0] != ("self", None):
            errors.append(f"{label}: first argument is not self: {args}")
            return
        args = args[1:]
    expected = [(a["name"], a.get("default")) for a in desc["args"]]
    if args != expected:
        errors.append(f"{label}: arguments {args}, expected {expected}")
    text = "" if desc["doc"] is None else f"\n{desc['doc']}\n"
    if rest != text:
        errors.append(f"{label}: docstring text {rest!r}, expected {text!r}")


def is_bound_method(obj):
    # pybind11 stores methods as instancemethod objects around a builtin function.
    return type(obj).__name__ == "instancemethod" and isinstance(obj.__func__, types.BuiltinFunctionType)


def check_definition(errors, cls, label, desc):
    obj = inspect.getattr_static(cls, desc["name"], None)
    kind = desc["kind"]
    if kind in ("constructor", "method"):
        if not is_bound_method(obj):
            errors.append(f"{label}: {type(obj).__name__}, expected a {kind}")
            return
        check_callable(errors, label, obj.__func__.__doc__, desc["name"], desc, with_self=True)
    elif kind == "staticmethod":
        if not (isinstance(obj, staticmethod) and isinstance(obj.__func__, types.BuiltinFunctionType)):
            errors.append(f"{label}: {type(obj).__name__}, expected a static method")
            return
        check_callable(errors, label, obj.__func__.__doc__, desc["name"], desc, with_self=False)
    else:
        if not isinstance(obj, property):
            errors.append(f"{label}: {type(obj).__name__}, expected a property")
            return
        if (obj.fset is None) != (kind == "property_ro"):
            errors.append(f"{label}: {'read-only' if obj.fset is None else 'read-write'}, expected {kind}")
        if (obj.__doc__ or None) != desc["doc"]:
            errors.append(f"{label}: docstring {obj.__doc__!r}, expected {desc['doc']!r}")


def report(errors):
    assert not errors, "\n".join(errors)


# --- the description itself --------------------------------------------------

def test_description_totals_and_lists():
    everything = [(s["path"], e) for s in DATA["submodules"] for e in s["contents"]]
    classes = [e for _, e in everything if e["kind"] in ("class", "enum")]
    assert len(DATA["submodules"]) == 17
    assert len(classes) == 93  # 92 of the module plus CompactSummary of serialization
    assert sum(e["kind"] == "enum" for e in classes) == 6
    assert sum(e["kind"] == "function" for _, e in everything) == 49

    qualnames = {f"{p}.{e['name']}" for p, e in everything}
    qualnames |= {f"{p}.{e['name']}.{d['name']}" for p, e in everything for d in e.get("definitions", [])}
    assert len(DATA["not_built"]) == len(NOT_BUILT), "duplicate in not_built"
    assert NOT_BUILT <= qualnames, f"not_built names unknown definitions: {sorted(NOT_BUILT - qualnames)}"
    without = {f"{p}.{e['name']}" for p, e in everything
               if e["kind"] == "class" and all(d["kind"] != "constructor" for d in e["definitions"])}
    assert without == NO_CONSTRUCTOR
    for path in PATHS:
        names = [e["name"] for e in entries(path)]
        assert len(names) == len(set(names)), path


def test_submodules_match_the_description():
    assert trelk_extras.__doc__ == DATA["doc"]
    for desc in DATA["submodules"]:
        sub = submodule(desc["path"])
        assert sub.__doc__ == desc["doc"]
        assert sub.__name__ == f"trelk_extras.{desc['path']}"


# --- per submodule -------------------------------------------------------------

@pytest.mark.parametrize("path", PATHS)
def test_registered_names_follow_the_description(path):
    """Every public attribute of the submodule is described; nothing listed as
    not built is registered; the rest is registered, in the described order."""
    sub = submodule(path)
    errors = []
    described = {e["name"]: e for e in entries(path)}
    exported = {m for e in entries(path) if e["kind"] == "enum" and not pending(f"{path}.{e['name']}")
                for m, _ in e["members"]}
    children = {p.rsplit(".", 1)[1] for p in PATHS if p.startswith(path + ".")}
    public = [n for n in vars(sub) if not (n.startswith("__") and n.endswith("__"))]
    for name in public:
        if name in children or name in exported:
            continue
        if name not in described:
            errors.append(f"{path}.{name} is registered but not described")
        elif pending(f"{path}.{name}"):
            errors.append(f"{path}.{name} is registered: remove it from not_built")
    for entry in registered_entries(path):
        if entry["name"] not in vars(sub):
            errors.append(f"{path}.{entry['name']} is not registered (list it in not_built until it is)")
    order = [n for n in public if n in described]
    expected = [e["name"] for e in entries(path) if e["name"] in order]
    if order != expected:
        errors.append(f"registration order {order}, expected {expected}")
    report(errors)


@pytest.mark.parametrize("path", PATHS)
def test_functions(path):
    errors = []
    for label, desc, fn in registered(path, "function"):
        if not isinstance(fn, types.BuiltinFunctionType):
            errors.append(f"{label}: {type(fn).__name__}, expected a function")
            continue
        check_callable(errors, label, fn.__doc__, desc["name"], desc, with_self=False)
    report(errors)


@pytest.mark.parametrize("path", PATHS)
def test_classes(path):
    sub = submodule(path)
    errors = []
    for label, desc, cls in registered(path, "class"):
        if not isinstance(cls, type) or cls.__module__ != sub.__name__ or cls.__qualname__ != desc["name"]:
            errors.append(f"{label}: not a class of {sub.__name__} named {desc['name']}")
            continue
        if "__members__" in vars(cls):
            errors.append(f"{label}: registered as an enumeration")
            continue
        if vars(cls).get("__doc__") is not None:
            errors.append(f"{label}: has a class docstring")
        defs = {d["name"]: d for d in desc["definitions"]}
        for name, d in defs.items():
            qualname = f"{label}.{name}"
            if pending(qualname):
                if name in vars(cls) and not (name == "__init__" and not is_bound_method(vars(cls)[name])):
                    errors.append(f"{qualname} is registered: remove it from not_built")
            elif name not in vars(cls):
                errors.append(f"{qualname} is not registered (list it in not_built until it is)")
            else:
                check_definition(errors, cls, qualname, d)
        for name, value in vars(cls).items():
            if name in defs or name in BINDING_LAYER:
                continue
            if name == "__hash__" and value is None and "__eq__" in defs:
                continue  # a class that defines __eq__ alone is unhashable
            if name == "__init__" and not is_bound_method(value) and "__init__" not in defs:
                continue  # the binding layer's refusing initialiser
            errors.append(f"{label}.{name} is registered but not described")
        # __init__ keeps the slot the type was created with; the rest follow
        # the registration order.
        order = [n for n in vars(cls) if n in defs and n != "__init__"]
        expected = [n for n in defs if n in order]
        if order != expected:
            errors.append(f"{label}: definition order {order}, expected {expected}")
    report(errors)


@pytest.mark.parametrize("path", PATHS)
def test_enumerations(path):
    sub = submodule(path)
    errors = []
    for label, desc, cls in registered(path, "enum"):
        if not isinstance(cls, type) or "__members__" not in vars(cls) or cls.__module__ != sub.__name__:
            errors.append(f"{label}: not an enumeration of {sub.__name__}")
            continue
        members = [[n, int(m)] for n, m in cls.__members__.items()]
        if members != desc["members"]:
            errors.append(f"{label}: members {members}, expected {desc['members']}")
        for name, _ in desc["members"]:
            if getattr(sub, name, None) is not getattr(cls, name, None):
                errors.append(f"{label}.{name} is not exported into {sub.__name__}")
        extra = set(vars(cls)) - ENUM_PROTOCOL - {n for n, _ in desc["members"]}
        if extra:
            errors.append(f"{label}: definitions beyond the enumeration protocol: {sorted(extra)}")
    report(errors)


@pytest.mark.parametrize("qualname", sorted(NO_CONSTRUCTOR))
def test_classes_without_constructor_refuse_instantiation(qualname):
    if pending(qualname):
        return
    path, name = qualname.rsplit(".", 1)
    cls = getattr(submodule(path), name)
    with pytest.raises(TypeError) as err:
        cls()
    assert str(err.value) == f"trelk_extras.{qualname}: No constructor defined!"


# --- every docstring ------------------------------------------------------------

def registered_docstrings():
    """(label, docstring) of the module, its submodules and everything in them,
    described or not, including property getters and setters."""
    yield "trelk_extras", trelk_extras.__doc__
    for path in PATHS:
        sub = submodule(path)
        yield path, sub.__doc__
        for name, obj in vars(sub).items():
            if isinstance(obj, types.BuiltinFunctionType):
                yield f"{path}.{name}", obj.__doc__
            elif isinstance(obj, type) and obj.__module__ == sub.__name__:
                yield f"{path}.{name}", obj.__doc__
                for attr, value in vars(obj).items():
                    label = f"{path}.{name}.{attr}"
                    if isinstance(value, property):
                        yield label, value.__doc__
                        for accessor in (value.fget, value.fset):
                            if accessor is not None:
                                yield label, accessor.__doc__
                    elif isinstance(value, staticmethod) or is_bound_method(value):
                        yield label, value.__func__.__doc__


def test_no_docstring_names_a_native_type():
    """A native type name in a signature means the type was used (as argument,
    result or default) before it was registered."""
    leaks = [f"{label}: {doc!r}" for label, doc in registered_docstrings()
             if doc and ("trelk::" in doc or "std::" in doc)]
    assert not leaks, "\n".join(leaks)


def test_signature_parsing_handles_typing_forms():
    doc = ("f(data: typing.Annotated[numpy.typing.ArrayLike, numpy.float64], labels: "
           "collections.abc.Mapping[str, str] = {}, text: str = 'a, b', config: m.C = <m.C object at 0x7f00>) "
           "-> dict[str, list[float]]\n\nDoc text\n")
    assert parse_doc(doc, "f") == (
        [("data", None), ("labels", "{}"), ("text", "'a, b'"), ("config", "<m.C object>")], "\nDoc text\n")
    assert parse_doc("g() -> None\n", "g") == ([], "")
