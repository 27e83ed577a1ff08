// Column types of the store: SQLite keeps few storage classes, so every column's declared type names
// the DbType it stands for, and values are converted to that type's .NET form when read.
using System;
using System.Data;
using System.Globalization;
using System.Text;

namespace Velmar.AdoNetWrapper
{
    internal sealed class ColumnType
    {
        public DbType DbType;
        public Type ClrType;
        public int Size;          // characters or bytes; 0 when not bounded
        public int Precision;     // 0 when not numeric
        public int Scale;
        public bool IsLong;
    }

    internal static class TypeMap
    {
        // The ticks of 1899-12-30 00:00, the zero of the date-time doubles.
        public const long DateTimeZeroTicks = 599264352000000000;

        private static readonly CultureInfo Inv = CultureInfo.InvariantCulture;

        // Declared type text -> column type; null when the text names no known type.
        public static ColumnType FromDeclared(string declared)
        {
            if (string.IsNullOrWhiteSpace(declared)) return null;
            string text = declared.Trim().ToUpperInvariant();
            int a = -1, b = -1;
            int open = text.IndexOf('(');
            if (open >= 0)
            {
                int close = text.IndexOf(')', open);
                string args = close > open ? text.Substring(open + 1, close - open - 1) : text.Substring(open + 1);
                string[] parts = args.Split(',');
                if (parts.Length > 0) int.TryParse(parts[0].Trim(), NumberStyles.Integer, Inv, out a);
                if (parts.Length > 1) int.TryParse(parts[1].Trim(), NumberStyles.Integer, Inv, out b);
                text = text.Substring(0, open).Trim();
            }
            if (a <= 0) a = -1;
            switch (ExactBase(text) ?? text)
            {
                case "TINYINT": case "BYTE": case "UINT8": return Fixed(DbType.Byte, 1, 3);
                case "SBYTE": return Fixed(DbType.SByte, 1, 3);
                case "SMALLINT": case "INT16": return Fixed(DbType.Int16, 2, 5);
                case "INT": case "INT32": case "MEDIUMINT": return Fixed(DbType.Int32, 4, 10);
                case "INTEGER": case "BIGINT": case "INT64": return Fixed(DbType.Int64, 8, 19);
                case "UINT16": case "USMALLINT": return Fixed(DbType.UInt16, 2, 5);
                case "UINT32": case "UINT": return Fixed(DbType.UInt32, 4, 10);
                case "UINT64": case "UBIGINT": return Fixed(DbType.UInt64, 8, 20);
                // FLOAT is a double as in SQL's own types, REAL a single.
                case "FLOAT": case "DOUBLE": case "DOUBLE PRECISION": case "FLOAT8": return Fixed(DbType.Double, 8, 15);
                case "REAL": case "SINGLE": case "FLOAT4": return Fixed(DbType.Single, 4, 7);
                case "DECIMAL": case "NUMERIC":
                    return new ColumnType { DbType = DbType.Decimal, Size = 16, Precision = a > 0 ? a : 18, Scale = b >= 0 ? b : 0 };
                case "MONEY": case "CURRENCY": case "SMALLMONEY":
                    return new ColumnType { DbType = DbType.Currency, Size = 8, Precision = 19, Scale = 4 };
                case "BOOLEAN": case "BOOL": case "BIT": return Fixed(DbType.Boolean, 1, 0);
                case "GUID": case "UUID": case "UNIQUEIDENTIFIER": return Fixed(DbType.Guid, 16, 0);
                case "DATE": return Fixed(DbType.Date, 0, 0);
                case "DATETIME": case "TIMESTAMP": case "SMALLDATETIME": return Fixed(DbType.DateTime, 0, 0);
                case "DATETIME2": return Fixed(DbType.DateTime2, 0, 0);
                case "DATETIMEOFFSET": case "TIMESTAMPTZ": return Fixed(DbType.DateTimeOffset, 0, 0);
                case "TIME": return Fixed(DbType.Time, 0, 0);
                case "VARCHAR": case "CHAR": case "CHARACTER": case "VARCHAR2":
                    return Text(DbType.AnsiString, a);
                case "NVARCHAR": case "NCHAR": case "TEXT": case "CLOB": case "NTEXT": case "STRING":
                    return Text(DbType.String, a);
                case "XML": return Text(DbType.Xml, -1);
                case "BLOB": case "BINARY": case "VARBINARY": case "BYTEA":
                    return new ColumnType { DbType = DbType.Binary, Size = a > 0 ? a : 0, IsLong = a <= 0 };
                default: return null;
            }
        }

        // Decimal and money types declared with the word TEXT ("DECIMAL TEXT(12,2)", "MONEY TEXT") keep
        // their values as text, so SQLite stores them exactly (a plain DECIMAL column holds doubles). The
        // word chooses the storage only. Answers the type without it, or null for any other type.
        private static string ExactBase(string upperName)
        {
            string[] words = upperName.Split((char[])null, StringSplitOptions.RemoveEmptyEntries);
            if (words.Length != 2 || words[1] != "TEXT") return null;
            switch (words[0])
            {
                case "DECIMAL": case "NUMERIC": case "MONEY": case "CURRENCY": case "SMALLMONEY": return words[0];
                default: return null;
            }
        }

        // The declared type as callers see it: an exact decimal type without its storage word.
        public static string TypeName(string declared)
        {
            if (declared == null) return null;
            int open = declared.IndexOf('(');
            string head = (open >= 0 ? declared.Substring(0, open) : declared).Trim();
            string exact = ExactBase(head.ToUpperInvariant());
            if (exact == null) return declared;
            string name = head.Substring(0, head.Length - 4).TrimEnd();
            return open >= 0 ? name + declared.Substring(open) : name;
        }

        private static ColumnType Fixed(DbType t, int size, int precision) =>
            new ColumnType { DbType = t, Size = size, Precision = precision };

        private static ColumnType Text(DbType t, int size) =>
            new ColumnType { DbType = t, Size = size > 0 ? size : 0, IsLong = size <= 0 };

        // Type of a column that declares none, from the storage class SQLite reports for it.
        public static ColumnType FromStorage(string storage)
        {
            switch ((storage ?? "").ToUpperInvariant())
            {
                case "INTEGER": return Fixed(DbType.Int64, 8, 19);
                case "REAL": return Fixed(DbType.Double, 8, 15);
                case "BLOB": return new ColumnType { DbType = DbType.Binary, IsLong = true };
                default: return Text(DbType.String, 0);
            }
        }

        public static Type ClrTypeOf(DbType t)
        {
            switch (t)
            {
                case DbType.Byte: return typeof(byte);
                case DbType.SByte: return typeof(sbyte);
                case DbType.Int16: return typeof(short);
                case DbType.Int32: return typeof(int);
                case DbType.Int64: return typeof(long);
                case DbType.UInt16: return typeof(ushort);
                case DbType.UInt32: return typeof(uint);
                case DbType.UInt64: return typeof(ulong);
                case DbType.Double: return typeof(double);
                case DbType.Single: return typeof(float);
                case DbType.Decimal: case DbType.Currency: case DbType.VarNumeric: return typeof(decimal);
                case DbType.Boolean: return typeof(bool);
                case DbType.Guid: return typeof(Guid);
                case DbType.Date: case DbType.DateTime: case DbType.DateTime2: return typeof(DateTime);
                case DbType.DateTimeOffset: return typeof(DateTimeOffset);
                case DbType.Time: return typeof(TimeSpan);
                case DbType.Binary: return typeof(byte[]);
                case DbType.Object: return typeof(object);
                default: return typeof(string);
            }
        }

        public static DbType DbTypeOf(Type t)
        {
            if (t == typeof(byte)) return DbType.Byte;
            if (t == typeof(sbyte)) return DbType.SByte;
            if (t == typeof(short)) return DbType.Int16;
            if (t == typeof(int)) return DbType.Int32;
            if (t == typeof(long)) return DbType.Int64;
            if (t == typeof(ushort)) return DbType.UInt16;
            if (t == typeof(uint)) return DbType.UInt32;
            if (t == typeof(ulong)) return DbType.UInt64;
            if (t == typeof(double)) return DbType.Double;
            if (t == typeof(float)) return DbType.Single;
            if (t == typeof(decimal)) return DbType.Decimal;
            if (t == typeof(bool)) return DbType.Boolean;
            if (t == typeof(Guid)) return DbType.Guid;
            if (t == typeof(DateTime)) return DbType.DateTime;
            if (t == typeof(DateTimeOffset)) return DbType.DateTimeOffset;
            if (t == typeof(TimeSpan)) return DbType.Time;
            if (t == typeof(byte[])) return DbType.Binary;
            if (t == typeof(string)) return DbType.String;
            return DbType.Object;
        }

        // A stored value (long, double, string, byte[]) in the .NET form of the column's type.
        public static object FromStored(object raw, DbType t)
        {
            if (raw == null || raw is DBNull) return DBNull.Value;
            switch (t)
            {
                case DbType.Byte: return Convert.ToByte(Whole(raw), Inv);
                case DbType.SByte: return Convert.ToSByte(Whole(raw), Inv);
                case DbType.Int16: return Convert.ToInt16(Whole(raw), Inv);
                case DbType.Int32: return Convert.ToInt32(Whole(raw), Inv);
                case DbType.Int64: return Convert.ToInt64(Whole(raw), Inv);
                case DbType.UInt16: return Convert.ToUInt16(Whole(raw), Inv);
                case DbType.UInt32: return Convert.ToUInt32(Whole(raw), Inv);
                case DbType.UInt64: return Convert.ToUInt64(Whole(raw), Inv);
                case DbType.Double: return Convert.ToDouble(Numeric(raw), Inv);
                case DbType.Single: return Convert.ToSingle(Numeric(raw), Inv);
                case DbType.Decimal: case DbType.Currency: case DbType.VarNumeric: return ToDecimal(raw);
                case DbType.Boolean: return ToBoolean(raw);
                case DbType.Guid: return raw is byte[] g && g.Length == 16 ? new Guid(g) : Guid.Parse(AsText(raw));
                case DbType.Date: return ToDateTime(raw).Date;
                case DbType.DateTime: case DbType.DateTime2: return ToDateTime(raw);
                case DbType.DateTimeOffset: return DateTimeOffset.Parse(AsText(raw), Inv, DateTimeStyles.AssumeUniversal);
                case DbType.Time: return TimeSpan.Parse(AsText(raw), Inv);
                case DbType.Binary: return ToBytes(raw);
                case DbType.Object: return raw;
                default: return AsText(raw);
            }
        }

        public static byte[] ToBytes(object v) => v as byte[] ?? Encoding.UTF8.GetBytes(AsText(v));

        private static object Numeric(object raw) => raw is string s ? decimal.Parse(s, NumberStyles.Float, Inv) : raw;

        // A stored value of an integer column as a whole number: a real or a decimal text with a fraction
        // is refused, never rounded to a different number.
        private static object Whole(object raw)
        {
            object n = Numeric(raw);
            bool whole = n switch
            {
                double d => Math.Floor(d) == d,
                float f => Math.Floor(f) == f,
                decimal m => decimal.Truncate(m) == m,
                _ => true,
            };
            return whole ? n : throw new InvalidCastException(
                $"The stored value {AsText(raw)} is not a whole number of the column's integer type");
        }

        public static string AsText(object raw)
        {
            switch (raw)
            {
                case string s: return s;
                case byte[] b: return Encoding.UTF8.GetString(b);
                case double d: return d.ToString("R", Inv);
                case float f: return f.ToString("R", Inv);
                case bool v: return v ? "True" : "False";
                case Guid g: return g.ToString("D");
                case DateTime dt: return dt.ToString("yyyy-MM-dd HH:mm:ss.FFFFFFF", Inv);
                case DateTimeOffset dto: return dto.ToString("yyyy-MM-dd HH:mm:ss.FFFFFFFzzz", Inv);
                case IFormattable f: return f.ToString(null, Inv);
                default: return Convert.ToString(raw, Inv);
            }
        }

        public static decimal ToDecimal(object raw)
        {
            switch (raw)
            {
                case decimal m: return m;
                case double d: return (decimal)d;
                case float f: return (decimal)f;
                case string s: return decimal.Parse(s.Trim(), NumberStyles.Float, Inv);
                case bool v: return v ? 1m : 0m;
                default: return Convert.ToDecimal(raw, Inv);
            }
        }

        public static bool ToBoolean(object raw)
        {
            switch (raw)
            {
                case bool v: return v;
                case string s:
                    if (bool.TryParse(s.Trim(), out bool r)) return r;
                    return decimal.Parse(s, NumberStyles.Float, Inv) != 0;
                case double d: return d != 0;
                default: return Convert.ToInt64(raw, Inv) != 0;
            }
        }

        public static DateTime ToDateTime(object raw)
        {
            switch (raw)
            {
                case DateTime dt: return dt;
                case DateTimeOffset dto: return dto.DateTime;
                // A text with an offset (written from an offset value) is taken as its UTC time, the
                // form the store keeps date-times without offset in.
                case string s: return DateTime.Parse(s, Inv, DateTimeStyles.AdjustToUniversal);
                case double jd: return FromJulian(jd);
                case long jl: return FromJulian(jl);
                default: return Convert.ToDateTime(raw, Inv);
            }
        }

        private static DateTime FromJulian(double jd) =>
            new DateTime((long)Math.Round((jd - 1721425.5) * TimeSpan.TicksPerDay), DateTimeKind.Unspecified);

        // .NET ticks of a value for the ticks getters: a time of day counts from 1899-12-30.
        public static long TicksOf(object v)
        {
            switch (v)
            {
                case DateTime dt: return dt.Ticks;
                case DateTimeOffset dto: return dto.DateTime.Ticks;
                case TimeSpan ts: return DateTimeZeroTicks + ts.Ticks;
                default: return ToDateTime(v).Ticks;
            }
        }

        // The date-time double of a tick count: days since 1899-12-30, time of day always positive.
        public static double TicksToDateTime(long ticks)
        {
            long d = ticks - DateTimeZeroTicks;
            long r = d % TimeSpan.TicksPerDay;
            if (r < 0) d -= 2 * (r + TimeSpan.TicksPerDay);
            return (double)d / TimeSpan.TicksPerDay;
        }

        public static long DateTimeToTicks(double value)
        {
            double whole = Math.Truncate(value);
            double fraction = Math.Abs(value - whole);
            return (long)whole * TimeSpan.TicksPerDay + (long)Math.Round(fraction * 86400000.0) * 10000 + DateTimeZeroTicks;
        }
    }
}
