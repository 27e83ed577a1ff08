// Result description of a statement and the data reader that hands out typed column values.
using System;
using System.Collections;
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

        public static StatementInfo Describe(SqliteConnection store, string sql)
        {
            sqlite3 db = store.Handle;
            int rc = raw.sqlite3_prepare_v2(db, sql, out sqlite3_stmt stmt, out string _);
            if (rc != raw.SQLITE_OK)
            {
                stmt?.Dispose();
                throw new SqliteException("SQLite Error " + rc + ": '" + raw.sqlite3_errmsg(db).utf8_to_string() + "'.", rc);
            }
            using (stmt)
            {
                if (stmt == null) return new StatementInfo { Columns = Array.Empty<ColumnInfo>() };
                int n = raw.sqlite3_column_count(stmt);
                var cols = new ColumnInfo[n];
                bool undeclared = false;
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
                    if (c.Type == null) undeclared = true;
                    if (c.BaseTable != null && c.BaseColumn != null)
                    {
                        if (raw.sqlite3_table_column_metadata(db, c.BaseCatalog ?? "main", c.BaseTable, c.BaseColumn,
                                out string _, out string _, out int notNull, out int primaryKey, out int autoInc) == raw.SQLITE_OK)
                        {
                            c.AllowDBNull = notNull == 0 && primaryKey == 0;
                            c.IsKey = primaryKey != 0;
                            c.IsAutoIncrement = autoInc != 0;
                        }
                    }
                    cols[i] = c;
                }
                // Columns without a declared type (expressions) take the storage class of the first row
                // of a read-only statement; parameters are unbound (null) at this point.
                if (undeclared && raw.sqlite3_stmt_readonly(stmt) != 0 && raw.sqlite3_step(stmt) == raw.SQLITE_ROW)
                {
                    for (int i = 0; i < n; i++)
                    {
                        if (cols[i].Type != null) continue;
                        switch (raw.sqlite3_column_type(stmt, i))
                        {
                            case raw.SQLITE_INTEGER: cols[i].Type = TypeMap.FromStorage("INTEGER"); break;
                            case raw.SQLITE_FLOAT: cols[i].Type = TypeMap.FromStorage("REAL"); break;
                            case raw.SQLITE_BLOB: cols[i].Type = TypeMap.FromStorage("BLOB"); break;
                        }
                    }
                }
                foreach (ColumnInfo c in cols)
                {
                    c.Type ??= TypeMap.FromStorage("TEXT");
                    c.Type.ClrType = TypeMap.ClrTypeOf(c.Type.DbType);
                }
                return new StatementInfo { Columns = cols };
            }
        }

        public static StatementInfo FromReader(SqliteDataReader r)
        {
            var cols = new ColumnInfo[r.FieldCount];
            for (int i = 0; i < cols.Length; i++)
            {
                string decl = r.GetDataTypeName(i);
                ColumnType t = TypeMap.FromDeclared(decl) ?? TypeMap.FromStorage(decl);
                t.ClrType = TypeMap.ClrTypeOf(t.DbType);
                cols[i] = new ColumnInfo { Name = r.GetName(i), DeclaredType = decl, Type = t, IsExpression = true };
            }
            return new StatementInfo { Columns = cols };
        }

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
                    ct.ClrType, ci.DeclaredType ?? ct.DbType.ToString(), (int)ct.DbType, ct.IsLong, ci.AllowDBNull,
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

    // Reader over one executed command (or over no rows at all, for a schema-only request); every value
    // comes back in the .NET type of its column's declared type.
    internal sealed class StandInDataReader : DbDataReader
    {
        private StatementInfo info;
        private readonly SqliteDataReader inner;
        private readonly SqliteCommand command;
        private bool closed;

        public StandInDataReader(StatementInfo info, SqliteDataReader inner, SqliteCommand command)
        {
            this.info = info;
            this.inner = inner;
            this.command = command;
            // A statement without a result (an INSERT, say) reports no columns.
            if (inner != null && inner.FieldCount != info.Columns.Length) this.info = StatementInfo.FromReader(inner);
        }

        public ColumnInfo Column(int ordinal) =>
            ordinal >= 0 && ordinal < info.Columns.Length ? info.Columns[ordinal] : throw new IndexOutOfRangeException($"Column index {ordinal} is out of range");

        private SqliteDataReader Rows =>
            closed ? throw new InvalidOperationException("The data reader is closed") :
            inner ?? throw new InvalidOperationException("No data: the reader describes the result only");

        public override int Depth => 0;
        public override int FieldCount => closed ? 0 : info.Columns.Length;
        public override bool HasRows => !closed && inner != null && inner.HasRows;
        public override bool IsClosed => closed;
        public override int RecordsAffected => inner?.RecordsAffected ?? -1;
        public override object this[int ordinal] => GetValue(ordinal);
        public override object this[string name] => GetValue(GetOrdinal(name));

        public override bool Read() => inner != null && !closed && inner.Read();

        public override bool NextResult()
        {
            if (inner == null || closed || !inner.NextResult()) return false;
            info = StatementInfo.FromReader(inner);
            return true;
        }

        public override void Close()
        {
            if (closed) return;
            closed = true;
            inner?.Dispose();
            command?.Dispose();
        }

        protected override void Dispose(bool disposing)
        {
            if (disposing) Close();
            base.Dispose(disposing);
        }

        public override DataTable GetSchemaTable() => info.SchemaTable();
        public override string GetName(int ordinal) => Column(ordinal).Name;
        public override string GetDataTypeName(int ordinal) => Column(ordinal).DeclaredType ?? Column(ordinal).Type.DbType.ToString();
        public override Type GetFieldType(int ordinal) => Column(ordinal).Type.ClrType;

        public override int GetOrdinal(string name)
        {
            for (int i = 0; i < info.Columns.Length; i++)
                if (string.Equals(info.Columns[i].Name, name, StringComparison.Ordinal)) return i;
            for (int i = 0; i < info.Columns.Length; i++)
                if (string.Equals(info.Columns[i].Name, name, StringComparison.OrdinalIgnoreCase)) return i;
            throw new IndexOutOfRangeException($"Column \"{name}\" not found");
        }

        public override bool IsDBNull(int ordinal)
        {
            Column(ordinal);
            return Rows.IsDBNull(ordinal);
        }

        // Values are read with the store's getter that suits the declared type: integers and reals
        // directly, decimals from SQLite's own text of the number (exact), the rest from their text.
        public override object GetValue(int ordinal)
        {
            DbType t = Column(ordinal).Type.DbType;
            SqliteDataReader rows = Rows;
            if (rows.IsDBNull(ordinal)) return DBNull.Value;
            switch (t)
            {
                case DbType.Byte: case DbType.SByte: case DbType.Int16: case DbType.Int32: case DbType.Int64:
                case DbType.UInt16: case DbType.UInt32: case DbType.UInt64: case DbType.Boolean:
                    return TypeMap.FromStored(IsInteger(rows, ordinal) ? rows.GetInt64(ordinal) : rows.GetValue(ordinal), t);
                case DbType.Decimal: case DbType.Currency: case DbType.VarNumeric:
                    return TypeMap.FromStored(rows.GetString(ordinal), t);
                default:
                    return TypeMap.FromStored(rows.GetValue(ordinal), t);
            }
        }

        private static bool IsInteger(SqliteDataReader rows, int ordinal) => rows.GetFieldType(ordinal) == typeof(long);

        // Integer columns holding integers, read without boxing (the hot path of the typed getters).
        public bool TryGetInt64(int ordinal, out long value)
        {
            DbType t = Column(ordinal).Type.DbType;
            if (t is DbType.Byte or DbType.SByte or DbType.Int16 or DbType.Int32 or DbType.Int64 or DbType.UInt16
                or DbType.UInt32 or DbType.UInt64 or DbType.Boolean)
            {
                value = Rows.GetInt64(ordinal);
                return true;
            }
            value = 0;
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
        public override Guid GetGuid(int ordinal) => (Guid)TypeMap.FromStored(Rows.GetValue(ordinal), DbType.Guid);
        public override short GetInt16(int ordinal) => Convert.ToInt16(GetValue(ordinal));
        public override int GetInt32(int ordinal) => Convert.ToInt32(GetValue(ordinal));
        public override long GetInt64(int ordinal) => Convert.ToInt64(GetValue(ordinal));
        public override string GetString(int ordinal) => TypeMap.AsText(GetValue(ordinal));
        public override IEnumerator GetEnumerator() => new DbEnumerator(this);

        public override long GetBytes(int ordinal, long dataOffset, byte[] buffer, int bufferOffset, int length)
        {
            var b = (byte[])TypeMap.FromStored(Rows.GetValue(ordinal), DbType.Binary);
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
