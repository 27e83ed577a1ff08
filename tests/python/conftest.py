"""Shared fixtures: a scratch copy of the demo store per test session (the shipped store is never
changed), connect strings for it, and Python's sqlite3 reading the same file as the oracle."""
import os
import shutil
import sqlite3

import pytest

import bigcommerce


def stores_folder():
    return os.path.join(os.path.dirname(bigcommerce.__file__), "BigCommerce", "x86_64", "stores")


@pytest.fixture(scope="session")
def store():
    """Name and path of a scratch store copied from the demo store; removed after the session."""
    name = f"pytest{os.getpid()}"
    path = os.path.join(stores_folder(), name + ".db")
    shutil.copyfile(os.path.join(stores_folder(), "demo.db"), path)
    yield name, path
    for suffix in ("", "-wal", "-shm", "-journal"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)


@pytest.fixture(scope="session")
def connect_string(store):
    return f"Server={store[0]};User Id=demo;Authentication Token=demo-token"


@pytest.fixture
def conn(connect_string):
    c = bigcommerce.connect(connect_string)
    yield c
    try:
        c.close()
    except bigcommerce.InterfaceError:
        pass


@pytest.fixture
def oracle(store):
    db = sqlite3.connect(store[1])
    yield db
    db.close()
