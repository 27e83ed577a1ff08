"""Values the store holds come back as they are, and values written go in as the column means them:
text and binary beyond a declared size, aware date-times in plain date-time columns. Python's sqlite3
reading the same file is the oracle."""
import datetime

import pytest

import bigcommerce as bc

SIZED = ("id INT NOT NULL PRIMARY KEY, v5 VARCHAR(5), v64 VARCHAR(64), n8 NVARCHAR(8), nc4 NCHAR(4), "
         "c3 CHAR(3), vb4 VARBINARY(4), vb40 VARBINARY(40)")


@pytest.fixture
def sized(oracle):
    oracle.execute("DROP TABLE IF EXISTS sized")
    oracle.execute(f"CREATE TABLE sized ({SIZED})")
    oracle.commit()
    yield "sized"
    oracle.execute("DROP TABLE IF EXISTS sized")
    oracle.commit()


# column, a value longer than the column's declared size
LONGER = [
    ("v5", "abcdefghij"),
    ("v5", "\u00e9\u65e5" * 20),
    ("v64", "SKU-" + "x" * 96),
    ("v64", "\U0001F600" * 70),
    ("n8", "n" * 4000),
    ("nc4", "fixed-but-longer"),
    ("c3", "abcdef"),
    ("vb4", bytes(range(10))),
    ("vb40", bytes(range(256)) * 3),
]


@pytest.mark.parametrize("writer", ["sqlite3", "module"])
@pytest.mark.parametrize("column,value", LONGER, ids=[f"{c}-{i}" for i, (c, _) in enumerate(LONGER)])
def test_values_longer_than_the_declared_size_read_back_whole(conn, oracle, sized, writer, column, value):
    if writer == "sqlite3":
        oracle.execute(f"INSERT INTO sized (id, {column}) VALUES (1, ?)", [value])
        oracle.commit()
    else:
        conn.cursor().execute(f"INSERT INTO sized (id, {column}) VALUES (1, ?)", [value])
    assert oracle.execute(f"SELECT {column} FROM sized").fetchone()[0] == value
    cur = conn.cursor()
    cur.execute(f"SELECT {column} FROM sized")
    got = cur.fetchone()[0]
    assert (bytes(got) if isinstance(value, bytes) else got) == value
    # what was read finds its row again, and a read-modify-write keeps it
    cur.execute(f"SELECT count(*) FROM sized WHERE {column} = ?", [got])
    assert cur.fetchone()[0] == 1
    cur.execute(f"UPDATE sized SET {column} = ? WHERE id = 1", [got])
    assert oracle.execute(f"SELECT {column} FROM sized").fetchone()[0] == value


def test_many_rows_of_longer_values_in_every_fetch(conn, oracle, sized):
    rows = [(r, "v" * (r % 50), "w" * (r * 3), "n" * (r % 30), None if r % 4 == 0 else "c" * (r % 9),
             "x" * (r % 7), bytes([r]) * (r % 11), bytes([255 - r]) * (r * 2)) for r in range(120)]
    oracle.executemany("INSERT INTO sized VALUES (?, ?, ?, ?, ?, ?, ?, ?)", rows)
    oracle.commit()
    expected = oracle.execute("SELECT * FROM sized ORDER BY id").fetchall()
    cur = conn.cursor()
    cur.execute("SELECT * FROM sized ORDER BY id")
    first = cur.fetchmany(7)
    got = first + cur.fetchall()
    got = [tuple(bytes(v) if isinstance(v, (bytearray, memoryview, bc.binary)) else v for v in row) for row in got]
    assert got == expected


@pytest.fixture
def typed(oracle):
    oracle.execute("DROP TABLE IF EXISTS typed")
    oracle.execute("CREATE TABLE typed (id INT NOT NULL PRIMARY KEY, i INT, big BIGINT, g GUID, d DATE, "
                   "dec DECIMAL(10,2))")
    oracle.commit()
    yield "typed"
    oracle.execute("DROP TABLE IF EXISTS typed")
    oracle.commit()


# column, a value another program stored, the value read back (an exception class: refused)
STORED = [
    ("i", 1.5, bc.DataError),
    ("i", 2.5, bc.DataError),
    ("big", -7.25, bc.DataError),
    ("i", 3.0, 3),
    ("big", 2**40 * 1.0, 2**40),
    ("g", "zzz", bc.DataError),
    ("d", "not a date", bc.DataError),
]


@pytest.mark.parametrize("column,stored,expected", STORED, ids=[f"{c}-{i}" for i, (c, _, _) in enumerate(STORED)])
def test_stored_values_come_back_as_stored_or_refused_naming_the_column(conn, oracle, typed, column, stored,
                                                                        expected):
    oracle.execute(f"INSERT INTO typed (id, {column}) VALUES (1, ?)", [stored])
    oracle.commit()
    cur = conn.cursor()
    if isinstance(expected, type):
        with pytest.raises(expected) as raised:
            cur.execute(f"SELECT id, {column} FROM typed")
            cur.fetchall()
        assert f'"{column}"' in str(raised.value)
        # the connection goes on
        cur.execute("SELECT count(*) FROM typed")
        assert cur.fetchone()[0] == 1
    else:
        cur.execute(f"SELECT {column} FROM typed")
        got = cur.fetchone()[0]
        assert got == expected and type(got) is type(expected)


@pytest.fixture
def times(oracle):
    oracle.execute("DROP TABLE IF EXISTS times")
    oracle.execute("CREATE TABLE times (id INT NOT NULL PRIMARY KEY, t TIME, ts DATETIME)")
    oracle.commit()
    yield "times"
    oracle.execute("DROP TABLE IF EXISTS times")
    oracle.commit()


# column, text another tool stored, the value read back: finer than a millisecond is cut to it
FINE_TIMES = [
    ("t", "23:59:59.9999", datetime.time(23, 59, 59, 999000)),
    ("t", "23:59:59.9999999", datetime.time(23, 59, 59, 999000)),
    ("t", "12:00:00.0005", datetime.time(12, 0, 0)),
    ("t", "00:00:00.0009", datetime.time(0, 0, 0)),
    ("ts", "2024-12-31 23:59:59.9999", datetime.datetime(2024, 12, 31, 23, 59, 59, 999000)),
    ("ts", "2024-02-28 23:59:59.9996", datetime.datetime(2024, 2, 28, 23, 59, 59, 999000)),
]


@pytest.mark.parametrize("column,stored,expected", FINE_TIMES, ids=[str(i) for i in range(len(FINE_TIMES))])
def test_times_finer_than_a_millisecond_are_cut_on_reading(conn, oracle, times, column, stored, expected):
    oracle.execute(f"INSERT INTO times (id, {column}) VALUES (1, ?)", [stored])
    oracle.commit()
    cur = conn.cursor()
    cur.execute(f"SELECT {column} FROM times")
    assert cur.fetchone()[0] == expected


@pytest.mark.parametrize("value", [datetime.time(23, 59, 59, 999999), datetime.time(12, 0, 0, 500),
                                   datetime.datetime(2024, 12, 31, 23, 59, 59, 999900)])
def test_times_are_cut_the_same_way_in_both_directions(conn, oracle, times, value):
    column = "t" if isinstance(value, datetime.time) else "ts"
    cur = conn.cursor()
    cur.execute(f"INSERT INTO times (id, {column}) VALUES (1, ?)", [value])
    cur.execute(f"SELECT {column} FROM times")
    written = cur.fetchone()[0]
    assert written == value.replace(microsecond=value.microsecond // 1000 * 1000)
    # a value stored by another tool with the same microseconds reads back the same
    text = value.isoformat(sep=" ") if column == "ts" else value.isoformat()
    oracle.execute(f"UPDATE times SET {column} = ?", [text])
    oracle.commit()
    cur.execute(f"SELECT {column} FROM times")
    assert cur.fetchone()[0] == written


@pytest.fixture
def blobs(oracle):
    oracle.execute("DROP TABLE IF EXISTS blobs")
    oracle.execute("CREATE TABLE blobs (id INT NOT NULL PRIMARY KEY, b BLOB, n INT)")
    oracle.executemany("INSERT INTO blobs VALUES (?, ?, ?)",
                       [(1, None, None), (2, b"\xff\x00\xfe", 5), (3, None, 7), (4, bytes(range(256)), None)])
    oracle.commit()
    yield "blobs"
    oracle.execute("DROP TABLE IF EXISTS blobs")
    oracle.commit()


# expression columns, typed by the values of the run with its parameters bound (sqlite3 runs the same)
EXPRESSIONS = [
    ("SELECT :a + :b", {"a": 1, "b": 2}),
    ("SELECT :a + :b", {"a": 1.5, "b": 2}),
    ("SELECT ? || ?", ["x", "y"]),
    ("SELECT max(id) FROM products WHERE id < ?", [5]),
    ("SELECT sum(n) FROM blobs WHERE id > ?", [0]),
    ("SELECT coalesce(b, :d) FROM blobs ORDER BY id", {"d": b"\x80\x81\xff"}),
    ("SELECT b FROM (SELECT id, b FROM blobs) ORDER BY id", {}),
    ("SELECT CASE WHEN id > 1 THEN id * 2 END FROM blobs ORDER BY id", {}),
    ("SELECT CASE WHEN id > 2 THEN n * 1.5 END FROM blobs ORDER BY id", {}),
    ("SELECT CASE WHEN id = 4 THEN b END, id FROM blobs ORDER BY id", {}),
    ("SELECT ?", [b"\x00\xff"]),
]


@pytest.mark.parametrize("sql,params", EXPRESSIONS, ids=[str(i) for i in range(len(EXPRESSIONS))])
def test_expression_columns_keep_the_class_of_their_values(conn, oracle, blobs, sql, params):
    expected = oracle.execute(sql, params).fetchall()
    cur = conn.cursor()
    cur.execute(sql, params)
    got = [tuple(bytes(v) if isinstance(v, bc.binary) else v for v in row) for row in cur.fetchall()]
    assert got == expected
    assert [[type(v) for v in row] for row in got] == [[type(v) for v in row] for row in expected]
