"""A first program: connect to a store, run a query with named parameters and read the rows.

Run it from the repository after `bash scripts/build.sh`:
    PYTHONPATH=build python3 examples/quickstart.py
"""
import bigcommerce

# The demo store that the build lays out; for a real store give its Server, User Id and
# Authentication Token (or Authentication=OAuth with Store Id, Client Id and Access Token).
conn = bigcommerce.connect("Server=demo;User Id=demo;Authentication Token=demo-token")
try:
    cursor = conn.cursor()
    cursor.execute("SELECT id, email, first_name, last_name FROM customers "
                   "WHERE customer_group_id = :group ORDER BY id", {"group": 1})
    for customer_id, email, first, last in cursor.fetchmany(5):
        print(customer_id, email, first, last)
    print("columns:", [d.name for d in cursor.description])
finally:
    conn.close()
