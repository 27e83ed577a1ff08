// Entry points of a data table's column collection and of its columns.
using System;
using System.Data;

namespace Velmar.AdoNetWrapper
{
    public static unsafe class ColumnCollectionApi
    {
        private static DataColumnCollection Cols(IntPtr h) => Handles.Get<DataColumnCollection>(h);

        public delegate int ReleaseColumnCollectionDelegate(IntPtr h);
        public static int ReleaseColumnCollection(IntPtr h)
        {
            try { return Api.ReleaseOther(h); }
            catch (Exception) { return Api.Invalid; }
        }

        public delegate int GetColumnsCountDelegate(IntPtr h, int* value);
        public static int GetColumnsCount(IntPtr h, int* value)
        {
            try { var c = Cols(h); if (c == null) return Api.Invalid; *value = c.Count; return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetColumnByIndexDelegate(IntPtr h, int index, IntPtr* column);
        public static int GetColumnByIndex(IntPtr h, int index, IntPtr* column)
        {
            try
            {
                var c = Cols(h);
                if (c == null) return Api.Invalid;
                if (index < 0 || index >= c.Count) return Api.Fail(h, $"Column index {index} is out of range");
                *column = Handles.New(c[index]);
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetColumnByNameDelegate(IntPtr h, char* name, int length, IntPtr* column);
        public static int GetColumnByName(IntPtr h, char* name, int length, IntPtr* column)
        {
            try
            {
                var c = Cols(h);
                if (c == null) return Api.Invalid;
                string n = Api.Text(name, length);
                DataColumn col = c[n];
                if (col == null) return Api.Fail(h, $"Column \"{n}\" not found");
                *column = Handles.New(col);
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int ContainsColumnNameDelegate(IntPtr h, char* name, int length, short* value);
        public static int ContainsColumnName(IntPtr h, char* name, int length, short* value)
        {
            try { var c = Cols(h); if (c == null) return Api.Invalid; *value = Api.Bool(c.Contains(Api.Text(name, length))); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int IndexOfColumnNameDelegate(IntPtr h, char* name, int length, int* value);
        public static int IndexOfColumnName(IntPtr h, char* name, int length, int* value)
        {
            try { var c = Cols(h); if (c == null) return Api.Invalid; *value = c.IndexOf(Api.Text(name, length)); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }
    }

    public static unsafe class ColumnApi
    {
        private static DataColumn Col(IntPtr h) => Handles.Get<DataColumn>(h);

        public delegate int ReleaseColumnDelegate(IntPtr h);
        public static int ReleaseColumn(IntPtr h)
        {
            try { return Api.ReleaseOther(h); }
            catch (Exception) { return Api.Invalid; }
        }

        public delegate int GetColumnAllowDBNullDelegate(IntPtr h, short* value);
        public static int GetColumnAllowDBNull(IntPtr h, short* value)
        {
            try { var c = Col(h); if (c == null) return Api.Invalid; *value = Api.Bool(c.AllowDBNull); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetColumnAutoIncrementDelegate(IntPtr h, short* value);
        public static int GetColumnAutoIncrement(IntPtr h, short* value)
        {
            try { var c = Col(h); if (c == null) return Api.Invalid; *value = Api.Bool(c.AutoIncrement); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetColumnAutoIncrementSeedDelegate(IntPtr h, long* value);
        public static int GetColumnAutoIncrementSeed(IntPtr h, long* value)
        {
            try { var c = Col(h); if (c == null) return Api.Invalid; *value = c.AutoIncrementSeed; return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetColumnAutoIncrementStepDelegate(IntPtr h, long* value);
        public static int GetColumnAutoIncrementStep(IntPtr h, long* value)
        {
            try { var c = Col(h); if (c == null) return Api.Invalid; *value = c.AutoIncrementStep; return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetColumnCaptionDelegate(IntPtr h, IntPtr* value);
        public static int GetColumnCaption(IntPtr h, IntPtr* value)
        {
            try { var c = Col(h); if (c == null) return Api.Invalid; *value = Api.Str(c.Caption); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetColumnNameDelegate(IntPtr h, IntPtr* value);
        public static int GetColumnName(IntPtr h, IntPtr* value)
        {
            try { var c = Col(h); if (c == null) return Api.Invalid; *value = Api.Str(c.ColumnName); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        // The DbType code of the column's .NET type.
        public delegate int GetColumnDataTypeDelegate(IntPtr h, int* value);
        public static int GetColumnDataType(IntPtr h, int* value)
        {
            try { var c = Col(h); if (c == null) return Api.Invalid; *value = (int)TypeMap.DbTypeOf(c.DataType); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        // Local, Unspecified, UnspecifiedLocal, Utc counted from 0.
        public delegate int GetColumnDateTimeModeDelegate(IntPtr h, int* value);
        public static int GetColumnDateTimeMode(IntPtr h, int* value)
        {
            try { var c = Col(h); if (c == null) return Api.Invalid; *value = (int)c.DateTimeMode - 1; return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetColumnDefaultValueDelegate(IntPtr h, IntPtr* value);
        public static int GetColumnDefaultValue(IntPtr h, IntPtr* value)
        {
            try
            {
                var c = Col(h);
                if (c == null) return Api.Invalid;
                object d = c.DefaultValue;
                *value = d == null || d is DBNull ? IntPtr.Zero : Api.Str(TypeMap.AsText(d));
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetColumnExpressionDelegate(IntPtr h, IntPtr* value);
        public static int GetColumnExpression(IntPtr h, IntPtr* value)
        {
            try { var c = Col(h); if (c == null) return Api.Invalid; *value = Api.Str(c.Expression); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetColumnMaxLengthDelegate(IntPtr h, int* value);
        public static int GetColumnMaxLength(IntPtr h, int* value)
        {
            try { var c = Col(h); if (c == null) return Api.Invalid; *value = c.MaxLength; return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetColumnOrdinalDelegate(IntPtr h, int* value);
        public static int GetColumnOrdinal(IntPtr h, int* value)
        {
            try { var c = Col(h); if (c == null) return Api.Invalid; *value = c.Ordinal; return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetColumnPrefixDelegate(IntPtr h, IntPtr* value);
        public static int GetColumnPrefix(IntPtr h, IntPtr* value)
        {
            try { var c = Col(h); if (c == null) return Api.Invalid; *value = Api.Str(c.Prefix); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetColumnReadOnlyDelegate(IntPtr h, short* value);
        public static int GetColumnReadOnly(IntPtr h, short* value)
        {
            try { var c = Col(h); if (c == null) return Api.Invalid; *value = Api.Bool(c.ReadOnly); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetColumnUniqueDelegate(IntPtr h, short* value);
        public static int GetColumnUnique(IntPtr h, short* value)
        {
            try { var c = Col(h); if (c == null) return Api.Invalid; *value = Api.Bool(c.Unique); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }
    }
}
