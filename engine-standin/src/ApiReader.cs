// Entry points of data readers: the current row's values, converted to the width the caller asks for.
using System;
using System.Data;
using System.Data.Common;
using System.Globalization;
using SQLitePCL;

namespace Velmar.AdoNetWrapper
{
    public static unsafe class DataReaderApi
    {
        // Value of a column of the current row; a null value fails where no null can be returned.
        private static object V(DbDataReader r, int i)
        {
            object v = r.GetValue(i);
            return v is DBNull ? throw new InvalidCastException($"The value of column {i} is null") : v;
        }

        private static object VOrNull(DbDataReader r, int i)
        {
            object v = r.GetValue(i);
            return v is DBNull ? null : v;
        }

        // Integer columns of the store are read without boxing: the hot path of a fetch.
        private static long Integer(DbDataReader r, int i)
        {
            if (r is StandInDataReader s && s.TryGetInt64(i, out long l)) return l;
            object v = V(r, i);
            return v is ulong u ? unchecked((long)u) : Convert.ToInt64(v);
        }

        // Ticks of a date-time value: the store's own text layout read directly, else through its .NET form.
        private static long Ticks(DbDataReader r, int i, bool utc) =>
            r is StandInDataReader s && s.TryGetTicks(i, out long t) ? t : ClockTicks(V(r, i), utc);

        private static double Real(DbDataReader r, int i) =>
            r is StandInDataReader s && s.TryGetDouble(i, out double d) ? d : Convert.ToDouble(V(r, i));

        // Column types whose text is the stored text as it stands.
        private static bool IsPlainText(DbType t) =>
            t is DbType.String or DbType.AnsiString or DbType.StringFixedLength or DbType.AnsiStringFixedLength or DbType.Xml;

        private static DbType ColumnDbType(DbDataReader r, int i) =>
            r is StandInDataReader s ? s.Column(i).Type.DbType : TypeMap.DbTypeOf(r.GetFieldType(i));

        // Ticks of the clock time (of UTC for the UTC getters) and the offset in minutes.
        private static long ClockTicks(object v, bool utc) =>
            v is DateTimeOffset o ? (utc ? o.UtcTicks : o.DateTime.Ticks) : TypeMap.TicksOf(v);

        private static int OffsetOf(object v) => v is DateTimeOffset o ? (int)o.Offset.TotalMinutes : 0;

        // Text kept in the store crosses as it stands (exact at any length); other values through .NET decimal.
        private static string DecimalText(DbDataReader r, int i)
        {
            if (r is StandInDataReader s && s.StoredText(i) is string text) return Api.DecimalText(text);
            return VOrNull(r, i) is object v ? Api.DecimalText(v) : null;
        }

        private static string Text(DbDataReader r, int i)
        {
            if (ColumnDbType(r, i) is DbType.Decimal or DbType.Currency or DbType.VarNumeric) return DecimalText(r, i);
            object v = VOrNull(r, i);
            switch (v)
            {
                case null: return null;
                case decimal m: return Api.DecimalText(m);
                case DateTime d when ColumnDbType(r, i) == DbType.Date: return d.ToString("yyyy-MM-dd", CultureInfo.InvariantCulture);
                default: return TypeMap.AsText(v);
            }
        }

        public delegate int GetFieldNameDelegate(IntPtr h, int i, IntPtr* value);
        public static int GetFieldName(IntPtr h, int i, IntPtr* value) => Api.GetTextAt<DbDataReader>(h, i, value, static (r, i) => r.GetName(i));

        public delegate int GetFieldOrdinalDelegate(IntPtr h, char* name, int length, int* value);
        public static int GetFieldOrdinal(IntPtr h, char* name, int length, int* value)
        {
            string n = Api.Text(name, length);
            return Api.ReaderGet<int>(h, value, r => r.GetOrdinal(n));
        }

        public delegate int GetFieldIsDBNullDelegate(IntPtr h, int i, short* value);
        public static int GetFieldIsDBNull(IntPtr h, int i, short* value) => Api.ReaderAt<short>(h, i, value, static (r, i) => Api.Bool(r.IsDBNull(i)));

        public delegate int GetFieldAsBooleanDelegate(IntPtr h, int i, short* value);
        public static int GetFieldAsBoolean(IntPtr h, int i, short* value) =>
            Api.ReaderAt<short>(h, i, value, static (r, i) => Api.Bool(r is StandInDataReader s && s.TryGetInt64(i, out long l) ? l != 0 : TypeMap.ToBoolean(V(r, i))));

        public delegate int GetFieldAsByteDelegate(IntPtr h, int i, byte* value);
        public static int GetFieldAsByte(IntPtr h, int i, byte* value) => Api.ReaderAt<byte>(h, i, value, static (r, i) => checked((byte)Integer(r, i)));

        public delegate int GetFieldAsInt16Delegate(IntPtr h, int i, short* value);
        public static int GetFieldAsInt16(IntPtr h, int i, short* value) => Api.ReaderAt<short>(h, i, value, static (r, i) => checked((short)Integer(r, i)));

        public delegate int GetFieldAsInt32Delegate(IntPtr h, int i, int* value);
        public static int GetFieldAsInt32(IntPtr h, int i, int* value) => Api.ReaderAt<int>(h, i, value, static (r, i) => checked((int)Integer(r, i)));

        // Unsigned 64-bit values cross as their 64 bits.
        public delegate int GetFieldAsInt64Delegate(IntPtr h, int i, long* value);
        public static int GetFieldAsInt64(IntPtr h, int i, long* value) => Api.ReaderAt<long>(h, i, value, static (r, i) => Integer(r, i));

        public delegate int GetFieldAsFloatDelegate(IntPtr h, int i, float* value);
        public static int GetFieldAsFloat(IntPtr h, int i, float* value) => Api.ReaderAt<float>(h, i, value, static (r, i) => r is StandInDataReader s && s.TryGetDouble(i, out double d) ? (float)d : Convert.ToSingle(V(r, i)));

        public delegate int GetFieldAsDoubleDelegate(IntPtr h, int i, double* value);
        public static int GetFieldAsDouble(IntPtr h, int i, double* value) => Api.ReaderAt<double>(h, i, value, static (r, i) => Real(r, i));

        public delegate int GetFieldAsDecimalDelegate(IntPtr h, int i, IntPtr* value);
        public static int GetFieldAsDecimal(IntPtr h, int i, IntPtr* value) =>
            Api.GetTextAt<DbDataReader>(h, i, value, static (r, i) => DecimalText(r, i));

        public delegate int GetFieldAsDateTimeDelegate(IntPtr h, int i, double* value);
        public static int GetFieldAsDateTime(IntPtr h, int i, double* value) =>
            Api.ReaderAt<double>(h, i, value, static (r, i) => TypeMap.TicksToDateTime(Ticks(r, i, false)));

        public delegate int GetFieldAsCharpTicksDelegate(IntPtr h, int i, long* value);
        public static int GetFieldAsCharpTicks(IntPtr h, int i, long* value) =>
            Api.ReaderAt<long>(h, i, value, static (r, i) => Ticks(r, i, false));

        // Date-times without an offset are kept in UTC by the store, so only offset values change here.
        public delegate int GetFieldAsUtcDateTimeDelegate(IntPtr h, int i, double* value);
        public static int GetFieldAsUtcDateTime(IntPtr h, int i, double* value) =>
            Api.ReaderAt<double>(h, i, value, static (r, i) => TypeMap.TicksToDateTime(Ticks(r, i, true)));

        public delegate int GetFieldAsUtcCharpTicksDelegate(IntPtr h, int i, long* value);
        public static int GetFieldAsUtcCharpTicks(IntPtr h, int i, long* value) =>
            Api.ReaderAt<long>(h, i, value, static (r, i) => Ticks(r, i, true));

        public delegate int GetFieldAsDateTimeOffsetDelegate(IntPtr h, int i, double* value, int* offsetMinutes);
        public static int GetFieldAsDateTimeOffset(IntPtr h, int i, double* value, int* offsetMinutes)
        {
            object v = null;
            int status = Api.ReaderAt<double>(h, i, value, (r, i) => TypeMap.TicksToDateTime(ClockTicks(v = V(r, i), false)));
            if (status == Api.Ok) *offsetMinutes = OffsetOf(v);
            return status;
        }

        public delegate int GetFieldAsCharpTicksOffsetDelegate(IntPtr h, int i, long* value, int* offsetMinutes);
        public static int GetFieldAsCharpTicksOffset(IntPtr h, int i, long* value, int* offsetMinutes)
        {
            object v = null;
            int status = Api.ReaderAt<long>(h, i, value, (r, i) => ClockTicks(v = V(r, i), false));
            if (status == Api.Ok) *offsetMinutes = OffsetOf(v);
            return status;
        }

        // The first UTF-16 unit of the value's text.
        public delegate int GetFieldAsCharDelegate(IntPtr h, int i, ushort* value);
        public static int GetFieldAsChar(IntPtr h, int i, ushort* value) =>
            Api.ReaderAt<ushort>(h, i, value, static (r, i) => TypeMap.AsText(V(r, i)) is { Length: > 0 } s ? s[0] : (ushort)0);

        // Text of any value; a null value gives no string.
        public delegate int GetFieldAsStringDelegate(IntPtr h, int i, IntPtr* value);
        public static int GetFieldAsString(IntPtr h, int i, IntPtr* value)
        {
            try
            {
                var r = Handles.Get<DbDataReader>(h);
                if (r == null) return Api.Invalid;
                // Stored text of a text column is decoded straight into the string handle.
                if (r is StandInDataReader s && IsPlainText(s.Column(i).Type.DbType) && s.TryGetStoredUtf8(i, out byte* p, out int n))
                    *value = Handles.NewTextFromUtf8(p, n);
                else
                    *value = Api.Str(Text(r, i));
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        // The text GetFieldAsString gives, as UTF-8 copied into the caller's buffer when the store keeps
        // it so: *length is its byte count (copied only when it fits in capacity), -1 for a null value,
        // and -2 where only GetFieldAsString can answer (other column types, stored bytes that are not
        // well-formed UTF-8, values stored as numbers). One call and no string handle per value.
        public delegate int GetFieldAsUtf8Delegate(IntPtr h, int i, byte* buffer, int capacity, int* length);
        public static int GetFieldAsUtf8(IntPtr h, int i, byte* buffer, int capacity, int* length) =>
            StoredUtf8(h, i, buffer, capacity, length, false);

        // The same for the text GetFieldAsDecimal gives: the stored text when it is already a plain
        // decimal (which that getter hands on unchanged) and the separator is '.'; -2 otherwise.
        public delegate int GetFieldAsDecimalUtf8Delegate(IntPtr h, int i, byte* buffer, int capacity, int* length);
        public static int GetFieldAsDecimalUtf8(IntPtr h, int i, byte* buffer, int capacity, int* length) =>
            StoredUtf8(h, i, buffer, capacity, length, true);

        private static int StoredUtf8(IntPtr h, int i, byte* buffer, int capacity, int* length, bool asDecimal)
        {
            try
            {
                var r = Handles.Get<DbDataReader>(h);
                if (r == null) return Api.Invalid;
                *length = -2;
                if (r is not StandInDataReader s) return Api.Ok;
                int n = StoredUtf8Of(s, i, asDecimal, out byte* p);
                if (n >= 0 && n <= capacity) new ReadOnlySpan<byte>(p, n).CopyTo(new Span<byte>(buffer, n));
                *length = n;
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        // The byte count of the current row's stored UTF-8 that GetFieldAsUtf8 (or, asDecimal,
        // GetFieldAsDecimalUtf8) answers, with its address; -1 for null, -2 where those step aside.
        private static int StoredUtf8Of(StandInDataReader s, int i, bool asDecimal, out byte* p)
        {
            if (!Utf8Answers(s.Column(i).Type.DbType, asDecimal))
            {
                p = null;
                return -2;
            }
            return StoredUtf8Of(s.ValueAt(i), asDecimal, out p);
        }

        // Whether those getters answer for a column of type t at all.
        private static bool Utf8Answers(DbType t, bool asDecimal) => asDecimal ? Api.DecimalSeparator == '.' : IsPlainText(t);

        // The same for one value (NativeStore.ColumnValue) of a column they answer for.
        private static int StoredUtf8Of(IntPtr v, bool asDecimal, out byte* p)
        {
            if (StandInDataReader.StoredUtf8(v, out p, out int n))
            {
                var text = new ReadOnlySpan<byte>(p, n);
                return (asDecimal ? ExactDecimal.IsCanonical(text) : System.Text.Unicode.Utf8.IsValid(text)) ? n : -2;
            }
            return NativeStore.ValueType(v) == raw.SQLITE_NULL ? -1 : -2;
        }

        // ReadDataReader and the listed fields of the row it moves to, in one call. kinds[k] names the
        // getter whose answer field positions[k] gets: 1 GetFieldAsInt32, 2 GetFieldAsInt64,
        // 3 GetFieldAsDouble (its bits), 4 GetFieldAsCharpTicks into values[k]; 5 GetFieldAsUtf8,
        // 6 GetFieldAsDecimalUtf8 into text, each text right after the previous one. lengths[k] is 0 for a
        // number, the byte count of a text, -1 for null, and -2 where the getter itself must be asked (a
        // value these reads do not cover, a getter that would fail, a text that does not fit the rest of
        // textCapacity). Nothing is read past the last row.
        public delegate int ReadDataReaderRowDelegate(IntPtr h, short* hasRow, int count, int* positions, int* kinds,
                                                      long* values, int* lengths, byte* text, int textCapacity);
        public static int ReadDataReaderRow(IntPtr h, short* hasRow, int count, int* positions, int* kinds,
                                            long* values, int* lengths, byte* text, int textCapacity)
        {
            try
            {
                var r = Handles.Get<DbDataReader>(h);
                if (r == null) return Api.Invalid;
                // The step and the reads of the row hold the connection's mutex once, which each of them
                // then enters again as its owner.
                IntPtr mutex = r is StandInDataReader held ? held.ConnectionMutex : IntPtr.Zero;
                if (mutex != IntPtr.Zero) NativeStore.MutexEnter(mutex);
                try
                {
                    bool has = r.Read();
                    *hasRow = Api.Bool(has);
                    if (!has) return Api.Ok;
                    int used = 0;
                    if (r is StandInDataReader s) ReadRowFields(s, count, positions, kinds, values, lengths, text, textCapacity, ref used);
                    else for (int k = 0; k < count; k++) lengths[k] = -2;
                    return Api.Ok;
                }
                finally
                {
                    if (mutex != IntPtr.Zero) NativeStore.MutexLeave(mutex);
                }
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        // Up to maxRows rows in one call, each read as ReadDataReaderRow reads one: the answers of the j-th
        // row at values and lengths [j * count, (j + 1) * count), the texts of all of them one after
        // another in text. The rows read go to rowsRead, and atEnd says that no row was left. The read
        // stops after a row with a field it did not answer (length -2), which its getters then read while
        // it is the current row, and before a row it failed to reach (that failure comes with the next
        // call).
        public delegate int ReadDataReaderRowsDelegate(IntPtr h, int maxRows, int* rowsRead, short* atEnd, int count,
                                                       int* positions, int* kinds, long* values, int* lengths,
                                                       byte* text, int textCapacity);
        public static int ReadDataReaderRows(IntPtr h, int maxRows, int* rowsRead, short* atEnd, int count,
                                             int* positions, int* kinds, long* values, int* lengths, byte* text,
                                             int textCapacity)
        {
            try
            {
                var r = Handles.Get<StandInDataReader>(h);
                if (r == null) return Api.Invalid;
                if (maxRows < 1 || count < 0) throw new ArgumentException("Invalid row count");
                *rowsRead = 0;
                *atEnd = 0;
                IntPtr mutex = r.ConnectionMutex;
                if (mutex != IntPtr.Zero) NativeStore.MutexEnter(mutex);
                try
                {
                    int rows = 0, used = 0;
                    while (rows < maxRows)
                    {
                        bool has;
                        try { has = r.Read(); }
                        catch (Exception e) when (rows > 0)
                        {
                            r.DeferFailure(e);
                            break;
                        }
                        if (!has)
                        {
                            *atEnd = 1;
                            break;
                        }
                        bool answered = ReadRowFields(r, count, positions, kinds, values + (long)rows * count,
                            lengths + (long)rows * count, text, textCapacity, ref used);
                        *rowsRead = ++rows;
                        if (!answered) break;
                    }
                    return Api.Ok;
                }
                finally
                {
                    if (mutex != IntPtr.Zero) NativeStore.MutexLeave(mutex);
                }
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        // The listed fields of the current row (ReadDataReaderRow), their texts placed from text + used on;
        // whether every one of them was answered. The statement and its columns are looked up once for the
        // row; a position out of range is left to its getter.
        private static bool ReadRowFields(StandInDataReader r, int count, int* positions, int* kinds, long* values,
                                          int* lengths, byte* text, int textCapacity, ref int used)
        {
            for (int k = 0; k < count; k++) lengths[k] = -2;
            IntPtr stmt = r.CurrentStatement;
            if (stmt == IntPtr.Zero) return count == 0;
            ColumnInfo[] columns = r.Columns;
            bool answered = true;
            for (int k = 0; k < count; k++)
            {
                int i = positions[k];
                if ((uint)i < (uint)columns.Length)
                {
                    try { used += ReadRowField(stmt, i, columns[i].Type.DbType, kinds[k], values + k, lengths + k, text + used, textCapacity - used); }
                    catch (Exception) { lengths[k] = -2; }
                }
                answered &= lengths[k] != -2;
            }
            return answered;
        }

        // One field of ReadDataReaderRow, the same answer its getter's fast read gives; the text bytes it
        // placed.
        private static int ReadRowField(IntPtr stmt, int i, DbType t, int kind, long* value, int* length, byte* text, int room)
        {
            if (kind < 1 || kind > 6) return 0;
            IntPtr v = NativeStore.ColumnValue(stmt, i);
            switch (kind)
            {
                case 1:
                    if (StandInDataReader.IsIntegerType(t) && StandInDataReader.Int64Of(v, out long l) && l >= int.MinValue && l <= int.MaxValue)
                    { *value = l; *length = 0; return 0; }
                    break;
                case 2:
                    if (StandInDataReader.IsIntegerType(t) && StandInDataReader.Int64Of(v, out long l2)) { *value = l2; *length = 0; return 0; }
                    break;
                case 3:
                    if (StandInDataReader.IsRealType(t) && StandInDataReader.DoubleOf(v, t, out double d))
                    { *value = BitConverter.DoubleToInt64Bits(d); *length = 0; return 0; }
                    break;
                case 4:
                    if (StandInDataReader.IsDateTimeType(t) && StandInDataReader.TicksOf(v, t, out long ticks)) { *value = ticks; *length = 0; return 0; }
                    break;
                default:
                {
                    bool asDecimal = kind == 6;
                    byte* p = null;
                    int n = Utf8Answers(t, asDecimal) ? StoredUtf8Of(v, asDecimal, out p) : -2;
                    if (n >= 0 && n > room) n = -2;
                    if (n > 0) new ReadOnlySpan<byte>(p, n).CopyTo(new Span<byte>(text, n));
                    *length = n;
                    return n > 0 ? n : 0;
                }
            }
            if (NativeStore.ValueType(v) == raw.SQLITE_NULL) *length = -1;
            return 0;
        }

        public delegate int GetFieldAsGuidDelegate(IntPtr h, int i, IntPtr* value);
        public static int GetFieldAsGuid(IntPtr h, int i, IntPtr* value) =>
            Api.GetTextAt<DbDataReader>(h, i, value, static (r, i) => VOrNull(r, i) switch
            {
                null => null,
                Guid g => g.ToString("D"),
                object v => Guid.Parse(TypeMap.AsText(v)).ToString("D"),
            });

        public delegate int GetFieldAsXMLDelegate(IntPtr h, int i, IntPtr* value);
        public static int GetFieldAsXML(IntPtr h, int i, IntPtr* value) =>
            Api.GetTextAt<DbDataReader>(h, i, value, static (r, i) => VOrNull(r, i) is object v ? TypeMap.AsText(v) : null);

        public delegate int GetFieldAsBytesDelegate(IntPtr h, int i, IntPtr* value);
        public static int GetFieldAsBytes(IntPtr h, int i, IntPtr* value)
        {
            try
            {
                var r = Handles.Get<DbDataReader>(h);
                if (r == null) return Api.Invalid;
                object v = VOrNull(r, i);
                *value = v == null ? IntPtr.Zero : Handles.NewBuffer(TypeMap.ToBytes(v));
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldDBTypeDelegate(IntPtr h, int i, ushort* value);
        public static int GetFieldDBType(IntPtr h, int i, ushort* value) => Api.ReaderAt<ushort>(h, i, value, static (r, i) => (ushort)ColumnDbType(r, i));

        public delegate int ReleaseDataReaderDelegate(IntPtr h);
        public static int ReleaseDataReader(IntPtr h) => Api.ReleaseOther(h);

        public delegate int GetDataReaderDepthDelegate(IntPtr h, int* value);
        public static int GetDataReaderDepth(IntPtr h, int* value) => Api.ReaderGet<int>(h, value, static r => r.Depth);

        public delegate int GetDataReaderFieldCountDelegate(IntPtr h, int* value);
        public static int GetDataReaderFieldCount(IntPtr h, int* value) => Api.ReaderGet<int>(h, value, static r => r.FieldCount);

        public delegate int GetDataReaderHasRowsDelegate(IntPtr h, short* value);
        public static int GetDataReaderHasRows(IntPtr h, short* value) => Api.ReaderGet<short>(h, value, static r => Api.Bool(r.HasRows));

        public delegate int GetDataReaderIsClosedDelegate(IntPtr h, short* value);
        public static int GetDataReaderIsClosed(IntPtr h, short* value) => Api.ReaderGet<short>(h, value, static r => Api.Bool(r.IsClosed));

        public delegate int GetDataReaderRecordsAffectedDelegate(IntPtr h, int* value);
        public static int GetDataReaderRecordsAffected(IntPtr h, int* value) => Api.ReaderGet<int>(h, value, static r => r.RecordsAffected);

        public delegate int GetDataReaderVisibleFieldCountDelegate(IntPtr h, int* value);
        public static int GetDataReaderVisibleFieldCount(IntPtr h, int* value) => Api.ReaderGet<int>(h, value, static r => r.VisibleFieldCount);

        public delegate int GetDataReaderSchemaTableDelegate(IntPtr h, IntPtr* table);
        public static int GetDataReaderSchemaTable(IntPtr h, IntPtr* table) => Api.GetObject<DbDataReader>(h, table, static r => r.GetSchemaTable());

        public delegate int NextDataReaderResultDelegate(IntPtr h, short* value);
        public static int NextDataReaderResult(IntPtr h, short* value) => Api.ReaderGet<short>(h, value, static r => Api.Bool(r.NextResult()));

        public delegate int ReadDataReaderDelegate(IntPtr h, short* value);
        public static int ReadDataReader(IntPtr h, short* value) => Api.ReaderGet<short>(h, value, static r => Api.Bool(r.Read()));

        public delegate int CloseDataReaderDelegate(IntPtr h);
        public static int CloseDataReader(IntPtr h) => Api.Do<DbDataReader>(h, static r => r.Close());
    }
}
