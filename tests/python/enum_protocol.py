"""The protocol every registered enumeration of trelk_extras follows.

Tests of a submodule call check_enum_protocol(EnumType, [(name, value), ...],
underlying="uint32") once for each enumeration they register.
"""
import itertools
import operator
import pickle
import sys

import numpy as np
import pytest


def check_enum_protocol(enum_type, members, underlying, foreign=None):
    """Checks `enum_type` against its expected `members` (an ordered list of
    (name, value) pairs) and its native `underlying` type (a numpy integer type
    name such as "uint8", "int32", "uint64").

    `foreign`, when given, is a member of another enumeration whose value
    equals the value of one of `members`: the two must compare unequal.
    """
    tname = enum_type.__name__
    module = sys.modules[enum_type.__module__]

    # Members in table order, exported into the submodule; __members__ is a
    # read-only class property that follows the same order.
    assert [(n, int(m)) for n, m in enum_type.__members__.items()] == list(members)
    with pytest.raises(AttributeError):
        enum_type.__members__ = {}
    assert enum_type.__doc__ == "Members:" + "".join(f"\n\n  {n}" for n, _ in members)

    for name, value in members:
        member = getattr(enum_type, name)
        assert type(member) is enum_type
        assert getattr(module, name) is member, f"{name} is not exported into {module.__name__}"
        assert member.name == name
        assert member.value == value
        assert int(member) == value
        assert operator.index(member) == value
        assert hash(member) == hash(value)
        assert repr(member) == f"<{tname}.{name}: {value}>"
        assert str(member) == f"{tname}.{name}"
        # A new instance from the value is equal but not the same object.
        again = enum_type(value)
        assert again == member and not (again != member)
        assert again.name == name
        # Equal only within the enumeration: never to a plain int.
        assert member != value and not (member == value)
        for protocol in range(2, pickle.HIGHEST_PROTOCOL + 1):
            restored = pickle.loads(pickle.dumps(member, protocol))
            assert type(restored) is enum_type and restored == member
        assert member.__getstate__() == value

    if len(members) > 1:
        (_, first), (_, second) = members[0], members[1]
        assert enum_type(first) != enum_type(second)
    if foreign is not None:
        assert type(foreign) is not enum_type
        same = enum_type(int(foreign))
        assert same != foreign and not (same == foreign)

    # No ordering and no arithmetic.
    some = getattr(enum_type, members[0][0])
    for op in (operator.lt, operator.le, operator.gt, operator.ge, operator.add, operator.or_):
        with pytest.raises(TypeError):
            op(some, some)

    # Values that name no member are accepted and named "???".
    values = {v for _, v in members}
    unnamed = next(v for v in itertools.count() if v not in values)
    stray = enum_type(unnamed)
    assert stray.name == "???"
    assert stray.value == unnamed
    assert repr(stray) == f"<{tname}.???: {unnamed}>"
    assert str(stray) == f"{tname}.???"
    assert stray == enum_type(unnamed)
    assert pickle.loads(pickle.dumps(stray)) == stray

    # The constructor takes the underlying type's range and nothing but ints.
    info = np.iinfo(underlying)
    assert enum_type(int(info.min)).value == info.min
    assert enum_type(int(info.max)).value == info.max
    for bad in (int(info.min) - 1, int(info.max) + 1, float(members[0][1]), str(members[0][1]), None):
        with pytest.raises(TypeError):
            enum_type(bad)
