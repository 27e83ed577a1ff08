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
            var given = length > 0 && text != null ? new ReadOnlySpan<char>(text, length) : ReadOnlySpan<char>.Empty;
            StandInCommand command = Handles.Get<StandInCommand>(h);
            // The text the command holds, set again: its string is reused (a text of many markers is large,
            // and a copy of it per execution is garbage for the collector).
            if (command != null && given.SequenceEqual(command.CommandText.AsSpan()))
            {
                string same = command.CommandText;
                return Api.Do<StandInCommand>(h, c => c.CommandText = same);
            }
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

        // The values of many input parameters in one call, for statements of many parameters: parameter
        // `parameters[i]` takes a value of kind `kinds[i]`: 0 null, 1 the integer `integers[i]`, 2 the double
        // `doubles[i]`, 3 the boolean `integers[i] != 0`, 4 a text of the next `textLengths[i]` UTF-16 units
        // of `texts` (the texts one after another). Every handle and kind is checked first: a failure sets
        // no value.
        public delegate int SetParameterValuesDelegate(IntPtr h, int count, IntPtr* parameters, int* kinds, long* integers,
            double* doubles, char* texts, int* textLengths);
        public static int SetParameterValues(IntPtr h, int count, IntPtr* parameters, int* kinds, long* integers,
            double* doubles, char* texts, int* textLengths)
        {
            try
            {
                if (Handles.Get<StandInCommand>(h) == null) return Api.Invalid;
                if (count < 0 || (count > 0 && (parameters == null || kinds == null || integers == null || doubles == null ||
                                                textLengths == null)))
                    throw new ArgumentException("Invalid parameter values");
                for (int i = 0; i < count; i++)
                {
                    if (Handles.Get<StandInParameter>(parameters[i]) == null) return Api.Invalid;
                    if (kinds[i] < 0 || kinds[i] > 4) throw new ArgumentException($"Invalid value kind: {kinds[i]}");
                    if (kinds[i] == 4 && (textLengths[i] < 0 || (textLengths[i] > 0 && texts == null)))
                        throw new ArgumentException("Invalid text length");
                }
                long at = 0;
                for (int i = 0; i < count; i++)
                {
                    StandInParameter p = Handles.Get<StandInParameter>(parameters[i]);
                    object old = p.Value;
                    // A value equal to the one held keeps its object: a statement run again with the same
                    // values leaves nothing to the collector.
                    switch (kinds[i])
                    {
                        case 0: p.Value = DBNull.Value; break;
                        case 1: if (!(old is long l && l == integers[i])) p.Value = integers[i]; break;
                        case 2:
                            if (!(old is double d && BitConverter.DoubleToInt64Bits(d) == BitConverter.DoubleToInt64Bits(doubles[i])))
                                p.Value = doubles[i];
                            break;
                        case 3: if (!(old is bool b && b == (integers[i] != 0))) p.Value = integers[i] != 0; break;
                        default:
                        {
                            var text = new ReadOnlySpan<char>(texts + at, textLengths[i]);
                            if (!(old is string t && text.SequenceEqual(t.AsSpan()))) p.Value = text.ToString();
                            at += textLengths[i];
                            break;
                        }
                    }
                }
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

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
