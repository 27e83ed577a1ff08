// Entry points of commands and data tables.
using System;
using System.Data;
using System.Data.Common;

namespace Velmar.AdoNetWrapper
{
    // The single value a scalar query answers.
    internal sealed class ValueBox
    {
        public object Value;
    }

    public static unsafe class CommandApi
    {
        private static StandInCommand Cmd(IntPtr h) => Handles.Get<StandInCommand>(h);

        public delegate int ReleaseCommandDelegate(IntPtr h);
        public static int ReleaseCommand(IntPtr h)
        {
            try { return Api.ReleaseOther(h); }
            catch (Exception) { return Api.Invalid; }
        }

        public delegate int GetCommandTextDelegate(IntPtr h, IntPtr* value);
        public static int GetCommandText(IntPtr h, IntPtr* value)
        {
            try { var c = Cmd(h); if (c == null) return Api.Invalid; *value = Api.Str(c.CommandText); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int SetCommandTextDelegate(IntPtr h, char* text, int length);
        public static int SetCommandText(IntPtr h, char* text, int length)
        {
            try { var c = Cmd(h); if (c == null) return Api.Invalid; c.CommandText = Api.Text(text, length); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetCommandTimeoutDelegate(IntPtr h, int* value);
        public static int GetCommandTimeout(IntPtr h, int* value)
        {
            try { var c = Cmd(h); if (c == null) return Api.Invalid; *value = c.CommandTimeout; return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int SetCommandTimeoutDelegate(IntPtr h, int value);
        public static int SetCommandTimeout(IntPtr h, int value)
        {
            try
            {
                var c = Cmd(h);
                if (c == null) return Api.Invalid;
                if (value < 0) return Api.Fail(h, $"Invalid command timeout: {value}");
                c.CommandTimeout = value;
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetCommandTypeDelegate(IntPtr h, int* value);
        public static int GetCommandType(IntPtr h, int* value)
        {
            try { var c = Cmd(h); if (c == null) return Api.Invalid; *value = (int)c.CommandType; return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int SetCommandTypeDelegate(IntPtr h, int value);
        public static int SetCommandType(IntPtr h, int value)
        {
            try
            {
                var c = Cmd(h);
                if (c == null) return Api.Invalid;
                var type = (CommandType)value;
                if (!Enum.IsDefined(type)) return Api.Fail(h, $"Invalid command type: {value}");
                c.CommandType = type;
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetCommandConnectionDelegate(IntPtr h, IntPtr* connection);
        public static int GetCommandConnection(IntPtr h, IntPtr* connection)
        {
            try { var c = Cmd(h); if (c == null) return Api.Invalid; *connection = c.Connection == null ? IntPtr.Zero : Handles.New(c.Connection); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int SetCommandConnectionDelegate(IntPtr h, IntPtr connection);
        public static int SetCommandConnection(IntPtr h, IntPtr connection)
        {
            try
            {
                var c = Cmd(h);
                if (c == null) return Api.Invalid;
                StandInConnection conn = null;
                if (connection != IntPtr.Zero && (conn = Handles.Get<StandInConnection>(connection)) == null) return Api.Invalid;
                c.Connection = conn;
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetCommandTransactionDelegate(IntPtr h, IntPtr* transaction);
        public static int GetCommandTransaction(IntPtr h, IntPtr* transaction)
        {
            try { var c = Cmd(h); if (c == null) return Api.Invalid; *transaction = c.Transaction == null ? IntPtr.Zero : Handles.New(c.Transaction); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int SetCommandTransactionDelegate(IntPtr h, IntPtr transaction);
        public static int SetCommandTransaction(IntPtr h, IntPtr transaction)
        {
            try
            {
                var c = Cmd(h);
                if (c == null) return Api.Invalid;
                StandInTransaction t = null;
                if (transaction != IntPtr.Zero && (t = Handles.Get<StandInTransaction>(transaction)) == null) return Api.Invalid;
                c.Transaction = t;
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetCommandParametersDelegate(IntPtr h, IntPtr* parameters);
        public static int GetCommandParameters(IntPtr h, IntPtr* parameters)
        {
            try { var c = Cmd(h); if (c == null) return Api.Invalid; *parameters = Handles.New(c.ParameterList); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int ExecuteCommandNonQueryDelegate(IntPtr h, int* rowsAffected);
        public static int ExecuteCommandNonQuery(IntPtr h, int* rowsAffected)
        {
            try { var c = Cmd(h); if (c == null) return Api.Invalid; *rowsAffected = c.ExecuteNonQuery(); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int ExecuteCommandScalarDelegate(IntPtr h, IntPtr* value);
        public static int ExecuteCommandScalar(IntPtr h, IntPtr* value)
        {
            try { var c = Cmd(h); if (c == null) return Api.Invalid; *value = Handles.New(new ValueBox { Value = c.ExecuteScalar() }); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int ExecuteCommandReaderDelegate(IntPtr h, IntPtr* reader);
        public static int ExecuteCommandReader(IntPtr h, IntPtr* reader) => ExecuteCommandReader2(h, (int)CommandBehavior.Default, reader);

        public delegate int ExecuteCommandReader2Delegate(IntPtr h, int behavior, IntPtr* reader);
        public static int ExecuteCommandReader2(IntPtr h, int behavior, IntPtr* reader)
        {
            try { var c = Cmd(h); if (c == null) return Api.Invalid; *reader = Handles.New(c.ExecuteReader((CommandBehavior)behavior)); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int PrepareCommandDelegate(IntPtr h);
        public static int PrepareCommand(IntPtr h)
        {
            try { var c = Cmd(h); if (c == null) return Api.Invalid; c.Prepare(); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int CancelCommandDelegate(IntPtr h);
        public static int CancelCommand(IntPtr h)
        {
            try { var c = Cmd(h); if (c == null) return Api.Invalid; c.Cancel(); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int CreateCommandParameterDelegate(IntPtr h, IntPtr* parameter);
        public static int CreateCommandParameter(IntPtr h, IntPtr* parameter)
        {
            try { var c = Cmd(h); if (c == null) return Api.Invalid; *parameter = Handles.New(c.CreateParameter()); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }
    }

    public static unsafe class DataTableApi
    {
        private static DataTable Table(IntPtr h) => Handles.Get<DataTable>(h);

        public delegate int ReleaseDataTableDelegate(IntPtr h);
        public static int ReleaseDataTable(IntPtr h)
        {
            try { return Api.ReleaseOther(h); }
            catch (Exception) { return Api.Invalid; }
        }

        public delegate int CreateDataTableReaderDelegate(IntPtr h, IntPtr* reader);
        public static int CreateDataTableReader(IntPtr h, IntPtr* reader)
        {
            try { var t = Table(h); if (t == null) return Api.Invalid; *reader = Handles.New(t.CreateDataReader()); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetDataTableColumnsDelegate(IntPtr h, IntPtr* columns);
        public static int GetDataTableColumns(IntPtr h, IntPtr* columns)
        {
            try { var t = Table(h); if (t == null) return Api.Invalid; *columns = Handles.New(t.Columns); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        // Keeps the rows whose column matches the pattern (exact, or LIKE-style with '%').
        public delegate int ApplyDataTableFilterDelegate(IntPtr h, char* pattern, int patternLength, char* column, int columnLength);
        public static int ApplyDataTableFilter(IntPtr h, char* pattern, int patternLength, char* column, int columnLength)
        {
            try
            {
                var t = Table(h);
                if (t == null) return Api.Invalid;
                string p = Api.Text(pattern, patternLength);
                if (p.Length > 0) SchemaCollections.Filter(t, Api.Text(column, columnLength), p);
                t.AcceptChanges();
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }
    }
}
