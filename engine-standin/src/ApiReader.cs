// Entry points of data readers: the current row's values, converted to the width the caller asks for.
using System;
using System.Data;
using System.Data.Common;

namespace Velmar.AdoNetWrapper
{
    public static unsafe class DataReaderApi
    {
        private static DbDataReader R(IntPtr h) => Handles.Get<DbDataReader>(h);

        // Value of a column of the current row; a null value fails where no null can be returned.
        private static object V(DbDataReader r, int i)
        {
            object v = r.GetValue(i);
            if (v is DBNull) throw new InvalidCastException($"The value of column {i} is null");
            return v;
        }

        private static object VOrNull(DbDataReader r, int i)
        {
            object v = r.GetValue(i);
            return v is DBNull ? null : v;
        }

        internal static DbType ColumnDbType(DbDataReader r, int i) =>
            r is StandInDataReader s ? s.Column(i).Type.DbType : TypeMap.DbTypeOf(r.GetFieldType(i));

        private static long ClockTicks(object v, bool utc)
        {
            if (v is DateTimeOffset o) return utc ? o.UtcTicks : o.DateTime.Ticks;
            return TypeMap.TicksOf(v);
        }

        public delegate int GetFieldNameDelegate(IntPtr h, int i, IntPtr* value);
        public static int GetFieldName(IntPtr h, int i, IntPtr* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = Api.Str(r.GetName(i)); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldOrdinalDelegate(IntPtr h, char* name, int length, int* value);
        public static int GetFieldOrdinal(IntPtr h, char* name, int length, int* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = r.GetOrdinal(Api.Text(name, length)); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldIsDBNullDelegate(IntPtr h, int i, short* value);
        public static int GetFieldIsDBNull(IntPtr h, int i, short* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = Api.Bool(r.IsDBNull(i)); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldAsBooleanDelegate(IntPtr h, int i, short* value);
        public static int GetFieldAsBoolean(IntPtr h, int i, short* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = Api.Bool(TypeMap.ToBoolean(V(r, i))); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldAsByteDelegate(IntPtr h, int i, byte* value);
        public static int GetFieldAsByte(IntPtr h, int i, byte* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = Convert.ToByte(V(r, i)); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldAsInt16Delegate(IntPtr h, int i, short* value);
        public static int GetFieldAsInt16(IntPtr h, int i, short* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = Convert.ToInt16(V(r, i)); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldAsInt32Delegate(IntPtr h, int i, int* value);
        public static int GetFieldAsInt32(IntPtr h, int i, int* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = Convert.ToInt32(V(r, i)); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        // Unsigned 64-bit values cross as their 64 bits.
        public delegate int GetFieldAsInt64Delegate(IntPtr h, int i, long* value);
        public static int GetFieldAsInt64(IntPtr h, int i, long* value)
        {
            try
            {
                var r = R(h);
                if (r == null) return Api.Invalid;
                object v = V(r, i);
                *value = v is ulong u ? unchecked((long)u) : Convert.ToInt64(v);
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldAsFloatDelegate(IntPtr h, int i, float* value);
        public static int GetFieldAsFloat(IntPtr h, int i, float* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = Convert.ToSingle(V(r, i)); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldAsDoubleDelegate(IntPtr h, int i, double* value);
        public static int GetFieldAsDouble(IntPtr h, int i, double* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = Convert.ToDouble(V(r, i)); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldAsDecimalDelegate(IntPtr h, int i, IntPtr* value);
        public static int GetFieldAsDecimal(IntPtr h, int i, IntPtr* value)
        {
            try
            {
                var r = R(h);
                if (r == null) return Api.Invalid;
                object v = VOrNull(r, i);
                *value = v == null ? IntPtr.Zero : Api.Str(Api.DecimalText(TypeMap.ToDecimal(v)));
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldAsDateTimeDelegate(IntPtr h, int i, double* value);
        public static int GetFieldAsDateTime(IntPtr h, int i, double* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = TypeMap.TicksToDateTime(ClockTicks(V(r, i), false)); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldAsCharpTicksDelegate(IntPtr h, int i, long* value);
        public static int GetFieldAsCharpTicks(IntPtr h, int i, long* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = ClockTicks(V(r, i), false); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        // Date-times without an offset are kept in UTC by the store, so only offset values change here.
        public delegate int GetFieldAsUtcDateTimeDelegate(IntPtr h, int i, double* value);
        public static int GetFieldAsUtcDateTime(IntPtr h, int i, double* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = TypeMap.TicksToDateTime(ClockTicks(V(r, i), true)); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldAsUtcCharpTicksDelegate(IntPtr h, int i, long* value);
        public static int GetFieldAsUtcCharpTicks(IntPtr h, int i, long* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = ClockTicks(V(r, i), true); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldAsDateTimeOffsetDelegate(IntPtr h, int i, double* value, int* offsetMinutes);
        public static int GetFieldAsDateTimeOffset(IntPtr h, int i, double* value, int* offsetMinutes)
        {
            try
            {
                var r = R(h);
                if (r == null) return Api.Invalid;
                object v = V(r, i);
                *value = TypeMap.TicksToDateTime(ClockTicks(v, false));
                *offsetMinutes = v is DateTimeOffset o ? (int)o.Offset.TotalMinutes : 0;
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldAsCharpTicksOffsetDelegate(IntPtr h, int i, long* value, int* offsetMinutes);
        public static int GetFieldAsCharpTicksOffset(IntPtr h, int i, long* value, int* offsetMinutes)
        {
            try
            {
                var r = R(h);
                if (r == null) return Api.Invalid;
                object v = V(r, i);
                *value = ClockTicks(v, false);
                *offsetMinutes = v is DateTimeOffset o ? (int)o.Offset.TotalMinutes : 0;
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        // The first UTF-16 unit of the value's text.
        public delegate int GetFieldAsCharDelegate(IntPtr h, int i, ushort* value);
        public static int GetFieldAsChar(IntPtr h, int i, ushort* value)
        {
            try
            {
                var r = R(h);
                if (r == null) return Api.Invalid;
                string s = TypeMap.AsText(V(r, i));
                *value = s.Length > 0 ? s[0] : (ushort)0;
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        // Text of any value; a null value gives no string.
        public delegate int GetFieldAsStringDelegate(IntPtr h, int i, IntPtr* value);
        public static int GetFieldAsString(IntPtr h, int i, IntPtr* value)
        {
            try
            {
                var r = R(h);
                if (r == null) return Api.Invalid;
                object v = VOrNull(r, i);
                *value = v == null ? IntPtr.Zero : Api.Str(v is decimal m ? Api.DecimalText(m) : TypeMap.AsText(v));
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldAsGuidDelegate(IntPtr h, int i, IntPtr* value);
        public static int GetFieldAsGuid(IntPtr h, int i, IntPtr* value)
        {
            try
            {
                var r = R(h);
                if (r == null) return Api.Invalid;
                object v = VOrNull(r, i);
                *value = v == null ? IntPtr.Zero : Api.Str((v is Guid g ? g : Guid.Parse(TypeMap.AsText(v))).ToString("D"));
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldAsXMLDelegate(IntPtr h, int i, IntPtr* value);
        public static int GetFieldAsXML(IntPtr h, int i, IntPtr* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; object v = VOrNull(r, i); *value = v == null ? IntPtr.Zero : Api.Str(TypeMap.AsText(v)); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldAsBytesDelegate(IntPtr h, int i, IntPtr* value);
        public static int GetFieldAsBytes(IntPtr h, int i, IntPtr* value)
        {
            try
            {
                var r = R(h);
                if (r == null) return Api.Invalid;
                object v = VOrNull(r, i);
                *value = v == null ? IntPtr.Zero : Handles.NewBuffer((byte[])TypeMap.FromStored(v is byte[] ? v : TypeMap.AsText(v), DbType.Binary));
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetFieldDBTypeDelegate(IntPtr h, int i, ushort* value);
        public static int GetFieldDBType(IntPtr h, int i, ushort* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = (ushort)ColumnDbType(r, i); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int ReleaseDataReaderDelegate(IntPtr h);
        public static int ReleaseDataReader(IntPtr h)
        {
            try { return Api.ReleaseOther(h); }
            catch (Exception) { return Api.Invalid; }
        }

        public delegate int GetDataReaderDepthDelegate(IntPtr h, int* value);
        public static int GetDataReaderDepth(IntPtr h, int* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = r.Depth; return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetDataReaderFieldCountDelegate(IntPtr h, int* value);
        public static int GetDataReaderFieldCount(IntPtr h, int* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = r.FieldCount; return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetDataReaderHasRowsDelegate(IntPtr h, short* value);
        public static int GetDataReaderHasRows(IntPtr h, short* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = Api.Bool(r.HasRows); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetDataReaderIsClosedDelegate(IntPtr h, short* value);
        public static int GetDataReaderIsClosed(IntPtr h, short* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = Api.Bool(r.IsClosed); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetDataReaderRecordsAffectedDelegate(IntPtr h, int* value);
        public static int GetDataReaderRecordsAffected(IntPtr h, int* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = r.RecordsAffected; return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetDataReaderVisibleFieldCountDelegate(IntPtr h, int* value);
        public static int GetDataReaderVisibleFieldCount(IntPtr h, int* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = r.VisibleFieldCount; return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetDataReaderSchemaTableDelegate(IntPtr h, IntPtr* table);
        public static int GetDataReaderSchemaTable(IntPtr h, IntPtr* table)
        {
            try
            {
                var r = R(h);
                if (r == null) return Api.Invalid;
                DataTable t = r.GetSchemaTable();
                *table = t == null ? IntPtr.Zero : Handles.New(t);
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int NextDataReaderResultDelegate(IntPtr h, short* value);
        public static int NextDataReaderResult(IntPtr h, short* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = Api.Bool(r.NextResult()); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int ReadDataReaderDelegate(IntPtr h, short* value);
        public static int ReadDataReader(IntPtr h, short* value)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; *value = Api.Bool(r.Read()); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int CloseDataReaderDelegate(IntPtr h);
        public static int CloseDataReader(IntPtr h)
        {
            try { var r = R(h); if (r == null) return Api.Invalid; r.Close(); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }
    }
}
