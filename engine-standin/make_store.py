#!/usr/bin/env python3
"""Generates a store of the stand-in engine: a SQLite file with the service's catalogue, customers,
orders and coupons, filled with deterministic data (the same bytes of data for the same scale).

Usage: make_store.py --out PATH [--scale N] [--user demo --token demo-token ...]
"""
import argparse
import datetime as dt
import hashlib
import os
import random
import sqlite3
import uuid
from decimal import Decimal

# Decimal and money columns are declared "DECIMAL TEXT(p,s)" and "MONEY TEXT": SQLite keeps their values
# as exact text, and the collation DECIMAL (registered by the engine, and here) compares them as numbers.
SCHEMA = """
CREATE TABLE settings (
  name TEXT NOT NULL PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE brands (
  id INT NOT NULL PRIMARY KEY,
  name NVARCHAR(100) NOT NULL UNIQUE,
  page_title NVARCHAR(255),
  image_url VARCHAR(255)
);
CREATE TABLE categories (
  id INT NOT NULL PRIMARY KEY,
  parent_id INT REFERENCES categories(id),
  name NVARCHAR(100) NOT NULL,
  description TEXT,
  sort_order SMALLINT NOT NULL,
  is_visible BOOLEAN NOT NULL
);
CREATE TABLE products (
  id INT NOT NULL PRIMARY KEY,
  sku VARCHAR(64) NOT NULL UNIQUE,
  name NVARCHAR(255) NOT NULL,
  description TEXT,
  brand_id INT REFERENCES brands(id),
  category_id INT REFERENCES categories(id),
  condition_code TINYINT NOT NULL,
  sort_order SMALLINT,
  total_sold BIGINT NOT NULL,
  price DECIMAL TEXT(12,2) COLLATE DECIMAL NOT NULL,
  sale_price MONEY TEXT COLLATE DECIMAL,
  weight DOUBLE,
  rating FLOAT,
  is_visible BOOLEAN NOT NULL,
  product_uuid GUID NOT NULL,
  release_date DATE,
  date_created DATETIME NOT NULL,
  date_modified DATETIMEOFFSET,
  thumbnail BLOB
);
CREATE TABLE customers (
  id INT NOT NULL PRIMARY KEY,
  email VARCHAR(255) NOT NULL UNIQUE,
  first_name NVARCHAR(100) NOT NULL,
  last_name NVARCHAR(100) NOT NULL,
  company NVARCHAR(100),
  phone VARCHAR(32),
  customer_group_id SMALLINT NOT NULL,
  store_credit MONEY TEXT COLLATE DECIMAL NOT NULL,
  accepts_marketing BOOLEAN NOT NULL,
  customer_uuid GUID NOT NULL,
  date_created DATETIME NOT NULL,
  date_modified DATETIMEOFFSET,
  notes TEXT
);
CREATE TABLE orders (
  id INT NOT NULL PRIMARY KEY,
  customer_id INT NOT NULL REFERENCES customers(id),
  status_id TINYINT NOT NULL,
  status VARCHAR(32) NOT NULL,
  date_created DATETIMEOFFSET NOT NULL,
  date_shipped DATETIME,
  subtotal_ex_tax DECIMAL TEXT(12,2) COLLATE DECIMAL NOT NULL,
  total_tax DECIMAL TEXT(12,2) COLLATE DECIMAL NOT NULL,
  total_inc_tax DECIMAL TEXT(12,2) COLLATE DECIMAL NOT NULL,
  items_total SMALLINT NOT NULL,
  currency_code VARCHAR(3) NOT NULL,
  currency_exchange_rate DOUBLE NOT NULL,
  discount_amount MONEY TEXT COLLATE DECIMAL NOT NULL,
  is_deleted BOOLEAN NOT NULL,
  order_uuid GUID NOT NULL,
  customer_message NVARCHAR(500)
);
CREATE TABLE order_products (
  id BIGINT NOT NULL PRIMARY KEY,
  order_id INT NOT NULL REFERENCES orders(id),
  product_id INT NOT NULL REFERENCES products(id),
  name NVARCHAR(255) NOT NULL,
  quantity SMALLINT NOT NULL,
  base_price DECIMAL TEXT(12,2) COLLATE DECIMAL NOT NULL,
  total_inc_tax DECIMAL TEXT(12,2) COLLATE DECIMAL NOT NULL,
  weight FLOAT,
  is_refunded BOOLEAN NOT NULL
);
CREATE TABLE coupons (
  id INT NOT NULL PRIMARY KEY,
  code VARCHAR(50) NOT NULL UNIQUE,
  name NVARCHAR(100) NOT NULL,
  type VARCHAR(32) NOT NULL,
  amount DECIMAL TEXT(10,2) COLLATE DECIMAL NOT NULL,
  min_purchase MONEY TEXT COLLATE DECIMAL,
  expires DATE,
  enabled BOOLEAN NOT NULL,
  num_uses INT NOT NULL,
  max_uses INT,
  coupon_uuid GUID NOT NULL,
  date_created DATETIME NOT NULL
);
"""

BRANDS = ["Acme", "Northwind", "Contoso", "Fabrikam", "Tailspin", "Litware", "Proseware", "Adventure Works"]
CATEGORIES = ["Shop All", "Garden", "Kitchen", "Publications", "Utility", "Bath", "Outdoor", "Lighting"]
WORDS = ["Oak", "Linen", "Copper", "Garden", "Classic", "Smart", "Travel", "Ceramic", "Utility", "Orbit",
         "Canvas", "Cedar", "Harbor", "Summit", "Velvet", "Ember"]
NOUNS = ["Bowl", "Lamp", "Chair", "Mug", "Basket", "Planter", "Towel", "Kettle", "Journal", "Blanket"]
FIRST = ["Ana", "Bo", "Chen", "Dara", "Eli", "Fatima", "Goran", "Hana", "Ivan", "Jo", "Kai", "Lena", "Mateo", "Noor"]
LAST = ["Smith", "Okafor", "Novak", "Garcia", "Tanaka", "Muller", "Rossi", "Kowalski", "Haddad", "Silva"]
STATUSES = [(1, "Pending"), (2, "Shipped"), (5, "Cancelled"), (10, "Completed"), (11, "Awaiting Fulfillment")]

BASE = dt.datetime(2024, 1, 1, 8, 0, 0)


def sha256_hex(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def money(value):
    """Text of a decimal amount with two places, as the store keeps it."""
    return str(Decimal(value).quantize(Decimal("0.01")))


def decimal_order(a, b):
    """The DECIMAL collation: decimal texts in numeric order, texts that are no numbers after them."""
    def key(text):
        try:
            value = Decimal(text)
        except ArithmeticError:
            value = None
        return (0, value, "") if value is not None and value.is_finite() else (1, 0, text)
    ka, kb = key(a), key(b)
    return (ka > kb) - (ka < kb)


def stamp(when):
    return when.strftime("%Y-%m-%d %H:%M:%S")


def stamp_offset(when, minutes):
    sign = "+" if minutes >= 0 else "-"
    m = abs(minutes)
    return "%s%s%02d:%02d" % (stamp(when), sign, m // 60, m % 60)


def guid(rng):
    return str(uuid.UUID(int=rng.getrandbits(128), version=4))


def product_rows(rng, count, brand_count, category_count):
    # The first two rows are fixed: every column set, then every nullable column null.
    yield (1, "SKU-00001", "Oak Bowl \u00e9t\u00e9", "Hand-turned oak bowl.", 1, 2, 3, -7, 5000000000,
           "19.99", "17.5", 0.75, 4.5, 1, "0f8fad5b-d9cb-469f-a165-70867728950e", "2024-03-15",
           "2024-01-02 09:30:00", "2024-02-03 10:15:30+02:00", bytes([0, 1, 2, 254, 255]))
    yield (2, "SKU-00002", "Linen Towel", None, None, None, 0, None, 0, "5.00", None, None, None, 0,
           "7c9e6679-7425-40de-944b-e07fc1f90ae7", None, "2024-01-03 00:00:00", None, None)
    for pid in range(3, count + 1):
        created = BASE + dt.timedelta(days=rng.randrange(0, 700), seconds=rng.randrange(0, 86400))
        nulls = pid % 10 == 0
        yield (
            pid,
            "SKU-%05d" % pid,
            "%s %s %d" % (rng.choice(WORDS), rng.choice(NOUNS), pid),
            None if nulls else "%s %s for every day." % (rng.choice(WORDS), rng.choice(NOUNS).lower()),
            None if nulls else rng.randrange(1, brand_count + 1),
            rng.randrange(1, category_count + 1),
            rng.randrange(0, 4),
            None if nulls else rng.randrange(-100, 1000),
            rng.randrange(0, 10**10),
            money(Decimal(rng.randrange(100, 100000)) / 100),
            None if nulls or pid % 3 else str(Decimal(rng.randrange(100, 50000)) / 100),
            None if nulls else round(rng.uniform(0.1, 25.0), 3),
            None if nulls else float(rng.randrange(0, 11)) / 2,
            rng.randrange(0, 2),
            guid(rng),
            None if nulls else (created + dt.timedelta(days=rng.randrange(0, 60))).strftime("%Y-%m-%d"),
            stamp(created),
            None if nulls else stamp_offset(created + dt.timedelta(hours=rng.randrange(1, 500)),
                                            rng.choice([-300, -210, 0, 60, 120, 330])),
            None if nulls else bytes(rng.randrange(0, 256) for _ in range(rng.randrange(1, 33))),
        )


def generate(path, scale, creds):
    rng = random.Random(20240101)
    if os.path.exists(path):
        os.remove(path)
    db = sqlite3.connect(path)
    db.create_collation("DECIMAL", decimal_order)
    try:
        db.executescript(SCHEMA)
        db.executemany("INSERT INTO settings VALUES (?, ?)", [
            ("basic_user_id_sha256", sha256_hex(creds.user)),
            ("basic_token_sha256", sha256_hex(creds.token)),
            ("oauth_client_id_sha256", sha256_hex(creds.client_id)),
            ("oauth_access_token_sha256", sha256_hex(creds.access_token)),
            ("scale", str(scale)),
        ])
        db.executemany("INSERT INTO brands VALUES (?, ?, ?, ?)", [
            (i + 1, name, None if i % 3 == 2 else name + " products",
             None if i % 2 else "https://cdn.example.com/brands/%d.png" % (i + 1))
            for i, name in enumerate(BRANDS)])
        db.executemany("INSERT INTO categories VALUES (?, ?, ?, ?, ?, ?)", [
            (i + 1, None if i == 0 else 1, name, None if i % 3 == 1 else "All about " + name.lower(),
             i * 10, 0 if i == 7 else 1)
            for i, name in enumerate(CATEGORIES)])

        n_products = 50 * scale
        db.executemany("INSERT INTO products VALUES (%s)" % ",".join("?" * 19),
                       product_rows(rng, n_products, len(BRANDS), len(CATEGORIES)))

        n_customers = 40 * scale
        customers = []
        for cid in range(1, n_customers + 1):
            first, last = rng.choice(FIRST), rng.choice(LAST)
            created = BASE + dt.timedelta(days=rng.randrange(0, 700), seconds=rng.randrange(0, 86400))
            customers.append((
                cid, "%s.%s.%d@example.com" % (first.lower(), last.lower(), cid), first, last,
                None if cid % 4 else "%s %s Ltd" % (rng.choice(WORDS), rng.choice(NOUNS)),
                None if cid % 5 == 0 else "+1-555-%04d" % rng.randrange(0, 10000),
                rng.randrange(0, 4), str(Decimal(rng.randrange(0, 20000)) / 100), rng.randrange(0, 2),
                guid(rng), stamp(created),
                None if cid % 3 == 0 else stamp_offset(created + dt.timedelta(days=3), rng.choice([-300, 0, 60])),
                None if cid % 7 else "Prefers morning delivery."))
        db.executemany("INSERT INTO customers VALUES (%s)" % ",".join("?" * 13), customers)

        prices = {pid: Decimal(p) for pid, p in db.execute("SELECT id, CAST(price AS TEXT) FROM products")}
        names = dict(db.execute("SELECT id, name FROM products"))
        n_orders = 200 * scale
        orders, lines = [], []
        line_id = 1
        for oid in range(1, n_orders + 1):
            created = BASE + dt.timedelta(days=rng.randrange(0, 700), seconds=rng.randrange(0, 86400))
            status_id, status = rng.choice(STATUSES)
            count = rng.randrange(1, 6)
            subtotal = Decimal(0)
            items = 0
            for _ in range(count):
                pid = rng.randrange(1, n_products + 1)
                qty = rng.randrange(1, 4)
                total = (prices[pid] * qty * Decimal("1.08")).quantize(Decimal("0.01"))
                subtotal += prices[pid] * qty
                items += qty
                lines.append((line_id, oid, pid, names[pid], qty, money(prices[pid]), money(total),
                              None if line_id % 9 == 0 else round(rng.uniform(0.1, 10.0), 2),
                              1 if line_id % 50 == 0 else 0))
                line_id += 1
            tax = (subtotal * Decimal("0.08")).quantize(Decimal("0.01"))
            orders.append((
                oid, rng.randrange(1, n_customers + 1), status_id, status,
                stamp_offset(created, rng.choice([-300, -240, 0, 60, 120])),
                stamp(created + dt.timedelta(days=2)) if status_id in (2, 10) else None,
                money(subtotal), money(tax), money(subtotal + tax), items,
                rng.choice(["USD", "EUR", "GBP"]), rng.choice([1.0, 0.92, 0.79]),
                str(Decimal(rng.randrange(0, 2000)) / 100), 1 if oid % 40 == 0 else 0, guid(rng),
                None if oid % 6 else "Please gift wrap."))
        db.executemany("INSERT INTO orders VALUES (%s)" % ",".join("?" * 16), orders)
        db.executemany("INSERT INTO order_products VALUES (%s)" % ",".join("?" * 9), lines)

        coupons = []
        for i in range(1, 10 * scale + 1):
            created = BASE + dt.timedelta(days=rng.randrange(0, 500))
            coupons.append((
                i, "SAVE%04d" % i, "Coupon %d" % i,
                rng.choice(["per_item_discount", "percentage_discount", "free_shipping"]),
                money(Decimal(rng.randrange(100, 5000)) / 100),
                None if i % 3 else str(Decimal(rng.randrange(1000, 10000)) / 100),
                None if i % 4 == 0 else (created + dt.timedelta(days=90)).strftime("%Y-%m-%d"),
                0 if i % 5 == 0 else 1, rng.randrange(0, 200), None if i % 2 else 500, guid(rng), stamp(created)))
        db.executemany("INSERT INTO coupons VALUES (%s)" % ",".join("?" * 12), coupons)
        db.commit()
    finally:
        db.close()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True)
    ap.add_argument("--scale", type=int, default=1, help="size factor: 50 products, 200 orders per unit")
    ap.add_argument("--user", default="demo")
    ap.add_argument("--token", default="demo-token")
    ap.add_argument("--client-id", dest="client_id", default="demo-client")
    ap.add_argument("--access-token", dest="access_token", default="demo-access")
    args = ap.parse_args()
    if args.scale < 1:
        ap.error("--scale must be 1 or more")
    os.makedirs(os.path.dirname(os.path.abspath(args.out)), exist_ok=True)
    tmp = args.out + ".tmp"
    generate(tmp, args.scale, args)
    os.replace(tmp, args.out)


if __name__ == "__main__":
    main()
