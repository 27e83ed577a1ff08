// Entry points of commands and data tables.
using System;
using System.Data;

namespace Velmar.AdoNetWrapper
{
    // The single value a scalar query answers.
    internal sealed class ValueBox
    {
        public object Value;
    }

    public static unsafe class CommandApi
    {
        public delegate int ReleaseCommandDelegate(IntPtr h);
        public static int ReleaseCommand(IntPtr h) => Api.ReleaseOther(h);

        public delegate int GetCommandTextDelegate(IntPtr h, IntPtr* value);
        public static int GetCommandText(IntPtr h, IntPtr* value) => Api.GetText<StandInCommand>(h, value, static c => c.CommandText);

        public delegate int SetCommandTextDelegate(IntPtr h, char* text, int length);
        public static int SetCommandText(IntPtr h, char* text, int length)
        {
            string s = Api.Text(text, length);
            return Api.Do<StandInCommand>(h, c => c.CommandText = s);
        }

        public delegate int GetCommandTimeoutDelegate(IntPtr h, int* value);
        public static int GetCommandTimeout(IntPtr h, int* value) => Api.Get<StandInCommand, int>(h, value, static c => c.CommandTimeout);

        public delegate int SetCommandTimeoutDelegate(IntPtr h, int value);
        public static int SetCommandTimeout(IntPtr h, int value) =>
            Api.Do<StandInCommand>(h, c => c.CommandTimeout = value >= 0 ? value : throw new ArgumentException($"Invalid command timeout: {value}"));

        public delegate int GetCommandTypeDelegate(IntPtr h, int* value);
        public static int GetCommandType(IntPtr h, int* value) => Api.Get<StandInCommand, int>(h, value, static c => (int)c.CommandType);

        public delegate int SetCommandTypeDelegate(IntPtr h, int value);
        public static int SetCommandType(IntPtr h, int value) =>
            Api.Do<StandInCommand>(h, c => c.CommandType = Enum.IsDefined((CommandType)value)
                ? (CommandType)value : throw new ArgumentException($"Invalid command type: {value}"));

        public delegate int GetCommandConnectionDelegate(IntPtr h, IntPtr* connection);
        public static int GetCommandConnection(IntPtr h, IntPtr* connection) =>
            Api.GetObject<StandInCommand>(h, connection, static c => c.Connection);

        // A nil connection or transaction clears it; any other handle must be live and of that kind.
        private static int SetArgument<T>(IntPtr h, IntPtr argument, Action<StandInCommand, T> set) where T : class
        {
            T value = Handles.Get<T>(argument);
            if (argument != IntPtr.Zero && value == null) return Api.Invalid;
            return Api.Do<StandInCommand>(h, c => set(c, value));
        }

        public delegate int SetCommandConnectionDelegate(IntPtr h, IntPtr connection);
        public static int SetCommandConnection(IntPtr h, IntPtr connection) =>
            SetArgument<StandInConnection>(h, connection, static (c, conn) => c.Connection = conn);

        public delegate int GetCommandTransactionDelegate(IntPtr h, IntPtr* transaction);
        public static int GetCommandTransaction(IntPtr h, IntPtr* transaction) =>
            Api.GetObject<StandInCommand>(h, transaction, static c => c.Transaction);

        public delegate int SetCommandTransactionDelegate(IntPtr h, IntPtr transaction);
        public static int SetCommandTransaction(IntPtr h, IntPtr transaction) =>
            SetArgument<StandInTransaction>(h, transaction, static (c, t) => c.Transaction = t);

        public delegate int GetCommandParametersDelegate(IntPtr h, IntPtr* parameters);
        public static int GetCommandParameters(IntPtr h, IntPtr* parameters) =>
            Api.GetObject<StandInCommand>(h, parameters, static c => c.ParameterList);

        public delegate int ExecuteCommandNonQueryDelegate(IntPtr h, int* rowsAffected);
        public static int ExecuteCommandNonQuery(IntPtr h, int* rowsAffected) =>
            Api.Get<StandInCommand, int>(h, rowsAffected, static c => c.ExecuteNonQuery());

        public delegate int ExecuteCommandScalarDelegate(IntPtr h, IntPtr* value);
        public static int ExecuteCommandScalar(IntPtr h, IntPtr* value) =>
            Api.GetObject<StandInCommand>(h, value, static c => new ValueBox { Value = c.ExecuteScalar() });

        public delegate int ExecuteCommandReaderDelegate(IntPtr h, IntPtr* reader);
        public static int ExecuteCommandReader(IntPtr h, IntPtr* reader) => ExecuteCommandReader2(h, (int)CommandBehavior.Default, reader);

        public delegate int ExecuteCommandReader2Delegate(IntPtr h, int behavior, IntPtr* reader);
        public static int ExecuteCommandReader2(IntPtr h, int behavior, IntPtr* reader) =>
            Api.GetObject<StandInCommand>(h, reader, c => c.ExecuteReader((CommandBehavior)behavior));

        public delegate int PrepareCommandDelegate(IntPtr h);
        public static int PrepareCommand(IntPtr h) => Api.Do<StandInCommand>(h, static c => c.Prepare());

        public delegate int CancelCommandDelegate(IntPtr h);
        public static int CancelCommand(IntPtr h) => Api.Do<StandInCommand>(h, static c => c.Cancel());

        public delegate int CreateCommandParameterDelegate(IntPtr h, IntPtr* parameter);
        public static int CreateCommandParameter(IntPtr h, IntPtr* parameter) =>
            Api.GetObject<StandInCommand>(h, parameter, static c => c.CreateParameter());
    }

    public static unsafe class DataTableApi
    {
        public delegate int ReleaseDataTableDelegate(IntPtr h);
        public static int ReleaseDataTable(IntPtr h) => Api.ReleaseOther(h);

        public delegate int CreateDataTableReaderDelegate(IntPtr h, IntPtr* reader);
        public static int CreateDataTableReader(IntPtr h, IntPtr* reader) =>
            Api.GetObject<DataTable>(h, reader, static t => t.CreateDataReader());

        public delegate int GetDataTableColumnsDelegate(IntPtr h, IntPtr* columns);
        public static int GetDataTableColumns(IntPtr h, IntPtr* columns) => Api.GetObject<DataTable>(h, columns, static t => t.Columns);

        // Keeps the rows whose column matches the pattern (equal, or LIKE-style with '%').
        public delegate int ApplyDataTableFilterDelegate(IntPtr h, char* pattern, int patternLength, char* column, int columnLength);
        public static int ApplyDataTableFilter(IntPtr h, char* pattern, int patternLength, char* column, int columnLength)
        {
            string p = Api.Text(pattern, patternLength), col = Api.Text(column, columnLength);
            return Api.Do<DataTable>(h, t =>
            {
                if (p.Length > 0) SchemaCollections.Filter(t, col, p);
                t.AcceptChanges();
            });
        }
    }
}
