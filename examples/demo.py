"""Connects to the embedded demo store and shows the module's main work: a query with named
parameters, rows printed, and inserts in transactions, one rolled back and one committed.

The demo works on a fresh copy of the demo store each run, so the shipped store is never changed."""
import os
import shutil

import bigcommerce


STORES = os.path.join(os.path.dirname(bigcommerce.__file__), "BigCommerce", "x86_64", "stores")


def scratch_store():
    """Copies the shipped demo store to a scratch store and returns its name."""
    shutil.copyfile(os.path.join(STORES, "demo.db"), os.path.join(STORES, "demo_run.db"))
    return "demo_run"


def show(cursor):
    names = [d.name for d in cursor.description]
    print("  " + " | ".join(names))
    for row in cursor:
        print("  " + " | ".join("" if v is None else str(v) for v in row))


def count_coupons(connection):
    cursor = connection.cursor()
    cursor.execute("SELECT COUNT(*) FROM coupons")
    return cursor.fetchone()[0]


def main():
    print(f"bigcommerce {bigcommerce.version} (DB API {bigcommerce.apilevel}, paramstyle {bigcommerce.paramstyle})")
    store = scratch_store()
    conn = bigcommerce.connect(Server=store, **{"User Id": "demo", "Authentication Token": "demo-token"})
    print(f"connected: {conn!r}")

    cursor = conn.cursor()
    cursor.execute(
        "SELECT p.sku, p.name, b.name AS brand, p.price, p.release_date "
        "FROM products p JOIN brands b ON b.id = p.brand_id "
        "WHERE p.price BETWEEN :low AND :high ORDER BY p.price DESC",
        {"low": 100, "high": 300})
    print(f"\nproducts priced 100 to 300 ({cursor.rowcount} rows):")
    show(cursor)

    cursor.execute("SELECT status, COUNT(*) AS orders, SUM(total_inc_tax) AS total FROM orders "
                   "GROUP BY status ORDER BY orders DESC")
    print("\norders by status:")
    show(cursor)

    conn.autocommit = False
    insert = ("INSERT INTO coupons (id, code, name, type, amount, enabled, num_uses, coupon_uuid, date_created) "
              "VALUES (:id, :code, :name, 'percentage_discount', :amount, 1, 0, :uuid, :created)")
    before = count_coupons(conn)
    cursor.execute(insert, {"id": 9001, "code": "ROLLBACK10", "name": "Never kept", "amount": 10,
                            "uuid": "3f2504e0-4f89-11d3-9a0c-0305e82c3301",
                            "created": bigcommerce.Timestamp(2025, 1, 1, 12, 0, 0)})
    print(f"\ninserted a coupon in a transaction: {count_coupons(conn)} coupons (was {before})")
    conn.rollback()
    print(f"rolled back: {count_coupons(conn)} coupons")
    cursor.execute(insert, {"id": 9002, "code": "WELCOME15", "name": "Welcome offer", "amount": 15,
                            "uuid": "3f2504e0-4f89-11d3-9a0c-0305e82c3302",
                            "created": bigcommerce.Timestamp(2025, 1, 2, 9, 30, 0)})
    conn.commit()
    other = bigcommerce.connect(f"Server={store};User Id=demo;Authentication Token=demo-token")
    print(f"committed: a second connection sees {count_coupons(other)} coupons")
    cursor.execute("SELECT code, name, amount, date_created FROM coupons WHERE id = :id", [9002])
    show(cursor)
    other.close()
    conn.close()
    os.remove(os.path.join(STORES, store + ".db"))


if __name__ == "__main__":
    main()
