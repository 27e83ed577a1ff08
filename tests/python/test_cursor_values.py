"""Every column type of the store fetched through the module and compared value by value with Python's
sqlite3 reading the same file; parameters of every type written through the module and read back."""
import datetime
import decimal
import math
import uuid

import pytest

import bigcommerce as bc


def oracle_value(decl, raw):
    """The value the module must give for a stored value of the declared column type."""
    if raw is None:
        return None
    decl = decl.upper()
    if decl.startswith(("DECIMAL", "MONEY")):
        return float(decimal.Decimal(raw))
    if decl.startswith(("DOUBLE", "FLOAT")):
        return float(raw)
    if decl.startswith("BOOLEAN"):
        return bool(raw)
    if decl.startswith("GUID"):
        return str(uuid.UUID(raw))
    if decl.startswith("DATETIMEOFFSET"):
        return datetime.datetime.fromisoformat(raw)
    if decl.startswith("DATETIME"):
        return datetime.datetime.fromisoformat(raw)
    if decl.startswith("DATE"):
        return datetime.date.fromisoformat(raw)
    if decl.startswith("TIME"):
        return datetime.time.fromisoformat(raw)
    if decl.startswith("BLOB") or decl.startswith("VARBINARY"):
        return bytes(raw)
    return raw


def columns(oracle, table):
    return [(row[1], row[2]) for row in oracle.execute(f"PRAGMA table_info({table})")]


def same(decl, ours, expected):
    if expected is None or ours is None:
        return ours is expected
    if decl.upper().startswith("FLOAT"):
        # A FLOAT column is a single-precision value in the provider.
        return math.isclose(ours, expected, rel_tol=1e-6)
    if isinstance(ours, bc.binary):
        return bytes(ours) == expected
    return type(ours) is type(expected) and ours == expected


@pytest.mark.parametrize("table", ["brands", "categories", "products", "customers", "orders",
                                   "order_products", "coupons"])
def test_store_tables_match_sqlite(conn, oracle, table):
    cols = columns(oracle, table)
    names = ", ".join(name for name, _ in cols)
    cur = conn.cursor()
    cur.execute(f"SELECT {names} FROM {table} ORDER BY id")
    ours = cur.fetchall()
    theirs = oracle.execute(f"SELECT {names} FROM {table} ORDER BY id").fetchall()
    assert len(ours) == len(theirs) > 0
    assert [d[0] for d in cur.description] == [name for name, _ in cols]
    for row_ours, row_theirs in zip(ours, theirs):
        for (name, decl), a, b in zip(cols, row_ours, row_theirs):
            assert same(decl, a, oracle_value(decl, b)), (table, name, a, b)
    assert cur.rowcount == len(theirs)


# Declared types of one row and the value row r stores in each; null where (r + column) % 3 == 0 and
# in every column of each seventh row, so every column meets nulls next to values in every fetch block.
NULL_GRID = [
    ("INT", lambda r: r * 3 - 100), ("BIGINT", lambda r: r * 10**12), ("VARCHAR(10)", lambda r: f"v{r}"),
    ("VARCHAR(40)", lambda r: "w" * (r % 40)), ("NVARCHAR(60)", lambda r: f"n{r}\u00e9"),
    ("DOUBLE", lambda r: r / 4), ("DECIMAL TEXT(12,2)", lambda r: f"{r}.25"),
    ("DATETIME", lambda r: f"2024-01-{1 + r % 28:02d} 10:{r % 60:02d}:00"),
    ("DATE", lambda r: f"2023-03-{1 + r % 28:02d}"), ("BLOB", lambda r: bytes([r % 256, 0, 255])),
    ("BOOLEAN", lambda r: r % 2), ("TEXT", lambda r: f"t{r}" * (r % 5)),
]


@pytest.mark.parametrize("fetch", ["all", "many", "one"])
def test_nulls_in_every_column_across_fetch_blocks(conn, oracle, fetch):
    oracle.execute("DROP TABLE IF EXISTS null_grid")
    oracle.execute("CREATE TABLE null_grid (id INT NOT NULL PRIMARY KEY, "
                   + ", ".join(f"c{k} {decl}" for k, (decl, _) in enumerate(NULL_GRID)) + ")")
    oracle.executemany(f"INSERT INTO null_grid VALUES ({', '.join('?' * (len(NULL_GRID) + 1))})", [
        (r, *[None if (r + k) % 3 == 0 or r % 7 == 0 else make(r) for k, (_, make) in enumerate(NULL_GRID)])
        for r in range(80)])
    oracle.commit()
    try:
        names = ", ".join(f"c{k}" for k in range(len(NULL_GRID)))
        theirs = oracle.execute(f"SELECT {names} FROM null_grid ORDER BY id").fetchall()
        cur = conn.cursor()
        cur.execute(f"SELECT {names} FROM null_grid ORDER BY id")
        if fetch == "all":
            ours = cur.fetchall()
        elif fetch == "many":
            ours = [row for rows in iter(lambda: cur.fetchmany(7), []) for row in rows]
        else:
            ours = list(iter(cur.fetchone, None))
        assert len(ours) == len(theirs) == 80
        for r, (row_ours, row_theirs) in enumerate(zip(ours, theirs)):
            for (decl, _), a, b in zip(NULL_GRID, row_ours, row_theirs):
                assert same(decl, a, oracle_value(decl, b)), (r, decl, a, b)
    finally:
        oracle.execute("DROP TABLE IF EXISTS null_grid")
        oracle.commit()


@pytest.fixture
def scratch(conn, oracle):
    """A table of every value kind, written by sqlite3 and read through the module."""
    oracle.execute("DROP TABLE IF EXISTS kinds")
    oracle.execute("CREATE TABLE kinds (id INT NOT NULL PRIMARY KEY, i BIGINT, s NVARCHAR(4000), "
                   "d DECIMAL TEXT(12,2), f DOUBLE, dt DATE, tm TIME, ts DATETIME, "
                   "b BOOLEAN, by BLOB, g GUID, m TEXT)")
    oracle.commit()
    yield
    oracle.execute("DROP TABLE IF EXISTS kinds")
    oracle.commit()


TEXTS = ["plain", "h\u00e9llo w\u00f6rld", "nul\x00inside", "\u65e5\u672c\u8a9e \U0001F600", "", "x" * 300]


def test_text_values_written_by_sqlite(conn, oracle, scratch):
    for i, text in enumerate(TEXTS):
        oracle.execute("INSERT INTO kinds (id, s) VALUES (?, ?)", (i, text))
    oracle.commit()
    cur = conn.cursor()
    cur.execute("SELECT s FROM kinds ORDER BY id")
    assert [r[0] for r in cur.fetchall()] == TEXTS


def test_integer_edges_and_nulls(conn, oracle, scratch):
    values = [0, -1, 2**31 - 1, -2**31, 2**63 - 1, -2**63, None]
    for i, v in enumerate(values):
        oracle.execute("INSERT INTO kinds (id, i) VALUES (?, ?)", (i, v))
    oracle.commit()
    cur = conn.cursor()
    for rowtype in (tuple, list, dict):
        cur.rowtype = rowtype
        cur.execute("SELECT i FROM kinds ORDER BY id")
        rows = cur.fetchall()
        got = [r["i"] if rowtype is dict else r[0] for r in rows]
        assert got == values
        assert all(type(r) is rowtype for r in rows)


ROUND_TRIP = [
    ("i", 2**63 - 1),
    ("i", -42),
    ("s", "h\u00e9llo\x00w\u00f6rld \U0001F600"),
    ("m", "y" * 70000),  # above 65535 bytes: bound as a memo, whole
    ("d", decimal.Decimal("1234567890.12")),
    ("f", 2.5e-300),
    ("dt", datetime.date(1, 1, 1)),
    ("dt", datetime.date(9999, 12, 31)),
    ("tm", datetime.time(12, 34, 56, 789000)),
    ("ts", datetime.datetime(2021, 2, 3, 4, 5, 6, 7000)),
    ("b", True),
    ("b", False),
    ("by", b"\x00\x01\xff" * 10),
    ("by", bytes(range(256)) * 300),  # longer than 65535 bytes: bound whole
    ("g", "07cb0fc9-e887-499e-a9ee-c085e6908d78"),
    ("s", None),
]


@pytest.mark.parametrize("column,value", ROUND_TRIP, ids=[f"{c}-{i}" for i, (c, _) in enumerate(ROUND_TRIP)])
def test_parameters_round_trip(conn, oracle, scratch, column, value):
    cur = conn.cursor()
    cur.execute(f"INSERT INTO kinds (id, {column}) VALUES (:id, :v)", {"id": 1, "v": value})
    assert cur.rowcount == 1
    cur.execute(f"SELECT {column} FROM kinds WHERE id = :id", [1])
    got = cur.fetchone()[0]
    if isinstance(value, decimal.Decimal):
        assert got == float(value)
    elif isinstance(value, bytes):
        assert bytes(got) == value
    else:
        assert got == value and type(got) is type(value)
    stored = oracle.execute(f"SELECT {column} FROM kinds WHERE id = 1").fetchone()[0]
    if isinstance(value, (str, int)) and not isinstance(value, bool) and column != "g":
        assert stored == value
    if isinstance(value, bytes):
        assert stored == value


def test_decimal_parameter_keeps_every_digit(conn, oracle, scratch):
    cur = conn.cursor()
    cur.execute("INSERT INTO kinds (id, d) VALUES (1, :v)", [decimal.Decimal("123456789012.34")])
    assert oracle.execute("SELECT d FROM kinds").fetchone()[0] == "123456789012.34"


def test_integer_out_of_range_is_refused(conn, scratch):
    cur = conn.cursor()
    for value in (2**64, -2**63 - 1):
        with pytest.raises(bc.DataError, match="out of range"):
            cur.execute("INSERT INTO kinds (id, i) VALUES (1, :v)", [value])
    cur.execute("SELECT COUNT(*) FROM kinds")
    assert cur.fetchone() == (0,)


def test_unsupported_parameter_value(conn, scratch):
    cur = conn.cursor()
    with pytest.raises(bc.ProgrammingError, match="parameter `v`: unsupported value type"):
        cur.execute("INSERT INTO kinds (id, i) VALUES (1, :v)", [object()])


# Days at the edges of months, leap days and centuries from 1899-12-30 (the first day read from the
# record slot) to 9999-12-31, each with a time of day.
CALENDAR_EDGES = sorted({datetime.datetime(1899, 12, 30, 0, 0, 0), datetime.datetime(9999, 12, 31, 23, 59, 59, 999000)} | {
    datetime.datetime(year, month, day, (year + month) % 24, day % 60, (3 * day) % 60, 1000 * (year % 1000))
    for year in (1900, 1901, 1969, 1970, 1999, 2000, 2001, 2023, 2024, 2100, 2399, 2400, 2401, 4000, 9999)
    for month, day in ((1, 1), (2, 28), (3, 1), (12, 31))} | {
    datetime.datetime(year, 2, 29, 12) for year in (1904, 1996, 2000, 2024, 2400, 9996)})


def test_date_times_at_calendar_edges_read_back_as_stored(conn, oracle, scratch):
    oracle.executemany("INSERT INTO kinds (id, ts, dt) VALUES (?, ?, ?)",
                       [(i, v.isoformat(" ", "milliseconds"), v.date().isoformat())
                        for i, v in enumerate(CALENDAR_EDGES)])
    oracle.commit()
    cur = conn.cursor()
    cur.execute("SELECT ts, dt FROM kinds ORDER BY id")
    assert cur.fetchall() == [(v, v.date()) for v in CALENDAR_EDGES]


def test_date_through_datetime_inputsize(conn, oracle, scratch):
    cur = conn.cursor()
    cur.setinputsizes(datetime.datetime, None)
    cur.execute("INSERT INTO kinds (ts, id) VALUES (:v, :id)", [datetime.date(2020, 5, 6), 1])
    cur.setinputsizes()
    cur.execute("SELECT ts FROM kinds")
    assert cur.fetchone()[0] == datetime.datetime(2020, 5, 6)


def test_fetch_of_typecast_and_long_text(conn, oracle, scratch):
    long_text = "z" * 5000
    oracle.execute("INSERT INTO kinds (id, m, i) VALUES (1, ?, 77)", (long_text,))
    oracle.commit()
    cur = conn.cursor()
    cur.addtypecast("i", str)
    cur.execute("SELECT i, m FROM kinds")
    assert cur.fetchone() == ("77", long_text)
    cur.cleartypecast()
    cur.execute("SELECT i FROM kinds")
    assert cur.fetchone() == (77,)


def test_service_default_type_rules(conn):
    cur = conn.cursor()
    cur.execute("CREATE TABLE rules (a DECIMAL(9,0), b DECIMAL(10,0), c DECIMAL(19,0), d NVARCHAR(4000), "
                "e NVARCHAR(4001), f DOUBLE)")
    try:
        cur.execute("INSERT INTO rules VALUES (123456789, 1234567890, 1234567890123456789, 'x', 'y', 21.152)")
        cur.execute("SELECT a, b, c, d, e, f FROM rules")
        row = cur.fetchone()
        # Whole decimals of up to 18 digits come as integers; beyond that and doubles as floats.
        assert row == (123456789, 1234567890, 1.2345678901234568e18, "x", "y", 21.152)
        assert [type(v) for v in row] == [int, int, float, str, str, float]
        assert cur.description[3][2] == 4000
    finally:
        cur.execute("DROP TABLE rules")


DATES = ["0001-01-01 00:00:00", "1066-10-14 09:30:00", "1899-12-29 23:59:59.999", "1899-12-30 00:00:00",
         "1900-02-28 12:00:00", "1900-03-01 00:00:00.001", "2000-02-29 23:59:59.999", "2024-12-31 00:00:00.5",
         "9999-12-31 23:59:59.999"]


def test_dates_and_datetimes_across_the_calendar(conn, oracle, scratch):
    for i, text in enumerate(DATES):
        oracle.execute("INSERT INTO kinds (id, ts, dt, tm) VALUES (?, ?, ?, ?)", (i, text, text[:10], text[11:]))
    oracle.commit()
    cur = conn.cursor()
    cur.execute("SELECT ts, dt, tm FROM kinds ORDER BY id")
    rows = cur.fetchall()
    assert [r[0] for r in rows] == [datetime.datetime.fromisoformat(t) for t in DATES]
    assert [r[1] for r in rows] == [datetime.date.fromisoformat(t[:10]) for t in DATES]
    assert [r[2] for r in rows] == [datetime.datetime.fromisoformat(t).time() for t in DATES]


def test_cast_rules_of_connection_and_cursor(conn):
    conn.addtypecast("id", str)
    cur = conn.cursor()
    cur.execute("SELECT id, name FROM brands WHERE id = 1")
    assert cur.fetchone() == ("1", "Acme")
    conn.cleartypecast()
    cur.execute("SELECT id, name FROM brands WHERE id = 1")
    row = cur.fetchone()
    assert row == (1, "Acme")
    # A description names the database type of its column.
    cur.addtypecast(cur.description[0], str)
    cur.execute("SELECT id, sort_order FROM categories WHERE id = 1")
    assert cur.fetchone()[0] == "1"
    cur.cleartypecast()
    cur.execute("SELECT id FROM categories WHERE id = 1")
    assert cur.fetchone() == (1,)
