// Compiled statements of the texts a connection has run, kept for the next run of the same text, so a
// repeated query (above all one of many markers) is bound again instead of compiled again.
using System;
using System.Collections.Generic;
using SQLitePCL;

namespace Velmar.AdoNetWrapper
{
    internal sealed unsafe class StatementCache : IDisposable
    {
        // Texts kept at most; the one used longest ago goes first.
        public const int Capacity = 32;

        private readonly object gate = new();
        private readonly Dictionary<string, Entry> entries = new(StringComparer.Ordinal);
        private long clock;
        private sqlite3 versionStore;
        private sqlite3_stmt versionStatement;
        // The version the connection's schema was last checked against.
        private long loadedVersion = -1;

        private struct Entry
        {
            public sqlite3_stmt Statement;
            public sqlite3 Store;
            public long Version;
            public long Used;
        }

        public int Count
        {
            get { lock (gate) return entries.Count; }
        }

        // The schema version of the store: a statement compiled under another version may describe
        // columns that are no longer there (SQLite compiles it again only when it is stepped).
        public long SchemaVersion(sqlite3 db)
        {
            lock (gate)
            {
                if (!ReferenceEquals(versionStore, db))
                {
                    versionStatement?.Dispose();
                    versionStatement = null;
                    versionStore = db;
                    loadedVersion = -1;
                    if (raw.sqlite3_prepare_v2(db, "PRAGMA schema_version", out sqlite3_stmt stmt) != raw.SQLITE_OK)
                    {
                        stmt?.Dispose();
                        return -1;
                    }
                    versionStatement = stmt;
                }
                if (versionStatement == null) return -1;
                IntPtr p = versionStatement.DangerousGetHandle();
                long version = NativeStore.Step(p) == raw.SQLITE_ROW ? raw.sqlite3_column_int64(versionStatement, 0) : -1;
                NativeStore.Reset(p);
                if (version != loadedVersion)
                {
                    // Another connection changed the schema: the pragma reads the version without loading
                    // the schema again, and a statement compiled now would still see the columns of
                    // before. Stepping a statement that reads a table has SQLite check the version and
                    // load the schema anew.
                    if (raw.sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master LIMIT 1", out sqlite3_stmt check) == raw.SQLITE_OK)
                        raw.sqlite3_step(check);
                    check?.Dispose();
                    loadedVersion = version;
                }
                return version;
            }
        }

        // The kept statement of the text, reset and without values, taken out of the cache (so it is
        // never shared by two runs); null when there is none for the store's current schema. `version`
        // is the schema version a statement compiled now is to be kept under.
        public sqlite3_stmt Take(sqlite3 db, string sql, out long version)
        {
            version = SchemaVersion(db);
            lock (gate)
            {
                if (!entries.Remove(sql, out Entry e)) return null;
                if (version >= 0 && e.Version == version && ReferenceEquals(e.Store, db)) return e.Statement;
                e.Statement.Dispose();
                return null;
            }
        }

        // Keeps a statement of the text once its run is over: reset, its values cleared. A statement of
        // an unknown schema version is closed.
        public void Give(sqlite3 db, string sql, sqlite3_stmt stmt, long version)
        {
            IntPtr p = stmt.DangerousGetHandle();
            NativeStore.Reset(p);
            NativeStore.ClearBindings(p);
            if (version < 0 || !ReferenceEquals(db, versionStore))
            {
                stmt.Dispose();
                return;
            }
            lock (gate)
            {
                if (entries.Remove(sql, out Entry old)) old.Statement.Dispose();
                if (entries.Count >= Capacity)
                {
                    string oldest = null;
                    long used = long.MaxValue;
                    foreach (var (text, e) in entries)
                        if (e.Used < used)
                        {
                            used = e.Used;
                            oldest = text;
                        }
                    if (oldest != null && entries.Remove(oldest, out Entry dropped)) dropped.Statement.Dispose();
                }
                entries[sql] = new Entry { Statement = stmt, Store = db, Version = version, Used = ++clock };
            }
        }

        // Closes every kept statement: before the store they belong to closes.
        public void Clear()
        {
            lock (gate)
            {
                foreach (Entry e in entries.Values) e.Statement.Dispose();
                entries.Clear();
                versionStatement?.Dispose();
                versionStatement = null;
                versionStore = null;
                loadedVersion = -1;
            }
        }

        public void Dispose() => Clear();
    }
}
