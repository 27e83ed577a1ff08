// Schema collections of a store (tables, columns, keys), answered from SQLite's catalog.
using System;
using System.Collections.Generic;
using System.Data;
using System.Text.RegularExpressions;
using Microsoft.Data.Sqlite;

namespace Velmar.AdoNetWrapper
{
    internal static class SchemaCollections
    {
        private const string Catalog = "main";

        private sealed class Collection
        {
            public string Name;
            public string[] Restrictions;
            public Func<StandInConnection, DataTable> Build;
        }

        private static readonly Collection[] Collections =
        {
            new() { Name = "MetaDataCollections", Restrictions = Array.Empty<string>(), Build = _ => MetaDataCollections() },
            new() { Name = "Restrictions", Restrictions = new[] { "CollectionName" }, Build = _ => RestrictionsTable() },
            new() { Name = "Schemas", Restrictions = new[] { "SCHEMA_NAME" }, Build = _ => Schemas() },
            new() { Name = "Tables", Restrictions = new[] { "TABLE_NAME", "TABLE_TYPE" }, Build = c => Tables(c, null) },
            new() { Name = "Views", Restrictions = new[] { "TABLE_NAME" }, Build = c => Tables(c, "VIEW") },
            new() { Name = "Columns", Restrictions = new[] { "TABLE_NAME", "COLUMN_NAME" }, Build = Columns },
            new() { Name = "PrimaryKeys", Restrictions = new[] { "TABLE_NAME", "CONSTRAINT_NAME" }, Build = c => Keys(c, "PRIMARY KEY", false) },
            new() { Name = "PrimaryKeyColumns", Restrictions = new[] { "TABLE_NAME", "CONSTRAINT_NAME" }, Build = c => Keys(c, "PRIMARY KEY", true) },
            new() { Name = "UniqueKeys", Restrictions = new[] { "TABLE_NAME", "CONSTRAINT_NAME" }, Build = c => Keys(c, "UNIQUE", false) },
            new() { Name = "UniqueKeyColumns", Restrictions = new[] { "TABLE_NAME", "CONSTRAINT_NAME" }, Build = c => Keys(c, "UNIQUE", true) },
            new() { Name = "ForeignKeys", Restrictions = new[] { "TABLE_NAME", "CONSTRAINT_NAME" }, Build = c => Keys(c, "FOREIGN KEY", false) },
            new() { Name = "ForeignKeyColumns", Restrictions = new[] { "TABLE_NAME", "CONSTRAINT_NAME" }, Build = c => Keys(c, "FOREIGN KEY", true) },
        };

        public static DataTable Get(StandInConnection connection, string name, string[] restrictions)
        {
            Collection col = Array.Find(Collections, c => string.Equals(c.Name, name, StringComparison.OrdinalIgnoreCase))
                ?? throw new ArgumentException($"The requested collection ({name}) is not defined.");
            if (restrictions.Length > col.Restrictions.Length)
                throw new ArgumentException($"More restrictions were provided than the requested schema ({col.Name}) supports.");
            DataTable t = col.Build(connection);
            t.TableName = col.Name;
            for (int i = 0; i < restrictions.Length; i++)
                if (!string.IsNullOrEmpty(restrictions[i])) Filter(t, col.Restrictions[i], restrictions[i]);
            t.AcceptChanges();
            return t;
        }

        public static bool IsPattern(string text) => text != null && text.IndexOf('%') >= 0;

        // Keeps the rows whose column equals the value (without regard to case) or, for a value with '%',
        // matches it as a LIKE pattern ('%' any text, '_' one character).
        public static void Filter(DataTable t, string column, string value)
        {
            if (!t.Columns.Contains(column)) throw new ArgumentException($"Column \"{column}\" not found");
            Regex like = IsPattern(value)
                ? new Regex("^" + Regex.Escape(value).Replace("%", ".*").Replace("_", ".") + "$",
                    RegexOptions.IgnoreCase | RegexOptions.Singleline | RegexOptions.CultureInvariant)
                : null;
            for (int i = t.Rows.Count - 1; i >= 0; i--)
            {
                object v = t.Rows[i][column];
                string s = v is DBNull ? null : Convert.ToString(v, System.Globalization.CultureInfo.InvariantCulture);
                bool keep = s != null && (like != null ? like.IsMatch(s) : string.Equals(s, value, StringComparison.OrdinalIgnoreCase));
                if (!keep) t.Rows.RemoveAt(i);
            }
        }

        private static DataTable MetaDataCollections()
        {
            var t = Table(("CollectionName", typeof(string)), ("NumberOfRestrictions", typeof(int)), ("NumberOfIdentifierParts", typeof(int)));
            foreach (Collection c in Collections) t.Rows.Add(c.Name, c.Restrictions.Length, c.Restrictions.Length);
            return t;
        }

        private static DataTable RestrictionsTable()
        {
            var t = Table(("CollectionName", typeof(string)), ("RestrictionName", typeof(string)),
                ("RestrictionDefault", typeof(string)), ("RestrictionNumber", typeof(int)));
            foreach (Collection c in Collections)
                for (int i = 0; i < c.Restrictions.Length; i++) t.Rows.Add(c.Name, c.Restrictions[i], DBNull.Value, i + 1);
            return t;
        }

        private static DataTable Schemas()
        {
            var t = Table(("CATALOG_NAME", typeof(string)), ("SCHEMA_NAME", typeof(string)));
            t.Rows.Add(Catalog, Catalog);
            return t;
        }

        private static List<(string Name, string Type)> TableList(StandInConnection c)
        {
            var list = new List<(string, string)>();
            using var cmd = c.StoreCommand();
            cmd.CommandText = "SELECT name, type FROM sqlite_schema WHERE type IN ('table','view') ORDER BY name";
            using var r = cmd.ExecuteReader();
            while (r.Read())
            {
                string name = r.GetString(0);
                string type = r.GetString(1) == "view" ? "VIEW" : name.StartsWith("sqlite_", StringComparison.Ordinal) ? "SYSTEM TABLE" : "TABLE";
                list.Add((name, type));
            }
            return list;
        }

        private static DataTable Tables(StandInConnection c, string onlyType)
        {
            var t = Table(("CATALOG_NAME", typeof(string)), ("SCHEMA_NAME", typeof(string)), ("TABLE_NAME", typeof(string)),
                ("TABLE_TYPE", typeof(string)));
            foreach (var (name, type) in TableList(c))
                if (onlyType == null || type == onlyType) t.Rows.Add(Catalog, Catalog, name, type);
            return t;
        }

        private static DataTable Columns(StandInConnection c)
        {
            var t = Table(("TABLE_CATALOG", typeof(string)), ("TABLE_SCHEMA", typeof(string)), ("TABLE_NAME", typeof(string)),
                ("COLUMN_NAME", typeof(string)), ("ORDINAL_POSITION", typeof(int)), ("COLUMN_DEFAULT", typeof(string)),
                ("IS_NULLABLE", typeof(string)), ("DATA_TYPE", typeof(string)), ("PROVIDER_TYPE", typeof(int)),
                ("CHARACTER_MAXIMUM_LENGTH", typeof(int)), ("CHARACTER_OCTET_LENGTH", typeof(int)),
                ("NUMERIC_PRECISION", typeof(int)), ("NUMERIC_SCALE", typeof(int)), ("IS_KEY", typeof(bool)));
            foreach (var (table, _) in TableList(c))
            {
                using var cmd = c.StoreCommand();
                cmd.CommandText = "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info($t)";
                cmd.Parameters.AddWithValue("$t", table);
                using var r = cmd.ExecuteReader();
                int pos = 0;
                while (r.Read())
                {
                    string decl = r.GetString(1);
                    ColumnType ct = TypeMap.FromDeclared(decl) ?? TypeMap.FromStorage("TEXT");
                    bool text = ct.DbType is DbType.String or DbType.AnsiString or DbType.Xml or DbType.Binary;
                    bool wide = ct.DbType is DbType.String or DbType.Xml;
                    t.Rows.Add(Catalog, Catalog, table, r.GetString(0), ++pos, r.IsDBNull(3) ? DBNull.Value : r.GetString(3),
                        r.GetInt64(2) != 0 || r.GetInt64(4) != 0 ? "NO" : "YES", BaseTypeName(decl), (int)ct.DbType,
                        text && ct.Size > 0 ? ct.Size : DBNull.Value, text && ct.Size > 0 ? ct.Size * (wide ? 2 : 1) : DBNull.Value,
                        ct.Precision > 0 ? ct.Precision : DBNull.Value, ct.Precision > 0 ? ct.Scale : DBNull.Value, r.GetInt64(4) != 0);
                }
            }
            return t;
        }

        private static string BaseTypeName(string decl)
        {
            decl = (TypeMap.TypeName(decl) ?? "").Trim();
            int open = decl.IndexOf('(');
            return (open >= 0 ? decl.Substring(0, open).Trim() : decl).ToUpperInvariant();
        }

        // Primary, unique and foreign keys, or their columns; SQLite names few constraints, so the
        // unnamed ones get names made from their table.
        private static DataTable Keys(StandInConnection c, string type, bool columns)
        {
            var t = Table(("TABLE_CATALOG", typeof(string)), ("TABLE_SCHEMA", typeof(string)), ("TABLE_NAME", typeof(string)),
                ("CONSTRAINT_CATALOG", typeof(string)), ("CONSTRAINT_SCHEMA", typeof(string)), ("CONSTRAINT_NAME", typeof(string)),
                ("CONSTRAINT_TYPE", typeof(string)));
            if (columns)
            {
                t.Columns.Add("COLUMN_NAME", typeof(string));
                t.Columns.Add("ORDINAL_POSITION", typeof(int));
            }
            if (type == "FOREIGN KEY")
            {
                t.Columns.Add("REFERENCED_TABLE_NAME", typeof(string));
                if (columns) t.Columns.Add("REFERENCED_COLUMN_NAME", typeof(string));
            }
            foreach (var (table, kind) in TableList(c))
            {
                if (kind != "TABLE") continue;
                foreach (var key in KeysOf(c, table, type))
                {
                    if (!columns)
                    {
                        DataRow row = t.Rows.Add(Catalog, Catalog, table, Catalog, Catalog, key.Name, type);
                        if (key.Referenced != null) row["REFERENCED_TABLE_NAME"] = key.Referenced;
                        continue;
                    }
                    for (int i = 0; i < key.Columns.Count; i++)
                    {
                        DataRow row = t.Rows.Add(Catalog, Catalog, table, Catalog, Catalog, key.Name, type, key.Columns[i], i + 1);
                        if (key.Referenced != null)
                        {
                            row["REFERENCED_TABLE_NAME"] = key.Referenced;
                            row["REFERENCED_COLUMN_NAME"] = key.ReferencedColumns[i] ?? (object)DBNull.Value;
                        }
                    }
                }
            }
            return t;
        }

        private sealed class Key
        {
            public string Name, Referenced;
            public List<string> Columns = new(), ReferencedColumns = new();
        }

        private static List<Key> KeysOf(StandInConnection c, string table, string type)
        {
            var keys = new List<Key>();
            using var cmd = c.StoreCommand();
            cmd.Parameters.AddWithValue("$t", table);
            if (type == "PRIMARY KEY")
            {
                cmd.CommandText = "SELECT name FROM pragma_table_info($t) WHERE pk > 0 ORDER BY pk";
                var key = new Key { Name = "PK_" + table };
                using var r = cmd.ExecuteReader();
                while (r.Read()) key.Columns.Add(r.GetString(0));
                if (key.Columns.Count > 0) keys.Add(key);
            }
            else if (type == "UNIQUE")
            {
                cmd.CommandText = "SELECT name FROM pragma_index_list($t) WHERE \"unique\" = 1 AND origin IN ('u','c') ORDER BY seq DESC";
                var names = new List<string>();
                using (var r = cmd.ExecuteReader()) while (r.Read()) names.Add(r.GetString(0));
                foreach (string index in names)
                {
                    using var cc = c.StoreCommand();
                    cc.CommandText = "SELECT name FROM pragma_index_info($i) ORDER BY seqno";
                    cc.Parameters.AddWithValue("$i", index);
                    var key = new Key { Name = index };
                    using var r = cc.ExecuteReader();
                    while (r.Read()) key.Columns.Add(r.IsDBNull(0) ? "" : r.GetString(0));
                    keys.Add(key);
                }
            }
            else
            {
                cmd.CommandText = "SELECT id, \"table\", \"from\", \"to\" FROM pragma_foreign_key_list($t) ORDER BY id, seq";
                using var r = cmd.ExecuteReader();
                Key key = null;
                long id = -1;
                while (r.Read())
                {
                    if (key == null || r.GetInt64(0) != id)
                    {
                        id = r.GetInt64(0);
                        key = new Key { Name = "FK_" + table + "_" + r.GetString(1), Referenced = r.GetString(1) };
                        keys.Add(key);
                    }
                    key.Columns.Add(r.GetString(2));
                    key.ReferencedColumns.Add(r.IsDBNull(3) ? null : r.GetString(3));
                }
            }
            return keys;
        }

        private static DataTable Table(params (string Name, Type Type)[] columns)
        {
            var t = new DataTable();
            foreach (var (name, type) in columns) t.Columns.Add(name, type);
            return t;
        }
    }
}
