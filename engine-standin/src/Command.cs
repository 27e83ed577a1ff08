// Command, parameters and their binding to SQLite statements.
using System;
using System.Buffers;
using System.Collections;
using System.Collections.Generic;
using System.Data;
using System.Data.Common;
using System.Globalization;
using Microsoft.Data.Sqlite;
using SQLitePCL;

namespace Velmar.AdoNetWrapper
{
    internal sealed class StandInParameter : DbParameter
    {
        private DbType dbType = DbType.String;
        private bool dbTypeSet;
        private object value = DBNull.Value;

        public override DbType DbType
        {
            get => dbTypeSet ? dbType : (value == null || value is DBNull ? DbType.String : TypeMap.DbTypeOf(value.GetType()));
            set { dbType = value; dbTypeSet = true; }
        }
        public override ParameterDirection Direction { get; set; } = ParameterDirection.Input;
        public override bool IsNullable { get; set; } = true;
        public override string ParameterName { get; set; } = "";
        public override int Size { get; set; }
        public override string SourceColumn { get; set; } = "";
        public override bool SourceColumnNullMapping { get; set; }
        public override object Value { get => value; set => this.value = value ?? DBNull.Value; }
        public override void ResetDbType() { dbTypeSet = false; }
        public bool IsNull => value is DBNull;
    }

    internal sealed class StandInParameterCollection : DbParameterCollection
    {
        private readonly List<StandInParameter> items = new();

        public override int Count => items.Count;
        public override object SyncRoot => items;
        public override int Add(object value) { items.Add(Cast(value)); return items.Count - 1; }
        public override void AddRange(Array values) { foreach (object v in values) Add(v); }
        public override void Clear() => items.Clear();
        public override bool Contains(object value) => value is StandInParameter p && items.Contains(p);
        public override bool Contains(string value) => IndexOf(value) >= 0;
        public override void CopyTo(Array array, int index) => ((ICollection)items).CopyTo(array, index);
        public override IEnumerator GetEnumerator() => items.GetEnumerator();
        protected override DbParameter GetParameter(int index) => items[index];
        protected override DbParameter GetParameter(string parameterName)
        {
            int i = IndexOf(parameterName);
            if (i < 0) throw new IndexOutOfRangeException($"Parameter \"{parameterName}\" not found");
            return items[i];
        }
        public override int IndexOf(object value) => value is StandInParameter p ? items.IndexOf(p) : -1;
        public override int IndexOf(string parameterName) =>
            items.FindIndex(p => NamesEqual(p.ParameterName, parameterName));
        public override void Insert(int index, object value) => items.Insert(index, Cast(value));
        public override void Remove(object value)
        {
            if (!items.Remove(Cast(value))) throw new ArgumentException("The parameter is not in the collection");
        }
        public override void RemoveAt(int index) => items.RemoveAt(index);
        public override void RemoveAt(string parameterName)
        {
            int i = IndexOf(parameterName);
            if (i < 0) throw new IndexOutOfRangeException($"Parameter \"{parameterName}\" not found");
            items.RemoveAt(i);
        }
        protected override void SetParameter(int index, DbParameter value) => items[index] = Cast(value);
        protected override void SetParameter(string parameterName, DbParameter value)
        {
            int i = IndexOf(parameterName);
            if (i < 0) Add(value); else items[i] = Cast(value);
        }
        public new StandInParameter this[int index] => items[index];

        private static StandInParameter Cast(object value) =>
            value as StandInParameter ?? throw new InvalidCastException("The parameter was not made by this engine");

        // Names match without regard to case and to the marker character in front.
        public static bool NamesEqual(string a, string b) =>
            string.Equals(Bare(a), Bare(b), StringComparison.OrdinalIgnoreCase);

        public static string Bare(string name)
        {
            name ??= "";
            return name.Length > 0 && (name[0] == ':' || name[0] == '@' || name[0] == '$') ? name.Substring(1) : name;
        }
    }

    internal sealed class StandInCommand : DbCommand
    {
        private readonly StandInParameterCollection parameters = new();
        private string commandText = "";
        private StatementInfo prepared;

        public override string CommandText
        {
            get => commandText;
            set
            {
                // The same text set again is described anew; its store form stays.
                value ??= "";
                if (!string.Equals(value, commandText, StringComparison.Ordinal)) storeText = null;
                commandText = value;
                prepared = null;
                DropDescribed();
            }
        }

        // The text as it is compiled, and whether its parameters bind by number (NumberedMarkers).
        private string storeText;
        private bool numbered;
        private string StoreText
        {
            get
            {
                if (storeText == null) storeText = NumberedMarkers.ForStore(commandText, out numbered);
                return storeText;
            }
        }
        public override int CommandTimeout { get; set; } = 30;
        public override CommandType CommandType { get; set; } = CommandType.Text;
        public override bool DesignTimeVisible { get; set; }
        public override UpdateRowSource UpdatedRowSource { get; set; }
        protected override DbConnection DbConnection { get; set; }
        protected override DbParameterCollection DbParameterCollection => parameters;
        protected override DbTransaction DbTransaction { get; set; }
        public StandInParameterCollection ParameterList => parameters;

        private StandInConnection Conn =>
            DbConnection as StandInConnection ?? throw new InvalidOperationException("The command has no connection");

        protected override DbParameter CreateDbParameter() => new StandInParameter();

        public override void Cancel() { }

        public override void Prepare() => prepared = Describe();

        private StatementInfo Describe()
        {
            if (CommandType != CommandType.Text) throw new NotSupportedException("Only text commands are supported");
            if (string.IsNullOrWhiteSpace(commandText)) throw new InvalidOperationException("The command text is empty");
            if (prepared == null)
            {
                DropDescribed();
                sqlite3 db = Conn.Store.Handle;
                // A statement of the text kept by the connection from an earlier run is described as it is.
                sqlite3_stmt cached = Conn.Statements.Take(db, StoreText, out describedVersion);
                prepared = cached != null
                    ? StatementInfo.Describe(db, cached, "", out described, true)
                    : StatementInfo.Describe(Conn.Store, StoreText, out described, true);
                describedStore = db;
            }
            return prepared;
        }

        // The statement compiled to describe the text, kept for the first run on the same store: a text of
        // many markers then is compiled once per execution, not twice.
        private sqlite3_stmt described;
        private sqlite3 describedStore;
        // The schema version it was compiled under (StatementCache).
        private long describedVersion = -1;

        private sqlite3_stmt TakeDescribed(out long version)
        {
            version = describedVersion;
            sqlite3_stmt stmt = described;
            described = null;
            if (stmt != null && !ReferenceEquals(describedStore, Conn.Store.Handle))
            {
                stmt.Dispose();
                stmt = null;
            }
            return stmt;
        }

        private void DropDescribed()
        {
            described?.Dispose();
            described = null;
            describedStore = null;
        }

        // The values of the input parameters in the store's formats, by name, into `values` (at least as long
        // as the parameters); their count.
        private int StoreValues((string, object)[] values)
        {
            int n = 0;
            foreach (StandInParameter p in parameters)
            {
                if (p.Direction == ParameterDirection.ReturnValue || p.Direction == ParameterDirection.Output) continue;
                values[n++] = (p.ParameterName ?? "", StoreValue(p));
            }
            return n;
        }

        // A parameter's value as the store keeps it: long, double, text, bytes or null.
        private static object StoreValue(StandInParameter p)
        {
            object v = p.Value;
            if (v is DBNull) return DBNull.Value;
            CultureInfo inv = CultureInfo.InvariantCulture;
            DbType type = p.DbType;
            // Numbers and text of the plain types are kept as they are.
            if ((v is long || v is double || v is string) && type is DbType.Int64 or DbType.Double or DbType.String or DbType.AnsiString)
                return v;
            switch (type)
            {
                case DbType.Date: return TypeMap.ToDateTime(v).ToString("yyyy-MM-dd", inv);
                case DbType.DateTime: case DbType.DateTime2: return TypeMap.AsText(TypeMap.ToDateTime(v));
                case DbType.DateTimeOffset:
                    return TypeMap.AsText(v is DateTimeOffset o ? o : new DateTimeOffset(TypeMap.ToDateTime(v), TimeSpan.Zero));
                case DbType.Time:
                    TimeSpan t = v is TimeSpan ts ? ts : TypeMap.ToDateTime(v).TimeOfDay;
                    return t.ToString("hh\\:mm\\:ss\\.FFFFFFF", inv).TrimEnd('.');
                case DbType.Guid: return (v is Guid g ? g : Guid.Parse(TypeMap.AsText(v))).ToString("D");
                case DbType.Boolean: return TypeMap.ToBoolean(v) ? 1L : 0L;
                case DbType.Binary: return TypeMap.ToBytes(v);
            }
            switch (v)
            {
                case decimal m: return m.ToString(inv);
                case double or float: return Convert.ToDouble(v, inv);
                case ulong u when u > long.MaxValue: return u.ToString(inv);
                case byte or sbyte or short or ushort or int or uint or long or ulong: return Convert.ToInt64(v, inv);
                case bool b: return b ? 1L : 0L;
                case byte[] bytes: return bytes;
                default: return TypeMap.AsText(v);
            }
        }

        // The run of the text: on the statement compiled to describe it, or one the connection kept, or a
        // new one; a text of one statement leaves it with the connection for the next run.
        // The values go in an array of the shared pool, which the run gives back when it ends: a statement of
        // many parameters would otherwise leave a large list to the collector on every execution.
        private StatementRun Run(StatementInfo info)
        {
            sqlite3_stmt stmt = TakeDescribed(out long version);
            if (stmt == null) stmt = Conn.Statements.Take(Conn.Store.Handle, StoreText, out version);
            (string, object)[] values = ArrayPool<(string, object)>.Shared.Rent(parameters.Count);
            int n;
            try
            {
                n = StoreValues(values);
            }
            catch
            {
                stmt?.Dispose();
                StatementRun.GiveBack(values, values.Length);
                throw;
            }
            return new StatementRun(Conn.Store, StoreText, new ArraySegment<(string, object)>(values, 0, n), CommandTimeout,
                info, numbered, stmt, Conn.Statements, version, values);
        }

        protected override DbDataReader ExecuteDbDataReader(CommandBehavior behavior)
        {
            StatementInfo info = Describe();
            if ((behavior & CommandBehavior.SchemaOnly) != 0) return new StandInDataReader(info, null);
            return new StandInDataReader(info, Run(info));
        }

        public override int ExecuteNonQuery()
        {
            if (KeptStatement() is sqlite3_stmt stmt)
            {
                if (keptValues.Length < parameters.Count) keptValues = new (string, object)[parameters.Count];
                int n = StoreValues(keptValues);
                return StatementRun.RunKept(Conn.Store.Handle, stmt, new ArraySegment<(string, object)>(keptValues, 0, n),
                    CommandTimeout, ref keptNames, ref keptIndexes, numbered);
            }
            using StatementRun run = Run(Describe());
            return run.RunAll();
        }

        // A text of one statement without a result keeps its compiled statement between executions, so
        // running it again (executemany) binds and steps without compiling the text anew. Any other text
        // answers null and runs as before.
        private sqlite3_stmt kept;
        private string keptText;
        private sqlite3 keptStore;
        private string[] keptNames;
        private int[] keptIndexes;
        private (string, object)[] keptValues = Array.Empty<(string, object)>();

        private sqlite3_stmt KeptStatement()
        {
            sqlite3 db = Conn.Store.Handle;
            if (keptText == commandText && ReferenceEquals(keptStore, db)) return kept;
            DropKept();
            keptText = commandText;
            keptStore = db;
            if (raw.sqlite3_prepare_v2(db, StoreText, out sqlite3_stmt stmt, out string tail) != raw.SQLITE_OK ||
                StatementInfo.IsEmpty(stmt) || !string.IsNullOrWhiteSpace(tail) || raw.sqlite3_column_count(stmt) != 0)
            {
                stmt?.Dispose();
                return null;
            }
            return kept = stmt;
        }

        private void DropKept()
        {
            kept?.Dispose();
            kept = null;
            keptText = null;
            keptStore = null;
            keptNames = null;
            keptIndexes = null;
        }

        protected override void Dispose(bool disposing)
        {
            if (disposing)
            {
                DropKept();
                DropDescribed();
            }
            base.Dispose(disposing);
        }

        public override object ExecuteScalar()
        {
            using DbDataReader r = ExecuteDbDataReader(CommandBehavior.Default);
            return r.Read() && r.FieldCount > 0 ? r.GetValue(0) : DBNull.Value;
        }
    }
}
