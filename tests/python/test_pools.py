"""The module's connection_pool object and its per-pool views, and connections taken from pools."""
import re

import pytest

import bigcommerce as bc


@pytest.fixture
def pooling():
    pool = bc.connection_pool
    saved = (pool.enabled, pool.min_size, pool.max_size, pool.lifetime, pool.validate)
    yield pool
    pool.enabled, pool.min_size, pool.max_size, pool.lifetime, pool.validate = saved


def test_defaults_and_views(pooling):
    assert pooling.enabled is False
    assert (pooling.id, pooling.min_size, pooling.max_size, pooling.lifetime, pooling.validate) == (0, 0, 100, 0, False)
    view5 = pooling[5]
    view5.max_size = 10
    assert (view5.id, view5.min_size, view5.max_size) == (5, 0, 10)
    assert pooling[5].max_size == 10 and pooling[6].min_size == 0
    pooling.max_size = 7
    assert pooling[0].max_size == 7
    assert re.match(r"<connection_pool object at 0x[0-9a-f]+; size = 0, max_connections = 10, lifetime = 0>$",
                    repr(view5))
    assert re.match(r"<connection_pool object at 0x[0-9a-f]+; enabled=False, size = 0, max_connections = 7, "
                    r"lifetime = 0, validate = False>$", repr(pooling))
    del pooling  # a view keeps the pooling object it was taken from
    assert view5.max_size == 10


@pytest.mark.parametrize("attr,value,error,message", [
    ("max_size", -1, bc.OperationalError, "Invalid value"),
    ("min_size", -1, bc.OperationalError, "Invalid pool size"),
    ("lifetime", -1, bc.OperationalError, "Invalid connection lifetime"),
    ("validate", 1, bc.ProgrammingError, "invalid param type"),
    ("lifetime", 1.5, bc.ProgrammingError, "invalid param type"),
    ("enabled", "yes", bc.ProgrammingError, "invalid param type"),
    # A value that does not fit the 32-bit setting is refused, never cut to its low bits.
    ("max_size", 2**32 + 5, bc.DataError, "value out of range"),
    ("lifetime", -2**40, bc.DataError, "value out of range"),
])
def test_refused_settings(pooling, attr, value, error, message):
    before = getattr(pooling[9], attr) if attr != "enabled" else pooling.enabled
    target = pooling if attr == "enabled" else pooling[9]
    with pytest.raises(error, match=message):
        setattr(target, attr, value)
    assert (getattr(pooling[9], attr) if attr != "enabled" else pooling.enabled) == before


def test_zero_max_size_is_accepted(pooling):
    pooling[8].max_size = 0
    assert pooling[8].max_size == 0


def test_pooled_connection_is_reused(pooling, connect_string):
    pooling.enabled = True
    pooling[11].max_size = 2
    text = connect_string + ";PoolId=11"
    first = bc.connect(text)
    first_id = first.id
    assert first.pooled is False and first.pool_id == 11
    first.close()
    # The same written connect string and settings find the connection in the pool.
    second = bc.connect(connect_string + ";pool_id=11")
    assert second.pooled is True and second.id == first_id
    # A connection that disables pooling never takes one.
    third = bc.connect(text + ";DisablePooling=True")
    assert third.pooled is False and third.id != first_id
    third.close()
    second.close()


def test_validated_pool_hands_out_working_connections(pooling, connect_string):
    pooling.enabled = True
    pooling[12].validate = True
    pooling[12].lifetime = 60000
    for _ in range(3):
        c = bc.connect(connect_string + ";PoolId=12")
        assert c.autocommit is True
        c.close()


def test_pool_limits(pooling, connect_string):
    pooling.enabled = True
    pooling[13].max_size = 2
    text = connect_string + ";PoolId=13"
    for c in [bc.connect(text) for _ in range(3)]:
        c.close()
    # The pool kept two of the three connections handed back.
    again = [bc.connect(text) for _ in range(3)]
    assert [c.pooled for c in again] == [True, True, False]
    for c in again:
        c.close()
    pooling[14].max_size = 0
    text = connect_string + ";PoolId=14"
    bc.connect(text).close()
    c = bc.connect(text)
    assert c.pooled is False
    c.close()


def test_pooled_connection_comes_back_clean(pooling, connect_string):
    pooling.enabled = True
    text = connect_string + ";PoolId=15"
    first = bc.connect(text)
    first.autocommit = False
    cur = first.cursor()
    cur.execute("UPDATE brands SET name = name WHERE id = 1")
    first.close()  # the open transaction is rolled back before the connection goes back
    second = bc.connect(text)
    assert second.pooled is True and second.autocommit is True
    cur = second.cursor()
    cur.execute("SELECT COUNT(*) FROM brands")
    assert cur.fetchone()[0] > 0
    second.close()
