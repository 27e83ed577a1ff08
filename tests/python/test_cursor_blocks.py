"""Rows of a query read from the engine a block at a time: what is never read is never run, the fetch
calls give sqlite3's rows across block boundaries, rowcount still counts every row, and writes and
transactions on the same connection go on while a cursor is half read."""
import pytest

import bigcommerce as bc

ROWS = 100_000
# A query of ROWS rows whose last row fails: running it to its end raises "integer overflow".
LAST_ROW_FAILS = (
    "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < :n) "
    "SELECT CASE WHEN x < :n THEN x ELSE abs(x - :n - 9223372036854775807 - 1) END FROM c")
NUMBERS = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < :n) SELECT x, 'r' || x FROM c"


def numbers(n):
    return [(x, f"r{x}") for x in range(1, n + 1)]


@pytest.fixture
def table(conn, oracle):
    oracle.execute("CREATE TABLE blocks (id INT NOT NULL PRIMARY KEY, body NVARCHAR(40))")
    oracle.commit()
    yield "blocks"
    conn.rollback()
    oracle.execute("DROP TABLE blocks")
    oracle.commit()


def leave_by_close(conn, cur):
    cur.close()


def leave_by_next_statement(conn, cur):
    cur.execute("SELECT 7")
    assert cur.fetchall() == [(7,)]


def leave_by_closing_the_connection(conn, cur):
    conn.close()


@pytest.mark.parametrize("leave", [leave_by_close, leave_by_next_statement, leave_by_closing_the_connection])
def test_rows_left_unread_are_never_run(connect_string, oracle, leave):
    conn = bc.connect(connect_string)
    try:
        cur = conn.cursor()
        cur.execute(LAST_ROW_FAILS, {"n": ROWS})
        assert cur.fetchone() == (1,)
        assert cur.fetchmany(3) == [(2,), (3,), (4,)]
        leave(conn, cur)
        # The statement let go of the store: another connection writes at once.
        oracle.execute("CREATE TABLE left_unread (x INT)")
        oracle.execute("DROP TABLE left_unread")
        oracle.commit()
    finally:
        try:
            conn.close()
        except bc.InterfaceError:
            pass


def test_failure_of_a_later_row_is_raised_by_the_fetch_that_reaches_it(conn):
    cur = conn.cursor()
    cur.execute(LAST_ROW_FAILS, {"n": 3000})
    assert cur.fetchmany(2000) == [(x,) for x in range(1, 2001)]
    with pytest.raises(bc.DatabaseError, match="integer overflow"):
        cur.fetchall()
    # The cursor runs the next statement as usual.
    cur.execute(LAST_ROW_FAILS, {"n": 3000})
    assert cur.fetchone() == (1,)


def test_fetch_calls_across_blocks_give_sqlite3_rows(conn, oracle):
    n = 10_000
    expected = oracle.execute(NUMBERS.replace(":n", str(n))).fetchall()
    assert expected == numbers(n)
    cur = conn.cursor()
    for arraysize in (1, 7, 4096, 5000):
        cur.execute(NUMBERS, {"n": n})
        got = [cur.fetchone(), cur.fetchone()]
        cur.arraysize = arraysize
        got += cur.fetchmany()
        got += cur.fetchmany(24)
        got += cur.fetchmany(3000)
        got += list(next(cur) for _ in range(50))
        got += cur.fetchall()
        assert got == expected
        assert cur.fetchone() is None and cur.fetchall() == [] and cur.rownumber == n


@pytest.mark.parametrize("read_first", [0, 1, 25, 26, 999, 1000])
def test_rowcount_counts_every_row_and_leaves_them_to_fetch(conn, read_first):
    cur = conn.cursor()
    cur.execute(NUMBERS, {"n": 1000})
    first = cur.fetchmany(read_first) if read_first else []
    assert cur.rowcount == 1000
    assert first + cur.fetchall() == numbers(1000)
    assert cur.rowcount == 1000
    # Scrolling, which needs the count, still reaches every row.
    cur.scroll(0, "absolute")
    cur.scroll(998)
    assert cur.fetchall() == numbers(1000)[998:]


def test_writes_and_transactions_while_a_cursor_is_half_read(conn, oracle, table):
    reader, writer = conn.cursor(), conn.cursor()
    n = 5000
    reader.execute(NUMBERS, {"n": n})
    got = reader.fetchmany(30)
    # Auto-commit: each write is committed at once, the reader goes on.
    writer.execute("INSERT INTO blocks VALUES (1, 'auto')")
    assert oracle.execute("SELECT id FROM blocks").fetchall() == [(1,)]
    got += reader.fetchmany(1000)
    # An explicit transaction, rolled back and then committed, beside the open reader.
    conn.autocommit = False
    writer.execute("INSERT INTO blocks VALUES (2, 'rolled back')")
    conn.rollback()
    got += reader.fetchmany(1000)
    writer.executemany("INSERT INTO blocks VALUES (?, ?)", [(3, "a"), (4, "b")])
    writer.execute("SELECT id FROM blocks ORDER BY id")
    assert writer.fetchall() == [(1,), (3,), (4,)]
    conn.commit()
    conn.autocommit = True
    assert oracle.execute("SELECT id, body FROM blocks ORDER BY id").fetchall() == [(1, "auto"), (3, "a"), (4, "b")]
    got += reader.fetchall()
    assert got == numbers(n)
