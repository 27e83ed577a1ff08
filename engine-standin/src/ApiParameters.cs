// Entry points of a command's parameter collection and of its parameters.
using System;
using System.Data;

namespace Velmar.AdoNetWrapper
{
    public static unsafe class ParameterCollectionApi
    {
        // Entries taking a parameter argument: it must be a live parameter handle (nil is none).
        private static int WithArg<T>(IntPtr h, IntPtr parameter, T* value, Func<StandInParameterCollection, StandInParameter, T> act) where T : unmanaged
        {
            StandInParameter p = Handles.Get<StandInParameter>(parameter);
            if (p == null) return Api.Invalid;
            return Api.Get<StandInParameterCollection, T>(h, value, c => act(c, p));
        }

        public delegate int ReleaseParameterCollectionDelegate(IntPtr h);
        public static int ReleaseParameterCollection(IntPtr h) => Api.ReleaseOther(h);

        public delegate int GetParametersCountDelegate(IntPtr h, int* value);
        public static int GetParametersCount(IntPtr h, int* value) => Api.Get<StandInParameterCollection, int>(h, value, static c => c.Count);

        public delegate int GetParameterIsFixedSizeDelegate(IntPtr h, short* value);
        public static int GetParameterIsFixedSize(IntPtr h, short* value) =>
            Api.Get<StandInParameterCollection, short>(h, value, static c => Api.Bool(c.IsFixedSize));

        public delegate int GetParameterIsReadOnlyDelegate(IntPtr h, short* value);
        public static int GetParameterIsReadOnly(IntPtr h, short* value) =>
            Api.Get<StandInParameterCollection, short>(h, value, static c => Api.Bool(c.IsReadOnly));

        public delegate int GetParameterByIndexDelegate(IntPtr h, int index, IntPtr* parameter);
        public static int GetParameterByIndex(IntPtr h, int index, IntPtr* parameter) =>
            Api.GetObject<StandInParameterCollection>(h, parameter, c => index >= 0 && index < c.Count
                ? c[index] : throw new IndexOutOfRangeException($"Parameter index {index} is out of range"));

        public delegate int GetParameterByNameDelegate(IntPtr h, char* name, int length, IntPtr* parameter);
        public static int GetParameterByName(IntPtr h, char* name, int length, IntPtr* parameter)
        {
            string n = Api.Text(name, length);
            return Api.GetObject<StandInParameterCollection>(h, parameter, c => c[n]);
        }

        public delegate int ContainsParameterDelegate(IntPtr h, IntPtr parameter, short* value);
        public static int ContainsParameter(IntPtr h, IntPtr parameter, short* value) =>
            WithArg<short>(h, parameter, value, static (c, p) => Api.Bool(c.Contains(p)));

        public delegate int ContainsParameterNameDelegate(IntPtr h, char* name, int length, short* value);
        public static int ContainsParameterName(IntPtr h, char* name, int length, short* value)
        {
            string n = Api.Text(name, length);
            return Api.Get<StandInParameterCollection, short>(h, value, c => Api.Bool(c.Contains(n)));
        }

        public delegate int IndexOfParameterDelegate(IntPtr h, IntPtr parameter, short* value);
        public static int IndexOfParameter(IntPtr h, IntPtr parameter, short* value) =>
            WithArg<short>(h, parameter, value, static (c, p) => (short)c.IndexOf(p));

        public delegate int IndexOfParameterNameDelegate(IntPtr h, char* name, int length, short* value);
        public static int IndexOfParameterName(IntPtr h, char* name, int length, short* value)
        {
            string n = Api.Text(name, length);
            return Api.Get<StandInParameterCollection, short>(h, value, c => (short)c.IndexOf(n));
        }

        public delegate int AddParameterDelegate(IntPtr h, IntPtr parameter, int* position);
        public static int AddParameter(IntPtr h, IntPtr parameter, int* position) =>
            WithArg<int>(h, parameter, position, static (c, p) => c.Add(p));

        public delegate int InsertParameterDelegate(IntPtr h, int position, IntPtr parameter);
        public static int InsertParameter(IntPtr h, int position, IntPtr parameter)
        {
            int unused;
            return WithArg<int>(h, parameter, &unused, (c, p) => { c.Insert(position, p); return 0; });
        }

        public delegate int RemoveParameterDelegate(IntPtr h, IntPtr parameter);
        public static int RemoveParameter(IntPtr h, IntPtr parameter)
        {
            int unused;
            return WithArg<int>(h, parameter, &unused, static (c, p) => { c.Remove(p); return 0; });
        }

        public delegate int RemoveParameterAtDelegate(IntPtr h, int position);
        public static int RemoveParameterAt(IntPtr h, int position) => Api.Do<StandInParameterCollection>(h, c => c.RemoveAt(position));

        public delegate int RemoveParameterAtNameDelegate(IntPtr h, char* name, int length);
        public static int RemoveParameterAtName(IntPtr h, char* name, int length)
        {
            string n = Api.Text(name, length);
            return Api.Do<StandInParameterCollection>(h, c => c.RemoveAt(n));
        }

        // Makes `count` parameters and adds them to the collection in one call, for statements of many
        // parameters: parameter i is named by the next `nameLengths[i]` UTF-16 units of `names` (the names
        // one after another, without terminators) and has direction `directions[i]`; its new handle goes to
        // `handles[i]`. A failure adds none of them and hands out no handle.
        public delegate int AddParametersDelegate(IntPtr h, int count, char* names, int* nameLengths, int* directions, IntPtr* handles);
        public static int AddParameters(IntPtr h, int count, char* names, int* nameLengths, int* directions, IntPtr* handles)
        {
            try
            {
                var c = Handles.Get<StandInParameterCollection>(h);
                if (c == null) return Api.Invalid;
                if (count < 0 || (count > 0 && (nameLengths == null || directions == null || handles == null)))
                    throw new ArgumentException("Invalid parameter list");
                var made = new StandInParameter[count];
                long at = 0;
                for (int i = 0; i < count; i++)
                {
                    int n = nameLengths[i];
                    if (n < 0 || (n > 0 && names == null)) throw new ArgumentException("Invalid parameter name length");
                    var direction = (ParameterDirection)directions[i];
                    if (!Enum.IsDefined(direction)) throw new ArgumentException($"Invalid parameter direction: {directions[i]}");
                    made[i] = new StandInParameter { ParameterName = Api.Text(names + at, n), Direction = direction };
                    at += n;
                }
                foreach (StandInParameter p in made) c.Add(p);
                for (int i = 0; i < count; i++) handles[i] = Handles.New(made[i]);
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int ClearParametersDelegate(IntPtr h);
        public static int ClearParameters(IntPtr h) => Api.Do<StandInParameterCollection>(h, static c => c.Clear());
    }

    public static unsafe class ParameterApi
    {
        private static object NonNull(StandInParameter p) =>
            p.IsNull ? throw new InvalidCastException($"The value of parameter \"{p.ParameterName}\" is null") : p.Value;

        private static int Get<T>(IntPtr h, T* value, Func<object, T> convert) where T : unmanaged =>
            Api.Get<StandInParameter, T>(h, value, p => convert(NonNull(p)));

        // Text of the value; a null value gives no string.
        private static int GetText(IntPtr h, IntPtr* value, Func<object, string> convert) =>
            Api.GetText<StandInParameter>(h, value, p => p.IsNull ? null : convert(p.Value));

        private static int Set(IntPtr h, Func<object> value) => Api.Do<StandInParameter>(h, p => p.Value = value());

        // A value that needs no conversion that could fail: stored without a closure per call.
        private static int SetValue(IntPtr h, object value)
        {
            try
            {
                var p = Handles.Get<StandInParameter>(h);
                if (p == null) return Api.Invalid;
                p.Value = value;
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        private static DateTime FromTicks(long ticks) => new DateTime(ticks, DateTimeKind.Unspecified);

        private static int OffsetOf(object v) => v is DateTimeOffset o ? (int)o.Offset.TotalMinutes : 0;

        public delegate int ReleaseParameterDelegate(IntPtr h);
        public static int ReleaseParameter(IntPtr h) => Api.ReleaseOther(h);

        public delegate int GetParameterIsNullableDelegate(IntPtr h, short* value);
        public static int GetParameterIsNullable(IntPtr h, short* value) => Api.Get<StandInParameter, short>(h, value, static p => Api.Bool(p.IsNullable));

        public delegate int GetParameterNameDelegate(IntPtr h, IntPtr* value);
        public static int GetParameterName(IntPtr h, IntPtr* value) => Api.GetText<StandInParameter>(h, value, static p => p.ParameterName);

        public delegate int SetParameterNameDelegate(IntPtr h, char* text, int length);
        public static int SetParameterName(IntPtr h, char* text, int length)
        {
            string name = Api.Text(text, length);
            return Api.Do<StandInParameter>(h, p => p.ParameterName = name);
        }

        public delegate int GetParameterDbTypeDelegate(IntPtr h, int* value);
        public static int GetParameterDbType(IntPtr h, int* value) => Api.Get<StandInParameter, int>(h, value, static p => (int)p.DbType);

        public delegate int SetParameterDbTypeDelegate(IntPtr h, int value);
        public static int SetParameterDbType(IntPtr h, int value) =>
            Api.Do<StandInParameter>(h, p => p.DbType = Enum.IsDefined((DbType)value) ? (DbType)value : throw new ArgumentException($"Invalid DbType: {value}"));

        public delegate int GetParameterDirectionDelegate(IntPtr h, int* value);
        public static int GetParameterDirection(IntPtr h, int* value) => Api.Get<StandInParameter, int>(h, value, static p => (int)p.Direction);

        public delegate int SetParameterDirectionDelegate(IntPtr h, int value);
        public static int SetParameterDirection(IntPtr h, int value) =>
            Api.Do<StandInParameter>(h, p => p.Direction = Enum.IsDefined((ParameterDirection)value)
                ? (ParameterDirection)value : throw new ArgumentException($"Invalid parameter direction: {value}"));

        public delegate int GetParameterPrecisionDelegate(IntPtr h, short* value);
        public static int GetParameterPrecision(IntPtr h, short* value) => Api.Get<StandInParameter, short>(h, value, static p => p.Precision);

        public delegate int SetParameterPrecisionDelegate(IntPtr h, short value);
        public static int SetParameterPrecision(IntPtr h, short value) => Api.Do<StandInParameter>(h, p => p.Precision = checked((byte)value));

        public delegate int GetParameterScaleDelegate(IntPtr h, short* value);
        public static int GetParameterScale(IntPtr h, short* value) => Api.Get<StandInParameter, short>(h, value, static p => p.Scale);

        public delegate int SetParameterScaleDelegate(IntPtr h, short value);
        public static int SetParameterScale(IntPtr h, short value) => Api.Do<StandInParameter>(h, p => p.Scale = checked((byte)value));

        public delegate int GetParameterSizeDelegate(IntPtr h, int* value);
        public static int GetParameterSize(IntPtr h, int* value) => Api.Get<StandInParameter, int>(h, value, static p => p.Size);

        public delegate int SetParameterSizeDelegate(IntPtr h, int value);
        public static int SetParameterSize(IntPtr h, int value) => Api.Do<StandInParameter>(h, p => p.Size = value);

        public delegate int ClearParameterDelegate(IntPtr h);
        public static int ClearParameter(IntPtr h) => Api.Do<StandInParameter>(h, static p => p.Value = DBNull.Value);

        public delegate int GetParameterIsDBNullDelegate(IntPtr h, short* value);
        public static int GetParameterIsDBNull(IntPtr h, short* value) => Api.Get<StandInParameter, short>(h, value, static p => Api.Bool(p.IsNull));

        public delegate int GetParameterAsBooleanDelegate(IntPtr h, short* value);
        public static int GetParameterAsBoolean(IntPtr h, short* value) => Get(h, value, static v => Api.Bool(TypeMap.ToBoolean(v)));
        public delegate int SetParameterAsBooleanDelegate(IntPtr h, short value);
        public static int SetParameterAsBoolean(IntPtr h, short value) => SetValue(h, value != 0);

        public delegate int GetParameterAsByteDelegate(IntPtr h, byte* value);
        public static int GetParameterAsByte(IntPtr h, byte* value) => Get(h, value, static v => Convert.ToByte(v));
        public delegate int SetParameterAsByteDelegate(IntPtr h, byte value);
        public static int SetParameterAsByte(IntPtr h, byte value) => SetValue(h, value);

        public delegate int GetParameterAsUInt16Delegate(IntPtr h, ushort* value);
        public static int GetParameterAsUInt16(IntPtr h, ushort* value) => Get(h, value, static v => Convert.ToUInt16(v));
        public delegate int SetParameterAsUInt16Delegate(IntPtr h, ushort value);
        public static int SetParameterAsUInt16(IntPtr h, ushort value) => SetValue(h, value);

        public delegate int GetParameterAsUInt32Delegate(IntPtr h, uint* value);
        public static int GetParameterAsUInt32(IntPtr h, uint* value) => Get(h, value, static v => Convert.ToUInt32(v));
        public delegate int SetParameterAsUInt32Delegate(IntPtr h, uint value);
        public static int SetParameterAsUInt32(IntPtr h, uint value) => SetValue(h, value);

        public delegate int GetParameterAsUInt64Delegate(IntPtr h, ulong* value);
        public static int GetParameterAsUInt64(IntPtr h, ulong* value) => Get(h, value, static v => Convert.ToUInt64(v));
        public delegate int SetParameterAsUInt64Delegate(IntPtr h, ulong value);
        public static int SetParameterAsUInt64(IntPtr h, ulong value) => SetValue(h, value);

        public delegate int GetParameterAsSByteDelegate(IntPtr h, sbyte* value);
        public static int GetParameterAsSByte(IntPtr h, sbyte* value) => Get(h, value, static v => Convert.ToSByte(v));
        public delegate int SetParameterAsSByteDelegate(IntPtr h, sbyte value);
        public static int SetParameterAsSByte(IntPtr h, sbyte value) => SetValue(h, value);

        public delegate int GetParameterAsInt16Delegate(IntPtr h, short* value);
        public static int GetParameterAsInt16(IntPtr h, short* value) => Get(h, value, static v => Convert.ToInt16(v));
        public delegate int SetParameterAsInt16Delegate(IntPtr h, short value);
        public static int SetParameterAsInt16(IntPtr h, short value) => SetValue(h, value);

        public delegate int GetParameterAsInt32Delegate(IntPtr h, int* value);
        public static int GetParameterAsInt32(IntPtr h, int* value) => Get(h, value, static v => Convert.ToInt32(v));
        public delegate int SetParameterAsInt32Delegate(IntPtr h, int value);
        public static int SetParameterAsInt32(IntPtr h, int value) => SetValue(h, value);

        public delegate int GetParameterAsInt64Delegate(IntPtr h, long* value);
        public static int GetParameterAsInt64(IntPtr h, long* value) => Get(h, value, static v => Convert.ToInt64(v));
        public delegate int SetParameterAsInt64Delegate(IntPtr h, long value);
        public static int SetParameterAsInt64(IntPtr h, long value) => SetValue(h, value);

        public delegate int GetParameterAsFloatDelegate(IntPtr h, float* value);
        public static int GetParameterAsFloat(IntPtr h, float* value) => Get(h, value, static v => Convert.ToSingle(v));
        public delegate int SetParameterAsFloatDelegate(IntPtr h, float value);
        public static int SetParameterAsFloat(IntPtr h, float value) => SetValue(h, value);

        public delegate int GetParameterAsDoubleDelegate(IntPtr h, double* value);
        public static int GetParameterAsDouble(IntPtr h, double* value) => Get(h, value, static v => Convert.ToDouble(v));
        public delegate int SetParameterAsDoubleDelegate(IntPtr h, double value);
        public static int SetParameterAsDouble(IntPtr h, double value) => SetValue(h, value);

        public delegate int GetParameterAsDecimalDelegate(IntPtr h, IntPtr* value);
        public static int GetParameterAsDecimal(IntPtr h, IntPtr* value) => GetText(h, value, static v => Api.DecimalText(v));
        public delegate int SetParameterAsDecimalDelegate(IntPtr h, char* text, int length);
        public static int SetParameterAsDecimal(IntPtr h, char* text, int length)
        {
            string s = Api.Text(text, length);
            return Set(h, () => Api.ParseDecimal(s));
        }

        public delegate int GetParameterAsCurrencyDelegate(IntPtr h, IntPtr* value);
        public static int GetParameterAsCurrency(IntPtr h, IntPtr* value) => GetParameterAsDecimal(h, value);
        public delegate int SetParameterAsCurrencyDelegate(IntPtr h, char* text, int length);
        public static int SetParameterAsCurrency(IntPtr h, char* text, int length) => SetParameterAsDecimal(h, text, length);

        public delegate int GetParameterAsDateTimeDelegate(IntPtr h, double* value);
        public static int GetParameterAsDateTime(IntPtr h, double* value) =>
            Get(h, value, static v => TypeMap.TicksToDateTime(TypeMap.TicksOf(v)));
        public delegate int SetParameterAsDateTimeDelegate(IntPtr h, double value);
        public static int SetParameterAsDateTime(IntPtr h, double value) => Set(h, () => FromTicks(TypeMap.DateTimeToTicks(value)));

        public delegate int GetParameterAsCharpTicksDelegate(IntPtr h, long* value);
        public static int GetParameterAsCharpTicks(IntPtr h, long* value) => Get(h, value, static v => TypeMap.TicksOf(v));
        public delegate int SetParameterAsCharpTicksDelegate(IntPtr h, long ticks);
        public static int SetParameterAsCharpTicks(IntPtr h, long ticks) => Set(h, () => FromTicks(ticks));

        public delegate int GetParameterAsDateTimeOffsetDelegate(IntPtr h, double* value, int* offsetMinutes);
        public static int GetParameterAsDateTimeOffset(IntPtr h, double* value, int* offsetMinutes)
        {
            object v = null;
            int status = Get(h, value, x => TypeMap.TicksToDateTime(TypeMap.TicksOf(v = x)));
            if (status == Api.Ok) *offsetMinutes = OffsetOf(v);
            return status;
        }
        public delegate int SetParameterAsDateTimeOffsetDelegate(IntPtr h, int offsetMinutes, double value);
        public static int SetParameterAsDateTimeOffset(IntPtr h, int offsetMinutes, double value) =>
            Set(h, () => new DateTimeOffset(FromTicks(TypeMap.DateTimeToTicks(value)), TimeSpan.FromMinutes(offsetMinutes)));

        public delegate int GetParameterAsCharpTicksOffsetDelegate(IntPtr h, long* ticks, int* offsetMinutes);
        public static int GetParameterAsCharpTicksOffset(IntPtr h, long* ticks, int* offsetMinutes)
        {
            object v = null;
            int status = Get(h, ticks, x => TypeMap.TicksOf(v = x));
            if (status == Api.Ok) *offsetMinutes = OffsetOf(v);
            return status;
        }
        public delegate int SetParameterAsCharpTicksOffsetDelegate(IntPtr h, long ticks, int offsetMinutes);
        public static int SetParameterAsCharpTicksOffset(IntPtr h, long ticks, int offsetMinutes) =>
            Set(h, () => new DateTimeOffset(FromTicks(ticks), TimeSpan.FromMinutes(offsetMinutes)));

        public delegate int GetParameterAsAnsiStringDelegate(IntPtr h, IntPtr* value);
        public static int GetParameterAsAnsiString(IntPtr h, IntPtr* value) => GetParameterAsString(h, value);
        public delegate int SetParameterAsAnsiStringDelegate(IntPtr h, char* text, int length);
        public static int SetParameterAsAnsiString(IntPtr h, char* text, int length) => SetParameterAsString(h, text, length);

        public delegate int GetParameterAsStringDelegate(IntPtr h, IntPtr* value);
        public static int GetParameterAsString(IntPtr h, IntPtr* value) =>
            GetText(h, value, static v => v is decimal ? Api.DecimalText(v) : TypeMap.AsText(v));
        public delegate int SetParameterAsStringDelegate(IntPtr h, char* text, int length);
        public static int SetParameterAsString(IntPtr h, char* text, int length)
        {
            return SetValue(h, Api.Text(text, length));
        }

        public delegate int GetParameterAsGuidDelegate(IntPtr h, IntPtr* value);
        public static int GetParameterAsGuid(IntPtr h, IntPtr* value) =>
            GetText(h, value, static v => (v is Guid g ? g : Guid.Parse(TypeMap.AsText(v))).ToString("D"));
        public delegate int SetParameterAsGuidDelegate(IntPtr h, char* text, int length);
        public static int SetParameterAsGuid(IntPtr h, char* text, int length)
        {
            string s = Api.Text(text, length);
            return Set(h, () => Guid.Parse(s));
        }

        public delegate int GetParameterAsXMLDelegate(IntPtr h, IntPtr* value);
        public static int GetParameterAsXML(IntPtr h, IntPtr* value) => GetText(h, value, static v => TypeMap.AsText(v));
        public delegate int SetParameterAsXMLDelegate(IntPtr h, char* text, int length);
        public static int SetParameterAsXML(IntPtr h, char* text, int length) => SetParameterAsString(h, text, length);

        public delegate int GetParameterAsBytesDelegate(IntPtr h, IntPtr* value);
        public static int GetParameterAsBytes(IntPtr h, IntPtr* value)
        {
            try
            {
                var p = Handles.Get<StandInParameter>(h);
                if (p == null) return Api.Invalid;
                *value = p.IsNull ? IntPtr.Zero : Handles.NewBuffer(TypeMap.ToBytes(p.Value));
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }
        public delegate int SetParameterAsBytesDelegate(IntPtr h, byte* bytes, int length);
        public static int SetParameterAsBytes(IntPtr h, byte* bytes, int length)
        {
            IntPtr source = (IntPtr)bytes;
            return Set(h, () => length > 0 && source != IntPtr.Zero ? new ReadOnlySpan<byte>((void*)source, length).ToArray() : Array.Empty<byte>());
        }
    }
}
