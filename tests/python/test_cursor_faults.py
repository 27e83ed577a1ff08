"""Statements and values next to Python's sqlite3 on the same store file: text lengths, date-times with
an offset, statements classified by what the engine answers, parameter matching, error codes, cursors
and connections used the wrong way, and threads."""
import datetime
import sqlite3
import threading
import time

import pytest

import bigcommerce as bc


@pytest.fixture
def table(conn, oracle):
    """A scratch table of declared lengths and types, created and dropped by sqlite3."""
    oracle.execute("DROP TABLE IF EXISTS faults")
    oracle.execute("CREATE TABLE faults (id INT NOT NULL PRIMARY KEY, v10 VARCHAR(10), v40 VARCHAR(40), "
                   "n100 NVARCHAR(100), c5 CHAR(5), m TEXT, i INT, big BIGINT, f FLOAT, r REAL, "
                   "ts DATETIME, tso DATETIMEOFFSET, by BLOB)")
    oracle.commit()
    yield "faults"
    oracle.execute("DROP TABLE IF EXISTS faults")
    oracle.commit()


CJK = "\u65e5\u672c\u8a9e\u6587\u5b57"  # five characters of three UTF-8 bytes each

# column, stored text, text read back: a declared length counts characters, not UTF-8 bytes, and
# never cuts what the store holds.
TEXT_LENGTHS = [
    ("n100", CJK * 8, CJK * 8),
    ("n100", "\U0001F600" * 30, "\U0001F600" * 30),
    ("v40", "\u00e9" * 40, "\u00e9" * 40),
    ("v10", CJK * 2, CJK * 2),
    ("v10", "\u00e9" * 10, "\u00e9" * 10),
    ("c5", CJK, CJK),
    # a value longer than the declared length reads back whole
    ("v10", "x" * 12, "x" * 12),
    ("v10", CJK * 3, CJK * 3),
]


@pytest.mark.parametrize("column,stored,expected", TEXT_LENGTHS,
                         ids=[f"{c}-{i}" for i, (c, _, _) in enumerate(TEXT_LENGTHS)])
def test_declared_length_counts_characters(conn, oracle, table, column, stored, expected):
    oracle.execute(f"INSERT INTO faults (id, {column}) VALUES (1, ?)", (stored,))
    oracle.commit()
    cur = conn.cursor()
    cur.execute(f"SELECT {column} FROM faults")
    assert cur.fetchone()[0] == expected


def test_text_written_through_the_module_reads_back_whole(conn, oracle):
    name = CJK * 8
    cur = conn.cursor()
    conn.autocommit = False
    try:
        cur.execute("UPDATE customers SET first_name = :n WHERE id = 1", [name])
        cur.execute("SELECT first_name FROM customers WHERE id = 1")
        assert cur.fetchone()[0] == name
    finally:
        conn.rollback()


ASTRAL = "\U0001F600"
# Stored text of every shape a fetch meets: empty, a zero inside, a pair at the declared length,
# three-byte text over the length (all read whole), text longer than any reused buffer, and byte sequences that are not UTF-8 (each
# malformed sequence reads as one U+FFFD, as sqlite3's decoder with "replace" gives it).
STORED_TEXTS = ["", "abc", "a\x00b", "abcdefghi" + ASTRAL, "abcdefgh" + ASTRAL, CJK * 3, "\u00e9" * 12,
                ASTRAL * 6, "x" * 400, CJK * 100 + ASTRAL, None]
STORED_BYTES = [b"A\xffB", b"A\xc0\xafB", b"\xed\xa0\x80", b"\xf4\x90\x80\x80", b"\xe2\x82", b"12"]
TEXT_COLUMNS = {"v10": 10, "v40": 40, "n100": 100, "c5": 5, "m": None}


def test_text_of_every_shape_reads_as_sqlite3_stores_it(conn, oracle, table):
    # Each column of a row holds another shape, so a text read from the wrong place shows.
    rows = [(i, *[STORED_TEXTS[(i + k) % len(STORED_TEXTS)] for k in range(len(TEXT_COLUMNS))])
            for i in range(len(STORED_TEXTS))]
    marks = ", ".join("?" * (len(TEXT_COLUMNS) + 1))
    oracle.executemany(f"INSERT INTO faults (id, {', '.join(TEXT_COLUMNS)}) VALUES ({marks})", rows)
    for i, raw in enumerate(STORED_BYTES, start=100):
        oracle.execute(f"INSERT INTO faults (id, {', '.join(TEXT_COLUMNS)}) VALUES "
                       f"(?, {', '.join(['CAST(? AS TEXT)'] * len(TEXT_COLUMNS))})", (i, *[raw] * len(TEXT_COLUMNS)))
    oracle.commit()
    oracle.text_factory = bytes
    stored = oracle.execute(f"SELECT id, {', '.join(TEXT_COLUMNS)} FROM faults ORDER BY id").fetchall()
    assert len(stored) == len(STORED_TEXTS) + len(STORED_BYTES)
    expected = [(r[0], *[None if v is None else v.decode("utf-8", "replace") for v in r[1:]]) for r in stored]
    cur = conn.cursor()
    cur.execute(f"SELECT id, {', '.join(TEXT_COLUMNS)} FROM faults ORDER BY id")
    assert cur.fetchall() == expected
    # One row at a time gives the same rows.
    cur.execute(f"SELECT id, {', '.join(TEXT_COLUMNS)} FROM faults ORDER BY id")
    assert [cur.fetchone() for _ in expected] == expected and cur.fetchone() is None


def test_rows_whose_texts_outgrow_any_buffer_read_whole(conn, oracle):
    """Rows of long texts next to short ones and nulls (some rows hold more text than the fetch reads
    with a row at once), across several fetch blocks, come back as sqlite3 reads them."""
    oracle.execute("DROP TABLE IF EXISTS longrows")
    texts = [f"{'n' if k % 2 else ''}VARCHAR(4000)" for k in range(16)]
    oracle.execute(f"CREATE TABLE longrows (id INT NOT NULL PRIMARY KEY, "
                   f"{', '.join(f'a{k} {t}' for k, t in enumerate(texts))}, c VARCHAR(10), n BIGINT, t DATETIME)")
    shapes = [CJK * 800, "b" * 4000, "x", None, "\u00e9" * 4000, ASTRAL * 2000, CJK * 3]
    rows = [(i, *[shapes[(i + k) % len(shapes)] for k in range(17)], i * 10**10, f"2024-01-02 03:04:{i % 60:02d}")
            for i in range(60)]
    oracle.executemany(f"INSERT INTO longrows VALUES ({', '.join('?' * 20)})", rows)
    oracle.commit()
    try:
        cur = conn.cursor()
        cur.execute("SELECT * FROM longrows ORDER BY id")
        got = cur.fetchall()
        expected = [(r[0], *r[1:17], r[17], r[18],
                     datetime.datetime.fromisoformat(r[19]))
                    for r in oracle.execute("SELECT * FROM longrows ORDER BY id")]
        assert len(got) == 60
        assert got == expected
    finally:
        oracle.execute("DROP TABLE longrows")
        oracle.commit()


UTC = datetime.timezone.utc
PLUS2 = datetime.timezone(datetime.timedelta(hours=2))
MINUS_0530 = datetime.timezone(-datetime.timedelta(hours=5, minutes=30))

# an aware value bound to an offset column keeps its offset; to a plain date-time column it is stored
# as its UTC time (the store's date-times without offset are UTC).
AWARE = [
    ("tso", datetime.datetime(2024, 2, 3, 10, 15, 30, tzinfo=PLUS2),
     datetime.datetime(2024, 2, 3, 10, 15, 30, tzinfo=PLUS2)),
    ("tso", datetime.datetime(2021, 12, 31, 23, 0, 0, 125000, tzinfo=MINUS_0530),
     datetime.datetime(2021, 12, 31, 23, 0, 0, 125000, tzinfo=MINUS_0530)),
    ("ts", datetime.datetime(2024, 2, 3, 10, 15, 30, tzinfo=PLUS2), datetime.datetime(2024, 2, 3, 8, 15, 30)),
    ("ts", datetime.datetime(2024, 1, 1, 0, 30, tzinfo=MINUS_0530), datetime.datetime(2024, 1, 1, 6, 0)),
    ("ts", datetime.datetime(2024, 1, 1, 12, 0, tzinfo=UTC), datetime.datetime(2024, 1, 1, 12, 0)),
]


@pytest.mark.parametrize("column,value,expected", AWARE, ids=[f"{c}-{i}" for i, (c, _, _) in enumerate(AWARE)])
def test_aware_datetimes_keep_their_instant(conn, table, column, value, expected):
    cur = conn.cursor()
    cur.execute(f"INSERT INTO faults (id, {column}) VALUES (1, :v)", [value])
    cur.execute(f"SELECT {column} FROM faults")
    got = cur.fetchone()[0]
    assert got == expected and got.utcoffset() == expected.utcoffset()


def test_offset_value_read_and_written_back_stays(conn, oracle, table):
    cur = conn.cursor()
    cur.execute("SELECT date_modified FROM products WHERE id = 1")
    value = cur.fetchone()[0]
    assert value.utcoffset() == datetime.timedelta(minutes=120)
    cur.execute("INSERT INTO faults (id, tso) VALUES (1, :v)", [value])
    cur.execute("SELECT tso FROM faults")
    back = cur.fetchone()[0]
    assert back == value and back.utcoffset() == value.utcoffset()
    assert oracle.execute("SELECT tso FROM faults").fetchone()[0].startswith("2024-02-03 10:15:30")


def insert_rows(oracle, n):
    oracle.executemany("INSERT INTO faults (id, i) VALUES (?, ?)", [(k, k * 10) for k in range(1, n + 1)])
    oracle.commit()


def count(oracle):
    return oracle.execute("SELECT COUNT(*) FROM faults").fetchone()[0]


# statement, rows it gives, rows left of three
CLASSIFIED = [
    ("WITH gone AS (SELECT id FROM faults WHERE id < 3) DELETE FROM faults WHERE id IN (SELECT id FROM gone)",
     None, 1),
    ("WITH n(v) AS (VALUES (7)) INSERT INTO faults (id, i) SELECT v, v FROM n", None, 4),
    ("INSERT INTO faults (id, i) VALUES (9, 90) RETURNING id, i", [(9, 90)], 4),
    ("UPDATE faults SET i = i + 1 WHERE id = 2 RETURNING id, i", [(2, 21)], 3),
    ("DELETE FROM faults WHERE id >= 2 RETURNING id", [(2,), (3,)], 1),
]


@pytest.mark.parametrize("sql,rows,left", CLASSIFIED, ids=[f"stmt-{i}" for i in range(len(CLASSIFIED))])
@pytest.mark.parametrize("end", ["commit", "rollback"])
def test_statements_classified_by_the_engine_run_in_the_transaction(conn, oracle, table, sql, rows, left, end):
    insert_rows(oracle, 3)
    conn.autocommit = False
    cur = conn.cursor()
    cur.execute(sql)
    if rows is None:
        assert cur.description is None
        assert cur.rowcount == abs(3 - left)
    else:
        assert sorted(cur.fetchall()) == rows
    # nothing is committed before the transaction ends, and ending it works while the cursor is open
    assert count(oracle) == 3
    getattr(conn, end)()
    assert count(oracle) == (left if end == "commit" else 3)


def test_returning_in_autocommit_commits_its_rows(conn, oracle, table):
    cur = conn.cursor()
    cur.execute("INSERT INTO faults (id, i) VALUES (5, 50), (6, 60) RETURNING id")
    assert sorted(cur.fetchall()) == [(5,), (6,)]
    assert count(oracle) == 2


def test_input_size_binds_other_values_whole(conn, oracle, table):
    cur = conn.cursor()
    cur.setinputsizes(10, None)
    cur.execute("INSERT INTO faults (big, id) VALUES (:v, :id)", [123456789012345, 1])
    cur.setinputsizes(3, None)
    cur.execute("INSERT INTO faults (m, id) VALUES (:v, :id)", [2.5, 2])
    assert oracle.execute("SELECT big FROM faults WHERE id = 1").fetchone()[0] == 123456789012345
    assert oracle.execute("SELECT m FROM faults WHERE id = 2").fetchone()[0] == "2.5"


# parameters given by a dictionary: each parameter exactly once
BAD_DICTS = [
    ({"id": 1, "ID": 2}, "given more than once"),
    ({"Id": 1, "iD": 2}, "given more than once"),
]


@pytest.mark.parametrize("values,message", BAD_DICTS)
def test_dictionary_naming_one_parameter_twice_is_refused(conn, oracle, table, values, message):
    cur = conn.cursor()
    with pytest.raises(bc.ProgrammingError, match=message):
        cur.execute("INSERT INTO faults (id, i) VALUES (:id, :i)", values)
    assert count(oracle) == 0


def test_dictionary_keys_in_other_case_still_bind(conn, oracle, table):
    cur = conn.cursor()
    cur.execute("INSERT INTO faults (id, i) VALUES (:id, :i)", {"ID": 4, "I": 40})
    assert oracle.execute("SELECT id, i FROM faults").fetchall() == [(4, 40)]


def test_cast_to_text_keeps_the_whole_value(conn, oracle, table):
    long_text = "abc\u00e9" * 2000
    oracle.execute("INSERT INTO faults (id, m, n100) VALUES (1, ?, ?)", (long_text, "n" * 90))
    oracle.commit()
    cur = conn.cursor()
    cur.addtypecast("m", str)
    cur.addtypecast("n100", str)
    cur.execute("SELECT m, n100 FROM faults")
    assert cur.fetchone() == (long_text, "n" * 90)


def test_float_is_double_and_real_is_single(conn, oracle, table):
    cur = conn.cursor()
    cur.execute("INSERT INTO faults (id, f, r) VALUES (1, :f, :r)", [0.1, 0.1])
    cur.execute("SELECT f, r FROM faults")
    f, r = cur.fetchone()
    assert f == oracle.execute("SELECT f FROM faults").fetchone()[0] == 0.1
    assert r != 0.1 and abs(r - 0.1) < 1e-7


INT_EDGES = [2**31 - 1, -2**31]


@pytest.mark.parametrize("value", INT_EDGES)
def test_int_column_reads_back_its_range(conn, table, value):
    cur = conn.cursor()
    cur.execute("INSERT INTO faults (id, i) VALUES (1, :v)", [value])
    cur.execute("SELECT i FROM faults")
    assert cur.fetchone() == (value,)


@pytest.mark.parametrize("value", [2**31, -2**31 - 1, 2**40])
def test_int_column_value_beyond_32_bits_reads_back_whole(conn, oracle, table, value):
    cur = conn.cursor()
    cur.execute("INSERT INTO faults (id, i) VALUES (1, :v)", [value])
    cur.execute("SELECT id, i FROM faults")
    assert cur.fetchall() == [(1, value)]
    assert oracle.execute("SELECT i FROM faults").fetchone()[0] == value


def uninitialised_cursors(conn, connect_string):
    made = type(conn.cursor())
    yield made.__new__(made)
    closed = bc.connect(connect_string)
    closed.close()
    cur = made.__new__(made)
    with pytest.raises(bc.InterfaceError):
        cur.__init__(closed)
    yield cur


@pytest.mark.parametrize("call", [
    lambda c: c.execute("SELECT 1"),
    lambda c: c.executemany("SELECT 1", []),
    lambda c: c.fetchone(),
    lambda c: c.fetchall(),
    lambda c: c.scroll(0),
    lambda c: c.setinputsizes(1),
    lambda c: c.close(),
    lambda c: c.addtypecast("x", str),
])
def test_cursor_without_init_refuses_every_call(conn, connect_string, call):
    for cur in uninitialised_cursors(conn, connect_string):
        with pytest.raises(bc.InterfaceError, match="not initialized"):
            call(cur)
        assert cur.rowcount == -1 and cur.description is None


def test_connection_init_again_is_refused(conn, connect_string):
    cur = conn.cursor()
    cur.execute("SELECT name FROM brands WHERE id = 1")
    with pytest.raises(bc.InterfaceError, match="already open"):
        conn.__init__(connect_string)
    assert cur.fetchone() == ("Acme",)
    cur.execute("SELECT COUNT(*) FROM brands")
    assert cur.fetchone() == (8,)


def sqlite_error_code(oracle, sql, params=()):
    with pytest.raises(sqlite3.Error) as caught:
        oracle.execute(sql, params)
    return caught.value.sqlite_errorcode


ERRORS = [
    ("INSERT INTO faults (id) VALUES (1)", bc.OperationalError),  # primary key taken
    ("INSERT INTO faults (id) VALUES (NULL)", bc.OperationalError),  # NOT NULL
    ("SELEC 1", bc.OperationalError),  # syntax
    ("SELECT nope FROM faults", bc.OperationalError),  # no such column
]


@pytest.mark.parametrize("sql,cls", ERRORS, ids=["unique", "notnull", "syntax", "column"])
def test_error_code_is_the_stores_extended_code(conn, oracle, table, sql, cls):
    insert_rows(oracle, 1)
    expected = sqlite_error_code(oracle, sql)
    cur = conn.cursor()
    with pytest.raises(cls) as caught:
        cur.execute(sql)
    assert int(caught.value.error_code) == expected != 0


def test_failed_execute_leaves_no_result(conn):
    cur = conn.cursor()
    cur.execute("SELECT id FROM brands")
    assert cur.rowcount == 8
    with pytest.raises(bc.OperationalError):
        cur.execute("SELECT nope FROM brands")
    assert cur.rowcount == -1 and cur.description is None
    with pytest.raises(bc.ProgrammingError):
        cur.fetchone()
    # the same text runs again once the cursor has recovered
    cur.execute("SELECT id FROM brands WHERE id = 2")
    assert cur.fetchall() == [(2,)]


def test_failed_execute_of_a_bound_statement_leaves_no_result(conn, table):
    cur = conn.cursor()
    cur.execute("SELECT id FROM brands")
    with pytest.raises(bc.DataError):
        cur.execute("SELECT :v", [2**70])
    assert cur.rowcount == -1
    with pytest.raises(bc.ProgrammingError):
        cur.fetchall()


NUMBERED = [
    ("SELECT ?1 || '-' || ?2", (1, "a"), ("1-a",)),
    ("SELECT ?2 || '-' || ?1", (1, "a"), ("a-1",)),
    ("SELECT ?1 || ?1", ("x",), ("xx",)),
    ("SELECT ? || '-' || ?", (3, 4), ("3-4",)),
    ("SELECT name FROM brands WHERE id = ?2 AND name <> ?1", ("none", 2), ("Northwind",)),
]


@pytest.mark.parametrize("sql,values,expected", NUMBERED)
def test_numbered_markers(conn, oracle, sql, values, expected):
    cur = conn.cursor()
    cur.execute(sql, values)
    assert cur.fetchone() == expected == oracle.execute(sql, values).fetchone()


@pytest.mark.parametrize("value", [bytearray(b"\x00\x01\xff"), memoryview(b"\x00\x01\xff"),
                                   memoryview(bytearray(b"\x00\x01\xff"))])
def test_buffer_parameters_bind_as_bytes(conn, oracle, table, value):
    cur = conn.cursor()
    cur.execute("INSERT INTO faults (id, by) VALUES (1, :v)", [value])
    assert oracle.execute("SELECT by FROM faults").fetchone()[0] == b"\x00\x01\xff"


@pytest.mark.parametrize("value", [2**63, 2**64 - 1, 2**64, -2**63 - 1, 2**100])
def test_integers_beyond_64_bits_are_one_error(conn, oracle, table, value):
    cur = conn.cursor()
    with pytest.raises(bc.DataError, match="out of range"):
        cur.execute("INSERT INTO faults (id, big) VALUES (1, :v)", [value])
    with pytest.raises(OverflowError):
        oracle.execute("INSERT INTO faults (id, big) VALUES (1, ?)", (value,))
    assert count(oracle) == 0


def test_executemany_with_rows_gives_the_first_parameter_rows(conn):
    cur = conn.cursor()
    cur.executemany("SELECT name FROM brands WHERE id = :id", [[1], [2]])
    assert cur.fetchall() == [("Acme",)]


# ---- threads ----

def test_two_connections_in_two_threads_write_without_stalling(connect_string, oracle, table):
    """Thread A holds the store's write lock across a sleep; thread B's write waits for it. With the
    interpreter lock held across B's wait, A could never commit."""
    errors = []
    a_has_lock = threading.Event()

    def writer_a():
        try:
            c = bc.connect(connect_string)
            c.autocommit = False
            cur = c.cursor()
            cur.execute("INSERT INTO faults (id, i) VALUES (1, 1)")
            a_has_lock.set()
            time.sleep(0.5)
            c.commit()
            c.close()
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)
            a_has_lock.set()

    def writer_b():
        try:
            c = bc.connect(connect_string)
            a_has_lock.wait(10)
            cur = c.cursor()
            cur.execute("INSERT INTO faults (id, i) VALUES (2, 2)")
            c.close()
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    started = time.monotonic()
    threads = [threading.Thread(target=writer_a), threading.Thread(target=writer_b)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    elapsed = time.monotonic() - started
    assert not errors
    assert elapsed < 20
    assert oracle.execute("SELECT id, i FROM faults ORDER BY id").fetchall() == [(1, 1), (2, 2)]


def test_one_connection_shared_by_threads_serialises(conn, oracle, table):
    errors = []
    shared = conn.cursor()

    def work(k):
        try:
            own = conn.cursor()
            for n in range(40):
                key = k * 1000 + n
                own.execute("INSERT INTO faults (id, i) VALUES (:id, :i)", [key, n])
                own.execute("SELECT i FROM faults WHERE id = :id", [key])
                assert own.fetchall() == [(n,)]
                shared.execute("SELECT COUNT(*) FROM faults")
                shared.fetchall()
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    assert not errors
    assert count(oracle) == 160


def test_closing_a_connection_while_another_thread_uses_it(connect_string):
    c = bc.connect(connect_string)
    errors = []
    stop = threading.Event()

    def reader():
        cur = c.cursor()
        while not stop.is_set():
            try:
                cur.execute("SELECT * FROM order_products")
                cur.fetchall()
            except bc.InterfaceError:
                return
            except Exception as e:  # noqa: BLE001 - reported below
                errors.append(e)
                return

    t = threading.Thread(target=reader)
    t.start()
    time.sleep(0.3)
    c.close()
    stop.set()
    t.join(60)
    assert not errors


# Values whose kind changes from row to row in each column, so that a repeated execution must change
# the engine type of a parameter it has bound before (a bool followed by an int, a text by a float).
PLAIN_VALUES = [7, -2**63, 2**63 - 1, 2.5, -0.0, "12", "t\u00e9xt", CJK, "\U0001F600", "", True, False, None]


def test_executemany_of_plain_values_stores_what_sqlite3_stores(conn, oracle, table):
    columns = ["v40", "m", "i", "big", "f", "r"]
    n = len(PLAIN_VALUES)
    rows = [tuple([k] + [PLAIN_VALUES[(k * (c + 3) + c) % n] for c in range(len(columns))]) for k in range(1, 4 * n)]
    oracle.execute("DROP TABLE IF EXISTS faults_twin")
    oracle.execute("CREATE TABLE faults_twin AS SELECT * FROM faults WHERE 0")
    oracle.executemany(f"INSERT INTO faults_twin (id, {', '.join(columns)}) VALUES ({', '.join('?' * 7)})", rows)
    oracle.commit()
    cur = conn.cursor()
    cur.executemany(f"INSERT INTO faults (id, {', '.join(columns)}) VALUES ({', '.join('?' * 7)})", rows)
    assert cur.rowcount == len(rows)
    read = ", ".join(f"typeof({c}), {c}" for c in columns)
    try:
        assert (oracle.execute(f"SELECT id, {read} FROM faults ORDER BY id").fetchall() ==
                oracle.execute(f"SELECT id, {read} FROM faults_twin ORDER BY id").fetchall())
    finally:
        oracle.execute("DROP TABLE faults_twin")
        oracle.commit()


@pytest.mark.parametrize("bad", ["\ud800", 2**63, -2**63 - 1], ids=["lone-surrogate", "above-int64", "below-int64"])
def test_executemany_value_refused_in_a_later_row_as_in_the_first(conn, oracle, table, bad):
    cur = conn.cursor()
    sql = "INSERT INTO faults (id, m) VALUES (?, ?)"
    with pytest.raises(Exception) as first:
        cur.executemany(sql, [(1, bad), (2, "b")])
    with pytest.raises(Exception) as later:
        cur.executemany(sql, [(1, "a"), (2, "b"), (3, bad), (4, "d")])
    assert type(later.value) is type(first.value) and str(later.value) == str(first.value)
    # In auto-commit each row is its own statement: the rows before the refused one stay, no row after.
    assert oracle.execute("SELECT id, m FROM faults ORDER BY id").fetchall() == [(1, "a"), (2, "b")]


@pytest.mark.parametrize("last", [None, "last"])
def test_executemany_runs_rows_in_their_order(conn, oracle, table, last):
    """Rows of one statement change one record in turn: plain values among rows that bind another way
    (None) and more rows than run together, so the record ends with the last row's value."""
    cur = conn.cursor()
    conn.autocommit = False
    cur.execute("INSERT INTO faults (id, big) VALUES (1, -1)")
    values = [k if k % 7 else None for k in range(1, 700)] + [last]
    cur.executemany("UPDATE faults SET big = ? WHERE id = 1", [(v,) for v in values])
    assert cur.rowcount == len(values)
    conn.commit()
    assert oracle.execute("SELECT big FROM faults").fetchall() == [(last,)]


def test_executemany_stops_at_the_first_failing_row(conn, oracle, table):
    cur = conn.cursor()
    # Each row commits by itself in auto-commit; the store need not wait for the disk here.
    cur.execute("PRAGMA synchronous = OFF")
    rows = [(k, f"r{k}") for k in range(1, 601)]
    rows[399] = (5, "duplicate")  # the 400th row repeats a key
    with pytest.raises(bc.Error):
        cur.executemany("INSERT INTO faults (id, m) VALUES (?, ?)", rows)
    # In auto-commit each row stands alone: the 399 rows before the failure stay, none after it runs.
    assert oracle.execute("SELECT COUNT(*), MAX(id) FROM faults").fetchone() == (399, 399)


def test_executemany_of_generated_rows_of_varying_kinds(conn, oracle, table):
    """Rows made on the fly (freed by their generator once read) and values whose kinds change from row
    to row, through one prepared statement."""
    def rows():
        for k in range(1, 301):
            text = None if k % 7 == 0 else f"r\u00e9{k}" * (k % 5)
            value = [k, text, k * 3 if k % 2 else None, float(k) / 4]
            yield tuple(value) if k % 3 else value

    cur = conn.cursor()
    cur.executemany("INSERT INTO faults (id, m, big, f) VALUES (?, ?, ?, ?)", rows())
    assert cur.rowcount == 300
    expected = [tuple(r) for r in rows()]
    assert oracle.execute("SELECT id, m, big, f FROM faults ORDER BY id").fetchall() == expected
    cur.executemany("UPDATE faults SET m = :m WHERE id = :id", [{"m": "x", "id": 1}, {"ID": 2, "M": None}])
    assert oracle.execute("SELECT m FROM faults WHERE id < 3 ORDER BY id").fetchall() == [("x",), (None,)]
