// Entry points of a data table's column collection and of its columns.
using System;
using System.Data;

namespace Velmar.AdoNetWrapper
{
    public static unsafe class ColumnCollectionApi
    {
        public delegate int ReleaseColumnCollectionDelegate(IntPtr h);
        public static int ReleaseColumnCollection(IntPtr h) => Api.ReleaseOther(h);

        public delegate int GetColumnsCountDelegate(IntPtr h, int* value);
        public static int GetColumnsCount(IntPtr h, int* value) => Api.Get<DataColumnCollection, int>(h, value, static c => c.Count);

        public delegate int GetColumnByIndexDelegate(IntPtr h, int index, IntPtr* column);
        public static int GetColumnByIndex(IntPtr h, int index, IntPtr* column) =>
            Api.GetObject<DataColumnCollection>(h, column, c => index >= 0 && index < c.Count
                ? c[index] : throw new IndexOutOfRangeException($"Column index {index} is out of range"));

        public delegate int GetColumnByNameDelegate(IntPtr h, char* name, int length, IntPtr* column);
        public static int GetColumnByName(IntPtr h, char* name, int length, IntPtr* column)
        {
            string n = Api.Text(name, length);
            return Api.GetObject<DataColumnCollection>(h, column, c => c[n] ?? throw new ArgumentException($"Column \"{n}\" not found"));
        }

        public delegate int ContainsColumnNameDelegate(IntPtr h, char* name, int length, short* value);
        public static int ContainsColumnName(IntPtr h, char* name, int length, short* value)
        {
            string n = Api.Text(name, length);
            return Api.Get<DataColumnCollection, short>(h, value, c => Api.Bool(c.Contains(n)));
        }

        public delegate int IndexOfColumnNameDelegate(IntPtr h, char* name, int length, int* value);
        public static int IndexOfColumnName(IntPtr h, char* name, int length, int* value)
        {
            string n = Api.Text(name, length);
            return Api.Get<DataColumnCollection, int>(h, value, c => c.IndexOf(n));
        }
    }

    public static unsafe class ColumnApi
    {
        public delegate int ReleaseColumnDelegate(IntPtr h);
        public static int ReleaseColumn(IntPtr h) => Api.ReleaseOther(h);

        public delegate int GetColumnAllowDBNullDelegate(IntPtr h, short* value);
        public static int GetColumnAllowDBNull(IntPtr h, short* value) => Api.Get<DataColumn, short>(h, value, static c => Api.Bool(c.AllowDBNull));

        public delegate int GetColumnAutoIncrementDelegate(IntPtr h, short* value);
        public static int GetColumnAutoIncrement(IntPtr h, short* value) => Api.Get<DataColumn, short>(h, value, static c => Api.Bool(c.AutoIncrement));

        public delegate int GetColumnAutoIncrementSeedDelegate(IntPtr h, long* value);
        public static int GetColumnAutoIncrementSeed(IntPtr h, long* value) => Api.Get<DataColumn, long>(h, value, static c => c.AutoIncrementSeed);

        public delegate int GetColumnAutoIncrementStepDelegate(IntPtr h, long* value);
        public static int GetColumnAutoIncrementStep(IntPtr h, long* value) => Api.Get<DataColumn, long>(h, value, static c => c.AutoIncrementStep);

        public delegate int GetColumnCaptionDelegate(IntPtr h, IntPtr* value);
        public static int GetColumnCaption(IntPtr h, IntPtr* value) => Api.GetText<DataColumn>(h, value, static c => c.Caption);

        public delegate int GetColumnNameDelegate(IntPtr h, IntPtr* value);
        public static int GetColumnName(IntPtr h, IntPtr* value) => Api.GetText<DataColumn>(h, value, static c => c.ColumnName);

        // The DbType code of the column's .NET type.
        public delegate int GetColumnDataTypeDelegate(IntPtr h, int* value);
        public static int GetColumnDataType(IntPtr h, int* value) => Api.Get<DataColumn, int>(h, value, static c => (int)TypeMap.DbTypeOf(c.DataType));

        // Local, Unspecified, UnspecifiedLocal, Utc counted from 0.
        public delegate int GetColumnDateTimeModeDelegate(IntPtr h, int* value);
        public static int GetColumnDateTimeMode(IntPtr h, int* value) => Api.Get<DataColumn, int>(h, value, static c => (int)c.DateTimeMode - 1);

        public delegate int GetColumnDefaultValueDelegate(IntPtr h, IntPtr* value);
        public static int GetColumnDefaultValue(IntPtr h, IntPtr* value) =>
            Api.GetText<DataColumn>(h, value, static c => c.DefaultValue == null || c.DefaultValue is DBNull ? null : TypeMap.AsText(c.DefaultValue));

        public delegate int GetColumnExpressionDelegate(IntPtr h, IntPtr* value);
        public static int GetColumnExpression(IntPtr h, IntPtr* value) => Api.GetText<DataColumn>(h, value, static c => c.Expression);

        public delegate int GetColumnMaxLengthDelegate(IntPtr h, int* value);
        public static int GetColumnMaxLength(IntPtr h, int* value) => Api.Get<DataColumn, int>(h, value, static c => c.MaxLength);

        public delegate int GetColumnOrdinalDelegate(IntPtr h, int* value);
        public static int GetColumnOrdinal(IntPtr h, int* value) => Api.Get<DataColumn, int>(h, value, static c => c.Ordinal);

        public delegate int GetColumnPrefixDelegate(IntPtr h, IntPtr* value);
        public static int GetColumnPrefix(IntPtr h, IntPtr* value) => Api.GetText<DataColumn>(h, value, static c => c.Prefix);

        public delegate int GetColumnReadOnlyDelegate(IntPtr h, short* value);
        public static int GetColumnReadOnly(IntPtr h, short* value) => Api.Get<DataColumn, short>(h, value, static c => Api.Bool(c.ReadOnly));

        public delegate int GetColumnUniqueDelegate(IntPtr h, short* value);
        public static int GetColumnUnique(IntPtr h, short* value) => Api.Get<DataColumn, short>(h, value, static c => Api.Bool(c.Unique));
    }
}
