"""The module interface: attributes, exceptions, type objects, constructors and special numbers."""
import array
import datetime
import os
import subprocess
import sys
import textwrap

import pytest

import bigcommerce as bc


@pytest.mark.parametrize("name,value", [
    ("paramstyle", "named"),
    ("apilevel", "2.0"),
    ("threadsafety", 2),
    ("version", "1.3.0"),
])
def test_module_attributes(name, value):
    assert getattr(bc, name) == value
    assert type(getattr(bc, name)) is type(value)


def test_internal_types_are_not_module_attributes():
    for name in ("connection", "cursor", "description", "dbtype", "specific"):
        assert not hasattr(bc, name)
    assert bc.binary is type(bc.Binary(b""))
    assert not isinstance(bc.connection_pool, type)


def test_module_docstrings():
    lines = bc.__doc__.split("\r\n")
    assert lines[0] == "Velmar Tessaline for BigCommerce"
    assert "Version: 1.3.0" in lines
    assert "Homepage:" in lines
    assert bc.connect.__doc__.startswith("Creates a new connection to the database.")
    assert "\r\n" in bc.connect.__doc__


@pytest.mark.parametrize("name,base", [
    ("Warning", Exception),
    ("Error", Exception),
    ("InterfaceError", "Error"),
    ("DatabaseError", "Error"),
    ("DataError", "DatabaseError"),
    ("OperationalError", "DatabaseError"),
    ("IntegrityError", "DatabaseError"),
    ("InternalError", "DatabaseError"),
    ("ProgrammingError", "DatabaseError"),
    ("NotSupportedError", "DatabaseError"),
])
def test_exception_hierarchy(name, base):
    cls = getattr(bc, name)
    base = getattr(bc, base) if isinstance(base, str) else base
    assert cls.__bases__ == (base,)
    assert cls.__name__ == name and cls.__module__ == "bigcommerce"
    assert cls.__doc__


def test_warning_is_no_error():
    assert not issubclass(bc.Warning, bc.Error)
    assert issubclass(bc.ProgrammingError, bc.Error)


@pytest.mark.parametrize("group,value,expected", [
    ("STRING", 3001, True),
    ("STRING", "String", True),
    ("STRING", "string", False),
    ("STRING", 3002, False),
    ("BINARY", 3002, True),
    ("NUMBER", 3008, True),
    ("NUMBER", 3016, False),
    ("NUMBER", 3004, False),
    ("DATETIME", "DateTimeOffset", True),
    ("ROWID", 3010, True),
    ("SPECIFIC", 3010, False),
])
def test_dbtype_membership(group, value, expected):
    assert (value in getattr(bc, group)) is expected


@pytest.mark.parametrize("value", [3.5, None, b"String", True])
def test_dbtype_membership_of_other_values_is_not_supported(value):
    with pytest.raises(bc.NotSupportedError, match="incorrect argument type"):
        value in bc.STRING


def test_dbtype_sequence():
    assert len(bc.ROWID) == 1 and bc.ROWID[0] == (3010, "Guid")
    with pytest.raises(IndexError, match="index out of range"):
        bc.ROWID[1]
    assert [pair[0] for pair in bc.NUMBER] == [3008, 3009, 3011, 3012, 3013, 3019, 3020, 3021]
    assert bc.STRING.values == {3001: "AnsiString", 3017: "String", 3023: "AnsiStringFixedLength",
                                3024: "StringFixedLength"}
    assert str(bc.STRING) == str(bc.STRING.values)
    assert (bc.STRING.name, bc.SPECIFIC.name) == ("STRING", "SPECIFIC")
    assert len(bc.SPECIFIC) == 0 and list(bc.SPECIFIC) == []
    assert type(bc.STRING) is type(bc.ROWID)
    assert type(bc.STRING).__name__ == "dbtype"


@pytest.mark.parametrize("value,held", [
    ("abc", b"abc"),
    ("a\x00b", b"a\x00b"),
    ("\u00e9t\u00e9", "\u00e9t\u00e9".encode()),
    (b"\x00\x01", b"\x00\x01"),
    (bytearray(b"xyz\x00"), b"xyz\x00"),
    (memoryview(b"mv"), b"mv"),
    (array.array("h", [1, 2]), array.array("h", [1, 2]).tobytes()),
    (b"", b""),
])
def test_binary_round_trip(value, held):
    b = bc.Binary(value)
    assert isinstance(b, bc.binary)
    assert b.value == held and bytes(memoryview(b)) == held
    assert b == held and not (b != held)
    assert bc.Binary(b) == b and bc.binary(value=value).value == held
    if isinstance(value, str):
        assert b == value


def test_binary_comparisons_and_value_attribute():
    b = bc.Binary("a\x00b")
    assert b != "a" and b != b"a"
    assert b.__eq__(5) is NotImplemented
    with pytest.raises(TypeError):
        b < b"z"
    b.value = bytearray(b"new")
    assert b.value == b"new" and str(b) == "b'new'"
    assert repr(b).startswith("<bigcommerce.binary object at ") and repr(b).endswith("value=b'new'>")
    view = memoryview(b)
    assert view.readonly
    with pytest.raises(TypeError):
        view[0] = 1
    with pytest.raises(AttributeError):
        del b.value


@pytest.mark.parametrize("args,kwargs,error", [
    ((), {}, bc.ProgrammingError),
    ((b"a", b"b"), {}, bc.ProgrammingError),
    ((b"a",), {"value": b"b"}, bc.ProgrammingError),
    ((5,), {}, BufferError),
    ((None,), {}, BufferError),
])
def test_binary_construction_errors(args, kwargs, error):
    with pytest.raises(error):
        bc.binary(*args, **kwargs)
    if not kwargs:
        with pytest.raises(error):
            bc.Binary(*args)


def test_nan_and_infinity():
    nan_type = type(bc.NaN)
    assert bc.NaN == bc.NaN and not (bc.NaN != bc.NaN)
    assert nan_type() == bc.NaN
    assert not (bc.NaN < bc.NaN) and not (bc.NaN >= bc.NaN)
    assert bc.NaN != float("nan")
    negative = -bc.Infinity
    assert type(negative).__name__ == "-Infinity"
    assert -bc.Infinity is negative
    assert negative not in vars(bc).values()
    with pytest.raises(TypeError):
        -negative


@pytest.mark.parametrize("call,expected", [
    (lambda: bc.Date(2024, 2, 29), datetime.date(2024, 2, 29)),
    (lambda: bc.Time(10, 20, 30.5), datetime.time(10, 20, 30, 500000)),
    (lambda: bc.Time(1, 2, 3.0, None), datetime.time(1, 2, 3)),
    # 1/128 and 3/128 of a second are exact halves of a microsecond: ties go to the even neighbour.
    (lambda: bc.Time(1, 2, 1 / 128), datetime.time(1, 2, 0, 7812)),
    (lambda: bc.Time(1, 2, 3 / 128), datetime.time(1, 2, 0, 23438)),
    (lambda: bc.Timestamp(2024, 1, 2), datetime.datetime(2024, 1, 2, 0, 0)),
    (lambda: bc.Timestamp(2024, 1, 2, 3, 4, 5.25), datetime.datetime(2024, 1, 2, 3, 4, 5, 250000)),
    (lambda: bc.Timestamp(2024, 1, 2, 3, 4, 5.0, datetime.timezone.utc),
     datetime.datetime(2024, 1, 2, 3, 4, 5, tzinfo=datetime.timezone.utc)),
])
def test_date_and_time_constructors(call, expected):
    value = call()
    assert value == expected and type(value) is type(expected)
    if isinstance(expected, (datetime.time, datetime.datetime)):
        assert value.tzinfo is expected.tzinfo


@pytest.mark.parametrize("call,error", [
    (lambda: bc.Date(2023, 2, 29), ValueError),
    (lambda: bc.Date("2023", 1, 1), TypeError),
    (lambda: bc.Time(24, 0, 0.0), ValueError),
    (lambda: bc.Time(1, 2, 3.0, "utc"), TypeError),
    (lambda: bc.Timestamp(2024, 13, 1), ValueError),
    (lambda: bc.DateFromTicks(float("inf")), bc.ProgrammingError),
    (lambda: bc.TimestampFromTicks(1e300), bc.ProgrammingError),
])
def test_date_and_time_constructor_errors(call, error):
    with pytest.raises(error):
        call()


def test_from_ticks_use_the_local_offset():
    # A zone without daylight saving, so the offset of now is the offset of every moment.
    script = textwrap.dedent("""
        import datetime, bigcommerce as bc
        zone = datetime.timezone(datetime.timedelta(hours=-5))
        for ticks in (0.0, 0.75, 86399.5, 1700000000.123456, -86400.25):
            local = datetime.datetime.fromtimestamp(ticks, zone).replace(tzinfo=None)
            assert bc.TimestampFromTicks(ticks) == local, (ticks, bc.TimestampFromTicks(ticks), local)
            assert bc.DateFromTicks(ticks) == local.date()
            assert bc.TimeFromTicks(ticks) == local.time()
        assert bc.DateFromTicks(0.0) == datetime.date(1969, 12, 31)
    """)
    env = dict(os.environ, TZ="EST5")
    result = subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
