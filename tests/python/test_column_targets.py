"""Parameters bound as the column they go to means them: an aware date-time is stored and compared as its
UTC time in a plain date-time column and keeps its offset in an offset column; a value the column's type
can't hold is refused before it is written. Python's sqlite3 on the same store file is the oracle."""
import datetime
import decimal
import random

import pytest

import bigcommerce as bc

UTC = datetime.timezone.utc
PLUS2 = datetime.timezone(datetime.timedelta(hours=2))
MINUS_0530 = datetime.timezone(-datetime.timedelta(hours=5, minutes=30))


@pytest.fixture
def table(oracle):
    oracle.execute("DROP TABLE IF EXISTS targets")
    oracle.execute("CREATE TABLE targets (id INT NOT NULL PRIMARY KEY, ts DATETIME, d DATE, tso DATETIMEOFFSET, "
                   "txt TEXT, g GUID, t TIME, i INT, ti TINYINT, big BIGINT, dec DECIMAL TEXT(12,2), f DOUBLE, "
                   "b BOOLEAN, u UNIQUEIDENTIFIER)")
    oracle.commit()
    yield "targets"
    oracle.execute("DROP TABLE IF EXISTS targets")
    oracle.commit()


def utc_text(value):
    """The UTC time in the store's form of date-times (no trailing zeros of the fraction)."""
    utc = value.astimezone(UTC)
    text = utc.strftime("%Y-%m-%d %H:%M:%S")
    return text + (f".{utc.microsecond:06d}".rstrip("0") if utc.microsecond else "")


def stored(oracle, column, id=1):
    return oracle.execute(f"SELECT {column} FROM targets WHERE id = ?", [id]).fetchone()[0]


AWARE = [datetime.datetime(2024, 2, 3, 10, 15, 30, tzinfo=PLUS2),
         datetime.datetime(2024, 1, 1, 0, 30, 0, 125000, tzinfo=MINUS_0530),
         datetime.datetime(2023, 12, 31, 23, 59, 59, tzinfo=datetime.timezone(datetime.timedelta(hours=14))),
         datetime.datetime(2024, 6, 1, 12, 0, tzinfo=UTC)]

# the ways a statement names the column a value goes to
WRITES = [
    "INSERT INTO targets (id, ts) VALUES (?, ?)",
    "INSERT INTO targets (id, ts) VALUES (:id, :v)",
    "INSERT INTO targets VALUES (?, ?, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
    "INSERT INTO targets (\"ts\", id) VALUES (?2, ?1)",
]


@pytest.mark.parametrize("sql", WRITES, ids=[str(i) for i in range(len(WRITES))])
@pytest.mark.parametrize("value", AWARE, ids=[str(i) for i in range(len(AWARE))])
def test_aware_datetimes_are_stored_as_utc_in_plain_columns(conn, oracle, table, sql, value):
    conn.cursor().execute(sql, [1, value])
    assert datetime.datetime.fromisoformat(stored(oracle, "ts")) == value.astimezone(UTC).replace(tzinfo=None)


@pytest.mark.parametrize("value", AWARE, ids=[str(i) for i in range(len(AWARE))])
def test_each_column_kind_takes_an_aware_value_its_own_way(conn, oracle, table, value):
    cur = conn.cursor()
    cur.execute("INSERT INTO targets (id, ts, tso, txt, d) VALUES (?, ?, ?, ?, ?)", [1] + [value] * 4)
    cur.execute("UPDATE targets SET ts = :a, tso = :b WHERE id = :id", {"id": 1, "a": value, "b": value})
    utc = value.astimezone(UTC).replace(tzinfo=None)
    assert datetime.datetime.fromisoformat(stored(oracle, "ts")) == utc
    assert datetime.date.fromisoformat(stored(oracle, "d")[:10]) == utc.date()
    # an offset column keeps the offset, and so does a column of another kind (the value is not changed)
    for column in ("tso", "txt"):
        back = datetime.datetime.fromisoformat(stored(oracle, column))
        assert back == value and back.utcoffset() == value.utcoffset()
    cur.execute("SELECT ts, tso FROM targets")
    ts, tso = cur.fetchone()
    assert ts == utc and tso == value and tso.utcoffset() == value.utcoffset()


def test_executemany_and_order_by_follow_the_instant(conn, oracle, table):
    values = [AWARE[0], AWARE[1], AWARE[2], AWARE[3], datetime.datetime(2024, 2, 3, 9, 0, tzinfo=UTC)]
    conn.cursor().executemany("INSERT INTO targets (id, ts) VALUES (?, ?)", list(enumerate(values)))
    order = [row[0] for row in oracle.execute("SELECT id FROM targets ORDER BY ts")]
    assert order == sorted(range(len(values)), key=lambda k: values[k])


# conditions with aware values, run by sqlite3 with the UTC texts
CONDITIONS = [
    ("ts = ?", [AWARE[0]]),
    ("ts > ? AND ts <= ?", [AWARE[1], AWARE[0]]),
    ("? < ts", [AWARE[1]]),
    ("ts BETWEEN :lo AND :hi", {"lo": AWARE[2], "hi": AWARE[0]}),
    ("t.ts IN (?, ?)", [AWARE[0], AWARE[3]]),
    ("ts <> ? OR id = ?", [AWARE[0], 2]),
]


@pytest.mark.parametrize("condition,params", CONDITIONS, ids=[str(i) for i in range(len(CONDITIONS))])
def test_comparisons_with_plain_columns_use_the_utc_time(conn, oracle, table, condition, params):
    oracle.executemany("INSERT INTO targets (id, ts) VALUES (?, ?)",
                       [(k, utc_text(v)) for k, v in enumerate(AWARE)])
    oracle.commit()
    if isinstance(params, dict):
        expected_params = {k: utc_text(v) for k, v in params.items()}
    else:
        expected_params = [utc_text(v) if isinstance(v, datetime.datetime) else v for v in params]
    sql = f"SELECT id FROM targets t WHERE {condition} ORDER BY id"
    expected = oracle.execute(sql, expected_params).fetchall()
    assert expected  # the case finds rows
    cur = conn.cursor()
    cur.execute(sql, params)
    assert cur.fetchall() == expected
    cur.execute(f"DELETE FROM targets WHERE {condition.replace('t.ts', 'ts')}", params)
    assert cur.rowcount == len(expected)


def test_column_types_are_read_again_after_the_schema_changes(conn, oracle, table):
    cur = conn.cursor()
    insert = "INSERT INTO later (id, v) VALUES (?, ?)"
    cur.execute("CREATE TABLE later (id INT, v TEXT)")
    try:
        cur.execute(insert, [1, AWARE[0]])
        cur.execute("DROP TABLE later")
        cur.execute("CREATE TABLE later (id INT, v DATETIME)")
        cur.execute(insert, [2, AWARE[0]])
        rows = dict(oracle.execute("SELECT id, v FROM later"))
        assert rows == {2: utc_text(AWARE[0])}
        cur.execute("DROP TABLE later")
        cur.execute("CREATE TABLE later (id INT, v TEXT)")
        cur.execute(insert, [3, AWARE[0]])
        assert datetime.datetime.fromisoformat(oracle.execute("SELECT v FROM later").fetchone()[0]) == AWARE[0]
    finally:
        cur.execute("DROP TABLE IF EXISTS later")


# column, a value its type can't hold
REFUSED = [
    ("g", "zzz"),
    ("u", "zzz"),
    ("g", "0f8fad5b-d9cb-469f-a165-70867728950"),
    ("g", "0f8fad5b-d9cb-469f-a165-70867728950eff"),
    ("g", 5),
    ("g", 1.5),
    ("g", True),
    ("g", decimal.Decimal("1")),
    ("g", datetime.date(2024, 1, 1)),
    ("d", "not a date"),
    ("d", "2023-02-29"),
    ("d", "03/15/2024"),
    ("ts", "2024-01-01 25:00:00"),
    ("ts", "yesterday"),
    ("ts", ""),
    ("tso", "2024-01-01 10:00:00 +15:00"),
    ("t", "noon"),
    ("t", "24:00:00"),
]


@pytest.mark.parametrize("column,value", REFUSED, ids=[f"{c}-{i}" for i, (c, _) in enumerate(REFUSED)])
@pytest.mark.parametrize("form", ["insert", "update", "executemany"])
def test_values_the_column_cannot_hold_are_refused_naming_the_parameter(conn, oracle, table, column, value, form):
    cur = conn.cursor()
    cur.execute("INSERT INTO targets (id) VALUES (1)")
    with pytest.raises(bc.DataError) as raised:
        if form == "insert":
            cur.execute(f"INSERT INTO targets (id, {column}) VALUES (:id, :v)", {"id": 2, "v": value})
        elif form == "update":
            cur.execute(f"UPDATE targets SET {column} = :v WHERE id = :id", {"id": 1, "v": value})
        else:
            # the first row binds through the descriptors, the next ones go straight to the engine
            cur.executemany(f"INSERT INTO targets (id, {column}) VALUES (?, ?)", [(2, None), (3, value)])
    message = str(raised.value)
    assert ("`v`" in message or "parameter 2" in message or "`p2`" in message) and f'"{column}"' in message
    assert oracle.execute(f"SELECT count(*) FROM targets WHERE {column} IS NOT NULL").fetchone()[0] == 0
    # every row stays readable, and the cursor goes on
    cur.execute("SELECT * FROM targets")
    cur.fetchall()


# column, a value of another form that the column holds, the value read back
ACCEPTED = [
    ("g", "0F8FAD5B-D9CB-469F-A165-70867728950E", "0f8fad5b-d9cb-469f-a165-70867728950e"),
    ("g", "{0f8fad5b-d9cb-469f-a165-70867728950e}", "0f8fad5b-d9cb-469f-a165-70867728950e"),
    ("g", "0f8fad5bd9cb469fa16570867728950e", "0f8fad5b-d9cb-469f-a165-70867728950e"),
    ("d", "2024-02-29", datetime.date(2024, 2, 29)),
    ("ts", "2024-03-15T10:00:00", datetime.datetime(2024, 3, 15, 10, 0)),
    ("ts", "2024-03-15 10:00:00.125", datetime.datetime(2024, 3, 15, 10, 0, 0, 125000)),
    ("ts", "2024-03-15", datetime.datetime(2024, 3, 15)),
    ("tso", "2024-03-15 10:00:00+02:00", datetime.datetime(2024, 3, 15, 10, 0, tzinfo=PLUS2)),
    ("t", "10:30", datetime.time(10, 30)),
    ("t", "23:59:59.999", datetime.time(23, 59, 59, 999000)),
    ("i", "42", 42),
    ("ts", "2024-03-15T10:00:00Z", datetime.datetime(2024, 3, 15, 10, 0)),
    ("ts", " 2024-03-15 10:00:00 ", datetime.datetime(2024, 3, 15, 10, 0)),
    ("i", " -7 ", -7),
    ("i", 3.0, 3),
    ("i", decimal.Decimal("12.000"), 12),
    ("ti", 255, 255),
    ("i", 2**40, 2**40),
    ("big", -2**63, -2**63),
    ("dec", "1e3", 1000.0),
    ("f", "2.5", 2.5),
    ("b", "true", True),
    ("b", 0, False),
    ("txt", "zzz", "zzz"),
]


@pytest.mark.parametrize("column,value,expected", ACCEPTED, ids=[f"{c}-{i}" for i, (c, _, _) in enumerate(ACCEPTED)])
def test_values_the_column_holds_are_written(conn, table, column, value, expected):
    cur = conn.cursor()
    cur.executemany(f"INSERT INTO targets (id, {column}) VALUES (?, ?)", [(1, value), (2, value)])
    cur.execute(f"SELECT {column} FROM targets ORDER BY id")
    assert cur.fetchall() == [(expected,), (expected,)]


def test_comparisons_are_not_refused(conn, oracle, table):
    # only values written to a column are checked: a condition that can't hold finds nothing
    oracle.execute("INSERT INTO targets (id, g, i) VALUES (1, '0f8fad5b-d9cb-469f-a165-70867728950e', 4)")
    oracle.commit()
    cur = conn.cursor()
    cur.execute("SELECT id FROM targets WHERE g = ? OR i = ?", ["zzz", 4.5])
    assert cur.fetchall() == []


@pytest.fixture
def texts(oracle):
    oracle.execute("DROP TABLE IF EXISTS texts")
    oracle.execute("CREATE TABLE texts (id INT NOT NULL PRIMARY KEY, dec DECIMAL TEXT(24,4), m MONEY TEXT, "
                   "f DOUBLE, ts DATETIME, dt DATE, tm TIME, tso DATETIMEOFFSET)")
    oracle.commit()
    yield "texts"
    oracle.execute("DROP TABLE IF EXISTS texts")
    oracle.commit()


def datetime_text(value):
    """The documented text of a date-time: seconds, then milliseconds where there are any."""
    text = value.strftime("%Y-%m-%d %H:%M:%S")
    return text + (f".{value.microsecond // 1000:03d}" if value.microsecond // 1000 else "")


# column, value sqlite3 stores, the text a `str` cast gives (None: Python's str of what sqlite3 reads)
STR_CASTS = [
    ("dec", "1234567890123456.7891", "1234567890123456.7891"),
    ("dec", "5.00", "5.00"),
    ("dec", "-0.0001", "-0.0001"),
    ("m", "17.5000", "17.5000"),
    ("f", 0.1, None),
    ("f", 1e16, None),
    ("f", 1e15, None),
    ("f", 1.0 / 3, None),
    ("f", -1.5e-7, None),
    ("f", 123456789012345678.0, None),
    ("f", 2.0, None),
    ("ts", "2024-01-02 09:30:00.125", "2024-01-02 09:30:00.125"),
    ("ts", "2024-01-02 00:00:00", "2024-01-02 00:00:00"),
    ("ts", "2024-12-31 23:59:59.999", "2024-12-31 23:59:59.999"),
    ("dt", "2024-03-15", "2024-03-15"),
    ("tm", "10:11:12.345", "10:11:12.345"),
    ("tm", "08:00:00", "08:00:00"),
    ("tso", "2024-02-03 10:15:30.250+02:00", "2024-02-03 10:15:30.250 +02:00"),
    ("tso", "2024-02-03 10:15:30-05:30", "2024-02-03 10:15:30 -05:30"),
]


@pytest.mark.parametrize("column,value,expected", STR_CASTS, ids=[f"{c}-{i}" for i, (c, _, _) in enumerate(STR_CASTS)])
@pytest.mark.parametrize("scope", ["connection", "cursor"])
def test_str_casts_keep_every_digit_and_the_milliseconds(connect_string, oracle, texts, column, value, expected,
                                                         scope):
    oracle.execute(f"INSERT INTO texts (id, {column}) VALUES (1, ?)", [value])
    oracle.commit()
    if expected is None:
        expected = str(oracle.execute(f"SELECT {column} FROM texts").fetchone()[0])
    conn = bc.connect(connect_string)
    try:
        cur = conn.cursor()
        (conn if scope == "connection" else cur).addtypecast(column, str)
        cur.execute(f"SELECT {column}, id FROM texts")
        assert cur.fetchone() == (expected, 1)
        # a date-time's text reads back as the value the column gives without the cast
        if column in ("ts", "tso"):
            cur.cleartypecast()
            conn.cleartypecast()
            cur.execute(f"SELECT {column} FROM texts")
            plain = cur.fetchone()[0]
            assert expected.startswith(datetime_text(plain))
    finally:
        conn.close()


def test_str_cast_of_floats_is_pythons_str_across_magnitudes(conn, oracle, texts):
    rng = random.Random(5)
    values = [0.0, -0.0, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 1e-5, 1e-4, 0.5, 9.5,
              1e15, 1e16, 123456789.125, 2.0**53, -2.0**63]
    values += [rng.uniform(-1, 1) * 10.0 ** rng.randint(-30, 30) for _ in range(300)]
    oracle.executemany("INSERT INTO texts (id, f) VALUES (?, ?)", list(enumerate(values)))
    oracle.commit()
    expected = [(str(v),) for (v,) in oracle.execute("SELECT f FROM texts ORDER BY id")]
    cur = conn.cursor()
    cur.addtypecast("f", str)
    cur.execute("SELECT f FROM texts ORDER BY id")
    assert cur.fetchall() == expected
