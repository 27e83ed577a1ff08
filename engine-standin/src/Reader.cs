// Result description of a statement and the data reader that hands out typed column values.
using System;
using System.Buffers;
using System.Collections;
using System.Collections.Generic;
using System.Data;
using System.Data.Common;
using Microsoft.Data.Sqlite;
using SQLitePCL;

namespace Velmar.AdoNetWrapper
{
    internal sealed class ColumnInfo
    {
        public string Name;
        public ColumnType Type;
        public string DeclaredType;
        public string BaseTable, BaseColumn, BaseCatalog;
        public bool IsKey, AllowDBNull = true, IsAutoIncrement, IsExpression;
    }

    // What a statement returns, read from the compiled statement without running it, so that a
    // schema-only request never executes a change.
    internal sealed class StatementInfo
    {
        public ColumnInfo[] Columns;
        // Some column has no declared type: its type comes from the values a run gives.
        public bool TypedByValues;

        public static StatementInfo Describe(SqliteConnection store, string sql) => Describe(store, sql, out _, false);

        // With keepCompiled, a text of one statement hands its compiled statement out in `compiled`, reset
        // and without values, for the run that follows (a text of many statements, or none, gives null).
        public static StatementInfo Describe(SqliteConnection store, string sql, out sqlite3_stmt compiled, bool keepCompiled)
        {
            compiled = null;
            sqlite3 db = store.Handle;
            int rc = raw.sqlite3_prepare_v2(db, sql, out sqlite3_stmt stmt, out string tail);
            if (rc != raw.SQLITE_OK)
            {
                stmt?.Dispose();
                throw StoreError(db, rc);
            }
            return Describe(db, stmt, tail, out compiled, keepCompiled);
        }

        // The description of a statement compiled already (`tail`: the text after it), which this call
        // owns: handed out in `compiled` as above, else closed.
        public static StatementInfo Describe(sqlite3 db, sqlite3_stmt stmt, string tail, out sqlite3_stmt compiled,
            bool keepCompiled)
        {
            compiled = null;
            bool kept = false;
            try
            {
                if (IsEmpty(stmt)) return new StatementInfo { Columns = Array.Empty<ColumnInfo>() };
                // Columns without a declared type (expressions) take the storage class of the first row
                // of a read-only statement without parameters. One with parameters is not run here: its
                // first row without values says nothing of its types (and may take as long as the
                // query), so those columns are typed by the values of each execution (FromRun).
                StatementInfo info = FromStatement(db, stmt, false);
                if (Array.Exists(info.Columns, c => c.Type == null) && raw.sqlite3_stmt_readonly(stmt) != 0 &&
                    raw.sqlite3_bind_parameter_count(stmt) == 0 && raw.sqlite3_step(stmt) == raw.SQLITE_ROW)
                    info.TypeUndeclared(stmt);
                info.Complete();
                if (keepCompiled && string.IsNullOrWhiteSpace(tail) && raw.sqlite3_reset(stmt) == raw.SQLITE_OK)
                {
                    compiled = stmt;
                    kept = true;
                }
                return info;
            }
            finally
            {
                if (!kept) stmt?.Dispose();
            }
        }

        // The columns of a compiled statement; with typeFromRow, undeclared ones take the current row's types.
        public static StatementInfo FromStatement(sqlite3 db, sqlite3_stmt stmt, bool typeFromRow)
        {
            int n = raw.sqlite3_column_count(stmt);
            var cols = new ColumnInfo[n];
            bool typedByValues = false;
            for (int i = 0; i < n; i++)
            {
                var c = new ColumnInfo
                {
                    Name = raw.sqlite3_column_name(stmt, i).utf8_to_string() ?? "",
                    DeclaredType = raw.sqlite3_column_decltype(stmt, i).utf8_to_string(),
                    BaseTable = raw.sqlite3_column_table_name(stmt, i).utf8_to_string(),
                    BaseColumn = raw.sqlite3_column_origin_name(stmt, i).utf8_to_string(),
                    BaseCatalog = raw.sqlite3_column_database_name(stmt, i).utf8_to_string(),
                };
                c.Type = TypeMap.FromDeclared(c.DeclaredType);
                c.IsExpression = c.BaseColumn == null;
                typedByValues |= c.Type == null;
                if (c.BaseTable != null && c.BaseColumn != null &&
                    raw.sqlite3_table_column_metadata(db, c.BaseCatalog ?? "main", c.BaseTable, c.BaseColumn,
                        out string _, out string _, out int notNull, out int primaryKey, out int autoInc) == raw.SQLITE_OK)
                {
                    c.AllowDBNull = notNull == 0 && primaryKey == 0;
                    c.IsKey = primaryKey != 0;
                    c.IsAutoIncrement = autoInc != 0;
                }
                cols[i] = c;
            }
            var info = new StatementInfo { Columns = cols, TypedByValues = typedByValues };
            if (typeFromRow)
            {
                info.TypeUndeclared(stmt);
                info.Complete();
            }
            return info;
        }

        // The columns of a statement being run with its values bound, the current row (if any) being its
        // first: a column without a declared type takes the storage class of its first value that is not
        // null. Where the first row holds nulls, a read-only statement is run once more on a copy, with
        // the same values, until every such column has met a value or the rows end.
        public static StatementInfo FromRun(sqlite3 db, sqlite3_stmt stmt, bool hasRow,
            IReadOnlyList<(string Name, object Value)> binds, bool numbered)
        {
            StatementInfo info = FromStatement(db, stmt, false);
            if (hasRow && info.TypeUndeclared(stmt) && raw.sqlite3_stmt_readonly(stmt) != 0)
            {
                int rc = raw.sqlite3_prepare_v2(db, raw.sqlite3_sql(stmt).utf8_to_string(), out sqlite3_stmt copy, out string _);
                using (copy)
                {
                    if (rc == raw.SQLITE_OK && !IsEmpty(copy))
                    {
                        StatementRun.BindValues(db, copy, binds, numbered);
                        while (raw.sqlite3_step(copy) == raw.SQLITE_ROW && info.TypeUndeclared(copy)) { }
                    }
                }
            }
            info.Complete();
            return info;
        }

        // Types the columns without a type whose value in the statement's current row is not null; true
        // while some column is left without one.
        private bool TypeUndeclared(sqlite3_stmt stmt)
        {
            bool left = false;
            for (int i = 0; i < Columns.Length; i++)
            {
                if (Columns[i].Type != null) continue;
                switch (raw.sqlite3_column_type(stmt, i))
                {
                    case raw.SQLITE_INTEGER: Columns[i].Type = TypeMap.FromStorage("INTEGER"); break;
                    case raw.SQLITE_FLOAT: Columns[i].Type = TypeMap.FromStorage("REAL"); break;
                    case raw.SQLITE_BLOB: Columns[i].Type = TypeMap.FromStorage("BLOB"); break;
                    case raw.SQLITE_TEXT: Columns[i].Type = TypeMap.FromStorage("TEXT"); break;
                    default: left = true; break;
                }
            }
            return left;
        }

        private void Complete()
        {
            foreach (ColumnInfo c in Columns)
            {
                c.Type ??= TypeMap.FromStorage("TEXT");
                c.Type.ClrType = TypeMap.ClrTypeOf(c.Type.DbType);
            }
        }

        // A text of blanks and comments compiles to no statement.
        public static bool IsEmpty(sqlite3_stmt stmt) => stmt == null || stmt.IsInvalid;

        // The failure with SQLite's primary and extended result codes, which reach the caller's error code.
        public static SqliteException StoreError(sqlite3 db, int rc) =>
            new SqliteException("SQLite Error " + rc + ": '" + raw.sqlite3_errmsg(db).utf8_to_string() + "'.", rc,
                raw.sqlite3_extended_errcode(db));

        public DataTable SchemaTable()
        {
            var t = new DataTable("SchemaTable");
            DataColumnCollection c = t.Columns;
            c.Add("ColumnName", typeof(string));
            c.Add("ColumnOrdinal", typeof(int));
            c.Add("ColumnSize", typeof(int));
            c.Add("NumericPrecision", typeof(short));
            c.Add("NumericScale", typeof(short));
            c.Add("DataType", typeof(Type));
            c.Add("DataTypeName", typeof(string));
            c.Add("ProviderType", typeof(int));
            c.Add("IsLong", typeof(bool));
            c.Add("AllowDBNull", typeof(bool));
            c.Add("IsReadOnly", typeof(bool));
            c.Add("IsUnique", typeof(bool));
            c.Add("IsKey", typeof(bool));
            c.Add("IsAutoIncrement", typeof(bool));
            c.Add("IsIdentity", typeof(bool));
            c.Add("IsAliased", typeof(bool));
            c.Add("IsExpression", typeof(bool));
            c.Add("IsHidden", typeof(bool));
            c.Add("IsRowVersion", typeof(bool));
            c.Add("BaseServerName", typeof(string));
            c.Add("BaseCatalogName", typeof(string));
            c.Add("BaseSchemaName", typeof(string));
            c.Add("BaseTableName", typeof(string));
            c.Add("BaseColumnName", typeof(string));
            for (int i = 0; i < Columns.Length; i++)
            {
                ColumnInfo ci = Columns[i];
                ColumnType ct = ci.Type;
                bool numeric = ct.Precision > 0;
                t.Rows.Add(ci.Name, i, ct.Size, numeric ? ct.Precision : DBNull.Value, numeric ? ct.Scale : DBNull.Value,
                    ct.ClrType, TypeMap.TypeName(ci.DeclaredType) ?? ct.DbType.ToString(), (int)ct.DbType, ct.IsLong, ci.AllowDBNull,
                    ci.IsExpression, ci.IsKey && KeyColumns() == 1, ci.IsKey, ci.IsAutoIncrement,
                    ci.IsAutoIncrement,
                    ci.BaseColumn != null && !string.Equals(ci.BaseColumn, ci.Name, StringComparison.Ordinal), ci.IsExpression,
                    false, false, DBNull.Value, (object)ci.BaseCatalog ?? DBNull.Value, DBNull.Value,
                    (object)ci.BaseTable ?? DBNull.Value, (object)ci.BaseColumn ?? DBNull.Value);
            }
            return t;
        }

        private int KeyColumns()
        {
            int n = 0;
            foreach (ColumnInfo c in Columns) if (c.IsKey) n++;
            return n;
        }
    }

    // Runs the statements of a command text on the store's connection, one compiled statement at a time:
    // statements without a result run to their end, the next one with a result is held for reading.
    internal sealed unsafe class StatementRun : IDisposable
    {
        private readonly sqlite3 db;
        private readonly IReadOnlyList<(string Name, object Value)> binds;
        // The parameters bind by number (NumberedMarkers).
        private readonly bool numbered;
        private string rest;
        private sqlite3_stmt current;
        // The held statement is the text's only one: it goes to `cache` (compiled under schema `version`)
        // when its run is over, instead of being closed.
        private bool currentKept;
        private readonly StatementCache cache;
        private readonly string text;
        private readonly long version;
        private bool pendingRow;
        // The held statement has reached its end: stepping it again would run it once more.
        private bool atEnd;
        private bool readOnly;

        public StatementInfo Info { get; private set; }
        public bool HasRows { get; private set; }
        public int RecordsAffected { get; private set; } = -1;
        public sqlite3_stmt Statement => current;
        // The held statement's own pointer, for the data reader's direct reads; nil when none is held.
        public IntPtr RawStatement { get; private set; }
        // The connection's mutex (nil where it has none).
        public IntPtr Mutex { get; }

        // `compiled`: the text's one statement compiled already (StatementInfo.Describe), which the run
        // takes over instead of compiling the text again; null compiles it. With a cache, a text of one
        // statement leaves its statement there when the run is over.
        public StatementRun(SqliteConnection store, string sql, IReadOnlyList<(string, object)> binds, int timeoutSeconds,
            StatementInfo described, bool numbered = false, sqlite3_stmt compiled = null, StatementCache cache = null,
            long version = -1, (string, object)[] pooled = null)
        {
            this.pooled = pooled;
            db = store.Handle;
            Mutex = NativeStore.DbMutex(db.DangerousGetHandle());
            this.binds = binds;
            this.numbered = numbered;
            this.cache = cache;
            this.version = version;
            text = sql;
            rest = sql;
            raw.sqlite3_busy_timeout(db, timeoutSeconds > 0 && timeoutSeconds < int.MaxValue / 1000 ? timeoutSeconds * 1000 : int.MaxValue);
            try { Advance(described, compiled); }
            catch { Dispose(); throw; }
        }

        // Runs statements up to the next one with a result; false when none is left.
        private bool Advance(StatementInfo described, sqlite3_stmt compiled = null)
        {
            Finish();
            while (!string.IsNullOrWhiteSpace(rest))
            {
                sqlite3_stmt stmt;
                string tail;
                bool whole = ReferenceEquals(rest, text);
                if (compiled != null)
                {
                    stmt = compiled;
                    compiled = null;
                    tail = "";
                }
                else
                {
                    int rc = raw.sqlite3_prepare_v2(db, rest, out stmt, out tail);
                    if (rc != raw.SQLITE_OK)
                    {
                        stmt?.Dispose();
                        throw StatementInfo.StoreError(db, rc);
                    }
                }
                rest = tail;
                if (StatementInfo.IsEmpty(stmt))
                {
                    stmt?.Dispose();
                    continue;
                }
                current = stmt;
                currentKept = whole && cache != null && string.IsNullOrWhiteSpace(tail);
                RawStatement = stmt.DangerousGetHandle();
                readOnly = raw.sqlite3_stmt_readonly(stmt) != 0;
                Bind(stmt);
                if (raw.sqlite3_column_count(stmt) == 0)
                {
                    while (Step()) { }
                    Finish();
                    continue;
                }
                pendingRow = HasRows = Step();
                Info = described != null && !described.TypedByValues &&
                       described.Columns.Length == raw.sqlite3_column_count(stmt)
                    ? described : StatementInfo.FromRun(db, stmt, pendingRow, binds, numbered);
                return true;
            }
            return false;
        }

        // One step of the current statement; false at its end, when its changes are counted.
        private bool Step()
        {
            if (atEnd) return false;
            long before = readOnly ? 0 : raw.sqlite3_total_changes(db);
            int rc = NativeStore.Step(RawStatement);
            if (rc == raw.SQLITE_ROW) return true;
            atEnd = true;
            if (rc != raw.SQLITE_DONE) throw StatementInfo.StoreError(db, rc);
            if (!readOnly)
                RecordsAffected = Math.Max(RecordsAffected, 0) + (int)(raw.sqlite3_total_changes(db) - before);
            return false;
        }

        private void Bind(sqlite3_stmt stmt) => Bind(db, stmt, binds, numbered);

        // Runs a kept single statement without a result once more with new values: reset, bound and
        // stepped to its end; answers the rows it changed (-1 for a read-only statement).
        // The statement's parameter numbers of the names last bound are kept in `indexes` (looked up again
        // when the names change).
        public static int RunKept(sqlite3 db, sqlite3_stmt stmt, IReadOnlyList<(string Name, object Value)> binds,
            int timeoutSeconds, ref string[] names, ref int[] indexes, bool numbered = false)
        {
            NativeStore.Reset(stmt.DangerousGetHandle());
            NativeStore.ClearBindings(stmt.DangerousGetHandle());
            raw.sqlite3_busy_timeout(db, timeoutSeconds > 0 && timeoutSeconds < int.MaxValue / 1000 ? timeoutSeconds * 1000 : int.MaxValue);
            if (!SameNames(names, binds))
            {
                names = new string[binds.Count];
                indexes = new int[binds.Count];
                var bound = new bool[raw.sqlite3_bind_parameter_count(stmt) + 1];
                int count = bound.Length - 1;
                Dictionary<string, int> numbers = numbered ? null : ParameterNumbers(stmt);
                for (int i = 0; i < binds.Count; i++)
                {
                    names[i] = binds[i].Name;
                    indexes[i] = IndexOf(numbers, binds[i].Name, count);
                    if (indexes[i] > 0) bound[indexes[i]] = true;
                }
                // A parameter without a value fails as the general path says.
                if (bound.Length > 1 && Array.IndexOf(bound, false, 1) > 0)
                {
                    names = null;
                    Bind(db, stmt, binds, numbered);
                }
            }
            IntPtr handle = stmt.DangerousGetHandle();
            for (int i = 0; i < binds.Count; i++)
                if (indexes[i] > 0) BindKept(db, stmt, handle, indexes[i], binds[i].Value);
            bool readOnly = NativeStore.StmtReadonly(handle) != 0;
            IntPtr dbHandle = db.DangerousGetHandle();
            long before = readOnly ? 0 : NativeStore.TotalChanges(dbHandle);
            int rc;
            while ((rc = NativeStore.Step(handle)) == raw.SQLITE_ROW) { }
            if (rc != raw.SQLITE_DONE)
            {
                SqliteException failure = StatementInfo.StoreError(db, rc);
                raw.sqlite3_reset(stmt);
                throw failure;
            }
            NativeStore.Reset(handle);
            return readOnly ? -1 : (int)(NativeStore.TotalChanges(dbHandle) - before);
        }

        // One value of a kept statement by its raw pointer: numbers, text (as UTF-16, copied by SQLite)
        // and null directly, anything else through the provider.
        private static void BindKept(sqlite3 db, sqlite3_stmt kept, IntPtr stmt, int index, object value)
        {
            int rc;
            switch (value)
            {
                case long l: rc = NativeStore.BindInt64(stmt, index, l); break;
                case double d: rc = NativeStore.BindDouble(stmt, index, d); break;
                case string t:
                    fixed (char* c = t)
                        rc = NativeStore.BindText16(stmt, index, c, t.Length * 2, NativeStore.Transient);
                    break;
                case DBNull: rc = NativeStore.BindNull(stmt, index); break;
                default: BindOne(db, kept, index, value); return;
            }
            if (rc != raw.SQLITE_OK) throw StatementInfo.StoreError(db, rc);
        }

        private static bool SameNames(string[] names, IReadOnlyList<(string Name, object Value)> binds)
        {
            if (names == null || names.Length != binds.Count) return false;
            for (int i = 0; i < names.Length; i++)
                if (!string.Equals(names[i], binds[i].Name, StringComparison.Ordinal)) return false;
            return true;
        }

        private static void BindOne(sqlite3 db, sqlite3_stmt stmt, int index, object value)
        {
            int rc = value switch
            {
                long l => raw.sqlite3_bind_int64(stmt, index, l),
                double d => raw.sqlite3_bind_double(stmt, index, d),
                string t => raw.sqlite3_bind_text(stmt, index, t),
                byte[] { Length: 0 } => raw.sqlite3_bind_zeroblob(stmt, index, 0),
                byte[] b => raw.sqlite3_bind_blob(stmt, index, b),
                _ => raw.sqlite3_bind_null(stmt, index),
            };
            if (rc != raw.SQLITE_OK) throw StatementInfo.StoreError(db, rc);
        }

        internal static void BindValues(sqlite3 db, sqlite3_stmt stmt, IReadOnlyList<(string Name, object Value)> binds,
            bool numbered) => Bind(db, stmt, binds, numbered);

        private static void Bind(sqlite3 db, sqlite3_stmt stmt, IReadOnlyList<(string Name, object Value)> binds,
            bool numbered)
        {
            int count = raw.sqlite3_bind_parameter_count(stmt);
            if (count == 0) return;
            var bound = new bool[count + 1];
            Dictionary<string, int> numbers = numbered ? null : ParameterNumbers(stmt);
            IntPtr handle = stmt.DangerousGetHandle();
            for (int i = 0; i < binds.Count; i++)
            {
                var (name, value) = binds[i];
                int index = IndexOf(numbers, name, count);
                if (index <= 0) continue;
                BindKept(db, stmt, handle, index, value);
                bound[index] = true;
            }
            var missing = new List<string>();
            for (int i = 1; i <= count; i++)
                if (!bound[i]) missing.Add(raw.sqlite3_bind_parameter_name(stmt, i).utf8_to_string() ?? "?" + i);
            if (missing.Count > 0)
                throw new InvalidOperationException("Must add values for the following parameters: " + string.Join(", ", missing));
        }

        // The statement's parameter numbers by name (with the marker), read once per compiled statement
        // (a statement the connection keeps runs again with them): SQLite answers each number's name by
        // walking its list of names, so reading them all takes time in the square of their count.
        private static readonly System.Runtime.CompilerServices.ConditionalWeakTable<sqlite3_stmt, Dictionary<string, int>>
            parameterNumbers = new();

        private static Dictionary<string, int> ParameterNumbers(sqlite3_stmt stmt) =>
            parameterNumbers.GetValue(stmt, ReadParameterNumbers);

        private static Dictionary<string, int> ReadParameterNumbers(sqlite3_stmt stmt)
        {
            int count = raw.sqlite3_bind_parameter_count(stmt);
            var numbers = new Dictionary<string, int>(count, StringComparer.Ordinal);
            for (int i = 1; i <= count; i++)
            {
                string name = raw.sqlite3_bind_parameter_name(stmt, i).utf8_to_string();
                if (!string.IsNullOrEmpty(name)) numbers.TryAdd(name, i);
            }
            return numbers;
        }

        // A parameter named without its marker matches ":name", "@name" or "$name".
        // Without a dictionary the statement's markers are numbered: "pN" and ":pN" bind the N-th.
        private static int IndexOf(Dictionary<string, int> numbers, string name, int count)
        {
            if (numbers == null)
            {
                int number = NumberedMarkers.NumberOf(name);
                return number <= count ? number : 0;
            }
            if (string.IsNullOrEmpty(name)) return 0;
            if (name[0] == ':' || name[0] == '@' || name[0] == '$') return numbers.TryGetValue(name, out int n) ? n : 0;
            foreach (string marker in Markers)
                if (numbers.TryGetValue(marker + name, out int i)) return i;
            return 0;
        }

        private static readonly string[] Markers = { ":", "@", "$" };

        public bool Read()
        {
            if (current == null) return false;
            if (pendingRow)
            {
                pendingRow = false;
                return true;
            }
            return Step();
        }

        public bool NextResult()
        {
            HasRows = false;
            Info = null;
            return Advance(null);
        }

        // Runs every statement left, as closing an ADO.NET reader does. Closing stops a statement that only
        // reads where it stands (its unread rows change nothing); one that writes runs to its end.
        public int RunAll(bool stopReading = false)
        {
            while (current != null)
            {
                if (!(stopReading && readOnly))
                    while (Read()) { }
                if (!NextResult()) break;
            }
            return RecordsAffected;
        }

        private void Finish()
        {
            RawStatement = IntPtr.Zero;
            if (current != null && currentKept) cache.Give(db, text, current, version);
            else current?.Dispose();
            current = null;
            currentKept = false;
            pendingRow = false;
            atEnd = false;
        }

        public void Dispose()
        {
            Finish();
            (string, object)[] values = pooled;
            pooled = null;
            if (values != null) GiveBack(values, binds.Count);
        }

        // The values array of a run, taken from the shared pool, goes back to it without the values.
        private (string, object)[] pooled;

        public static void GiveBack((string, object)[] values, int used)
        {
            Array.Clear(values, 0, used);
            ArrayPool<(string, object)>.Shared.Return(values);
        }
    }

    // Reader over one executed command (or over no rows at all, for a schema-only request); every value
    // comes back in the .NET type of its column's declared type.
    internal sealed unsafe class StandInDataReader : DbDataReader
    {
        private StatementInfo info;
        private readonly StatementRun run;
        private bool closed;

        public StandInDataReader(StatementInfo info, StatementRun run)
        {
            this.run = run;
            // A text whose first statement has no result (an INSERT, say) reports no columns.
            this.info = run == null ? info : run.Info ?? new StatementInfo { Columns = Array.Empty<ColumnInfo>() };
        }

        public ColumnInfo Column(int ordinal) =>
            ordinal >= 0 && ordinal < info.Columns.Length ? info.Columns[ordinal] : throw new IndexOutOfRangeException($"Column index {ordinal} is out of range");

        // The current statement's pointer for the direct reads of the library.
        private IntPtr Row
        {
            get
            {
                if (closed) throw new InvalidOperationException("The data reader is closed");
                IntPtr p = run != null ? run.RawStatement : IntPtr.Zero;
                return p != IntPtr.Zero ? p : throw new InvalidOperationException("No data exists for the row/column.");
            }
        }

        public override int Depth => 0;
        public override int FieldCount => closed ? 0 : info.Columns.Length;
        public override bool HasRows => !closed && run != null && run.HasRows;
        public override bool IsClosed => closed;
        public override int RecordsAffected => run?.RecordsAffected ?? -1;
        public override object this[int ordinal] => GetValue(ordinal);
        public override object this[string name] => GetValue(GetOrdinal(name));

        public override bool Read()
        {
            // A failure met while rows were read ahead (ReadDataReaderRows) comes with the read after the
            // rows before it.
            if (pendingFailure != null)
            {
                var failure = pendingFailure;
                pendingFailure = null;
                failure.Throw();
            }
            return run != null && !closed && run.Read();
        }

        private System.Runtime.ExceptionServices.ExceptionDispatchInfo pendingFailure;

        // Keeps a failure of reading ahead for the next Read.
        internal void DeferFailure(Exception e) =>
            pendingFailure = System.Runtime.ExceptionServices.ExceptionDispatchInfo.Capture(e);

        public override bool NextResult()
        {
            if (run == null || closed || !run.NextResult()) return false;
            info = run.Info;
            return true;
        }

        public override void Close()
        {
            if (closed) return;
            closed = true;
            if (run == null) return;
            try { run.RunAll(stopReading: true); }
            finally { run.Dispose(); }
        }

        protected override void Dispose(bool disposing)
        {
            if (disposing) Close();
            base.Dispose(disposing);
        }

        public override DataTable GetSchemaTable() => info.SchemaTable();
        public override string GetName(int ordinal) => Column(ordinal).Name;
        public override string GetDataTypeName(int ordinal) => TypeMap.TypeName(Column(ordinal).DeclaredType) ?? Column(ordinal).Type.DbType.ToString();
        public override Type GetFieldType(int ordinal) => Column(ordinal).Type.ClrType;

        public override int GetOrdinal(string name)
        {
            for (int i = 0; i < info.Columns.Length; i++)
                if (string.Equals(info.Columns[i].Name, name, StringComparison.Ordinal)) return i;
            for (int i = 0; i < info.Columns.Length; i++)
                if (string.Equals(info.Columns[i].Name, name, StringComparison.OrdinalIgnoreCase)) return i;
            throw new IndexOutOfRangeException($"Column \"{name}\" not found");
        }

        // The current row's value of the column, read through the value readers of the library.
        internal IntPtr ValueAt(int ordinal) => ValueOf(ordinal);

        private IntPtr ValueOf(int ordinal)
        {
            Column(ordinal);
            return NativeStore.ColumnValue(Row, ordinal);
        }

        private int StorageOf(int ordinal) => NativeStore.ValueType(ValueOf(ordinal));

        // The current row's value when the store holds it as text, else null.
        public string StoredText(int ordinal) =>
            TryGetStoredUtf8(ordinal, out byte* p, out int n) ? System.Text.Encoding.UTF8.GetString(p, n) : null;

        // The current row's UTF-8 text when the store holds the value as text; valid until the row moves.
        public bool TryGetStoredUtf8(int ordinal, out byte* text, out int length) => StoredUtf8(ValueOf(ordinal), out text, out length);

        // The columns of the current statement, and its pointer while a row can be read (zero once the
        // reader is closed or has no statement): what a read of a whole row looks up once.
        internal ColumnInfo[] Columns => info.Columns;
        internal IntPtr CurrentStatement => closed || run == null ? IntPtr.Zero : run.RawStatement;
        internal IntPtr ConnectionMutex => run == null ? IntPtr.Zero : run.Mutex;

        // The readers of one value of the current row (from NativeStore.ColumnValue), shared by the
        // per-column getters and the read of a whole row. Each answers false where the store does not
        // hold the value in the form it reads.
        internal static bool StoredUtf8(IntPtr v, out byte* text, out int length)
        {
            if (NativeStore.ValueType(v) != raw.SQLITE_TEXT)
            {
                text = null;
                length = 0;
                return false;
            }
            text = NativeStore.ValueText(v);
            length = text == null ? 0 : NativeStore.ValueBytes(v);
            return true;
        }

        internal static bool IsIntegerType(DbType t) =>
            t is DbType.Byte or DbType.SByte or DbType.Int16 or DbType.Int32 or DbType.Int64 or DbType.UInt16
                or DbType.UInt32 or DbType.UInt64 or DbType.Boolean;

        internal static bool IsRealType(DbType t) =>
            t is DbType.Decimal or DbType.Currency or DbType.VarNumeric or DbType.Double or DbType.Single;

        internal static bool IsDateTimeType(DbType t) => t is DbType.DateTime or DbType.DateTime2 or DbType.Date;

        // An integer column's value (IsIntegerType) when it is stored as an integer.
        internal static bool Int64Of(IntPtr v, out long value)
        {
            if (NativeStore.ValueType(v) == raw.SQLITE_INTEGER)
            {
                value = NativeStore.ValueInt64(v);
                return true;
            }
            value = 0;
            return false;
        }

        // A real or decimal column's value (IsRealType) as a double: see TryGetDouble.
        internal static bool DoubleOf(IntPtr v, DbType t, out double value)
        {
            if (t is DbType.Decimal or DbType.Currency or DbType.VarNumeric)
            {
                if (StoredUtf8(v, out byte* p, out int n) && StoreText.TryParsePlainDecimal(new ReadOnlySpan<byte>(p, n), out value))
                    return true;
                value = 0;
                return false;
            }
            switch (NativeStore.ValueType(v))
            {
                // A single column's value is the single nearest the stored one, as its .NET form is.
                case raw.SQLITE_FLOAT:
                    double d = NativeStore.ValueDouble(v);
                    value = t == DbType.Single ? (float)d : d;
                    return true;
                case raw.SQLITE_INTEGER:
                    long l = NativeStore.ValueInt64(v);
                    value = t == DbType.Single ? (float)l : l;
                    return true;
            }
            value = 0;
            return false;
        }

        // A date or date-time column's value (IsDateTimeType) as ticks: see TryGetTicks.
        internal static bool TicksOf(IntPtr v, DbType t, out long ticks)
        {
            ticks = 0;
            if (!StoredUtf8(v, out byte* p, out int n) || !StoreText.TryParseDateTime(new ReadOnlySpan<byte>(p, n), out ticks))
                return false;
            if (t == DbType.Date) ticks -= ticks % TimeSpan.TicksPerDay;
            return true;
        }

        public override bool IsDBNull(int ordinal) => StorageOf(ordinal) == raw.SQLITE_NULL;

        // The stored value in the .NET form of the column's declared type; a decimal stored as a real
        // keeps its 15 significant digits, as SQLite's own text of it does.
        public override object GetValue(int ordinal)
        {
            IntPtr v = ValueOf(ordinal);
            int storage = NativeStore.ValueType(v);
            DbType t = info.Columns[ordinal].Type.DbType;
            object stored;
            switch (storage)
            {
                case raw.SQLITE_NULL: return DBNull.Value;
                case raw.SQLITE_INTEGER: stored = NativeStore.ValueInt64(v); break;
                case raw.SQLITE_FLOAT: stored = NativeStore.ValueDouble(v); break;
                case raw.SQLITE_TEXT:
                {
                    byte* p = NativeStore.ValueText(v);
                    stored = p == null ? "" : System.Text.Encoding.UTF8.GetString(p, NativeStore.ValueBytes(v));
                    break;
                }
                default:
                {
                    byte* p = NativeStore.ValueBlob(v);
                    int n = p == null ? 0 : NativeStore.ValueBytes(v);
                    stored = n == 0 ? Array.Empty<byte>() : new ReadOnlySpan<byte>(p, n).ToArray();
                    break;
                }
            }
            return TypeMap.FromStored(stored, t);
        }

        // Integer columns holding integers, read without boxing (the hot path of the typed getters).
        public bool TryGetInt64(int ordinal, out long value)
        {
            if (IsIntegerType(Column(ordinal).Type.DbType)) return Int64Of(ValueOf(ordinal), out value);
            value = 0;
            return false;
        }

        // Real columns holding reals or integers, and decimal columns holding plain decimal text, read
        // without boxing (a decimal becomes a double as its .NET form does).
        public bool TryGetDouble(int ordinal, out double value)
        {
            DbType t = Column(ordinal).Type.DbType;
            if (IsRealType(t)) return DoubleOf(ValueOf(ordinal), t, out value);
            value = 0;
            return false;
        }

        // Ticks of a date or date-time column whose text has the store's own layout
        // (YYYY-MM-DD, optionally then a blank or 'T' and HH:MM:SS with up to 7 fraction digits);
        // anything else takes the general parser.
        public bool TryGetTicks(int ordinal, out long ticks)
        {
            DbType t = Column(ordinal).Type.DbType;
            if (IsDateTimeType(t)) return TicksOf(ValueOf(ordinal), t, out ticks);
            ticks = 0;
            return false;
        }

        public override int GetValues(object[] values)
        {
            int n = Math.Min(values.Length, FieldCount);
            for (int i = 0; i < n; i++) values[i] = GetValue(i);
            return n;
        }

        public override bool GetBoolean(int ordinal) => TypeMap.ToBoolean(GetValue(ordinal));
        public override byte GetByte(int ordinal) => Convert.ToByte(GetValue(ordinal));
        public override char GetChar(int ordinal) => Convert.ToChar(GetValue(ordinal));
        public override DateTime GetDateTime(int ordinal) => TypeMap.ToDateTime(GetValue(ordinal));
        public override decimal GetDecimal(int ordinal) => TypeMap.ToDecimal(GetValue(ordinal));
        public override double GetDouble(int ordinal) => Convert.ToDouble(GetValue(ordinal));
        public override float GetFloat(int ordinal) => Convert.ToSingle(GetValue(ordinal));
        public override Guid GetGuid(int ordinal) => (Guid)TypeMap.FromStored(GetValue(ordinal), DbType.Guid);
        public override short GetInt16(int ordinal) => Convert.ToInt16(GetValue(ordinal));
        public override int GetInt32(int ordinal) => Convert.ToInt32(GetValue(ordinal));
        public override long GetInt64(int ordinal) => Convert.ToInt64(GetValue(ordinal));
        public override string GetString(int ordinal) => TypeMap.AsText(GetValue(ordinal));
        public override IEnumerator GetEnumerator() => new DbEnumerator(this);

        public override long GetBytes(int ordinal, long dataOffset, byte[] buffer, int bufferOffset, int length)
        {
            byte[] b = TypeMap.ToBytes(GetValue(ordinal));
            if (buffer == null) return b.Length;
            int n = (int)Math.Max(0, Math.Min(length, b.Length - dataOffset));
            Array.Copy(b, dataOffset, buffer, bufferOffset, n);
            return n;
        }

        public override long GetChars(int ordinal, long dataOffset, char[] buffer, int bufferOffset, int length)
        {
            string s = GetString(ordinal);
            if (buffer == null) return s.Length;
            int n = (int)Math.Max(0, Math.Min(length, s.Length - dataOffset));
            s.CopyTo((int)dataOffset, buffer, bufferOffset, n);
            return n;
        }
    }
}
