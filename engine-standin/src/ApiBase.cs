// Entry points for strings, buffers, errors, the factory and the test hook. Every entry point is a
// static method with a nested delegate type of the same shape; no exception ever leaves one.
using System;
using System.Data;
using System.Data.Common;
using System.Globalization;
using System.Runtime.InteropServices;
using Velmar.AdoNetWrapper;

namespace Velmar.AdoNetWrapper
{
    // Shared helpers of the entry points.
    internal static unsafe class Api
    {
        public const int Ok = 0;
        public const int Invalid = Handles.InvalidHandle;

        // Decimal separator of decimal and currency texts; set through the factory.
        public static volatile char DecimalSeparator = '.';

        public static string Text(char* p, int length) => p == null || length <= 0 ? "" : new string(p, 0, length);
        public static short Bool(bool b) => b ? (short)1 : (short)0;
        public static IntPtr Str(string s) => Handles.NewString(s);

        public static int Fail(IntPtr h, Exception e) => Handles.Fail(h, e);
        public static int Fail(IntPtr h, string message) => Handles.Fail(h, message);

        // The shapes every entry point shares: find the object behind the handle (-100 when there is
        // none of that kind), act, write the outputs, and turn any exception into a failure status.
        public static int Do<TObj>(IntPtr h, Action<TObj> act) where TObj : class
        {
            try { var o = Handles.Get<TObj>(h); if (o == null) return Invalid; act(o); return Ok; }
            catch (Exception e) { return Fail(h, e); }
        }

        public static int Get<TObj, T>(IntPtr h, T* value, Func<TObj, T> read) where TObj : class where T : unmanaged
        {
            try { var o = Handles.Get<TObj>(h); if (o == null) return Invalid; *value = read(o); return Ok; }
            catch (Exception e) { return Fail(h, e); }
        }

        public static int GetAt<TObj, T>(IntPtr h, int index, T* value, Func<TObj, int, T> read) where TObj : class where T : unmanaged
        {
            try { var o = Handles.Get<TObj>(h); if (o == null) return Invalid; *value = read(o, index); return Ok; }
            catch (Exception e) { return Fail(h, e); }
        }

        // The same shapes for data readers, the entries of every fetched value: with the reader's type
        // fixed here the handle's object is checked with a plain class test.
        public static int ReaderGet<T>(IntPtr h, T* value, Func<DbDataReader, T> read) where T : unmanaged
        {
            try { var r = Handles.Get<DbDataReader>(h); if (r == null) return Invalid; *value = read(r); return Ok; }
            catch (Exception e) { return Fail(h, e); }
        }

        public static int ReaderAt<T>(IntPtr h, int index, T* value, Func<DbDataReader, int, T> read) where T : unmanaged
        {
            try { var r = Handles.Get<DbDataReader>(h); if (r == null) return Invalid; *value = read(r, index); return Ok; }
            catch (Exception e) { return Fail(h, e); }
        }

        // A text result: a new string handle, nil for null.
        public static int GetText<TObj>(IntPtr h, IntPtr* value, Func<TObj, string> read) where TObj : class
        {
            try { var o = Handles.Get<TObj>(h); if (o == null) return Invalid; *value = Str(read(o)); return Ok; }
            catch (Exception e) { return Fail(h, e); }
        }

        public static int GetTextAt<TObj>(IntPtr h, int index, IntPtr* value, Func<TObj, int, string> read) where TObj : class
        {
            try { var o = Handles.Get<TObj>(h); if (o == null) return Invalid; *value = Str(read(o, index)); return Ok; }
            catch (Exception e) { return Fail(h, e); }
        }

        // An object result: a new handle for it, nil for null.
        public static int GetObject<TObj>(IntPtr h, IntPtr* value, Func<TObj, object> read) where TObj : class
        {
            try
            {
                var o = Handles.Get<TObj>(h);
                if (o == null) return Invalid;
                object result = read(o);
                *value = result == null ? IntPtr.Zero : Handles.New(result);
                return Ok;
            }
            catch (Exception e) { return Fail(h, e); }
        }

        // The text of a decimal value with the factory's separator: exact text as it stands (in its plain
        // form), other values through .NET decimal.
        public static string DecimalText(object v)
        {
            string s = v is string text ? ExactDecimal.Parse(text) : TypeMap.ToDecimal(v).ToString(CultureInfo.InvariantCulture);
            char sep = DecimalSeparator;
            if (sep == '.') return s;
            int dot = s.IndexOf('.');
            return dot < 0 ? s : s.Substring(0, dot) + sep + s.Substring(dot + 1);
        }

        // A decimal text from the caller as a value: a .NET decimal when that holds it exactly, else its
        // plain text, so no digit is lost.
        public static object ParseDecimal(string text)
        {
            // Decimal texts carry no group separators, so the first '.' or ',' (or the factory's
            // separator) is the decimal point.
            text = (text ?? "").Trim();
            char sep = DecimalSeparator;
            int i = text.IndexOfAny(sep == '.' || sep == ',' ? new[] { '.', ',' } : new[] { sep, '.', ',' });
            if (i >= 0) text = text.Substring(0, i) + "." + text.Substring(i + 1);
            return ExactDecimal.ToValue(ExactDecimal.Parse(text));
        }

        // Restriction strings packed as a count and then, per string, its length and UTF-16 units.
        public static string[] UnpackRestrictions(byte* packed)
        {
            if (packed == null) return Array.Empty<string>();
            int count = *(int*)packed;
            if (count < 0 || count > 64) throw new ArgumentException("Invalid restriction list");
            var result = new string[count];
            byte* p = packed + 4;
            for (int i = 0; i < count; i++)
            {
                int len = *(int*)p;
                if (len < 0 || len > 1 << 20) throw new ArgumentException("Invalid restriction list");
                p += 4;
                result[i] = new string((char*)p, 0, len);
                p += 2 * len;
            }
            return result;
        }

        // Releases an object handle of any kind but factories and connections.
        public static int ReleaseOther(IntPtr h)
        {
            try
            {
                object o = Handles.Target(h, HandleKind.Object);
                if (o == null || o is StandInFactory || o is StandInConnection) return Invalid;
                return Handles.Release(h, HandleKind.Object) ? Ok : Invalid;
            }
            catch (Exception) { return Invalid; }
        }
    }

    public static unsafe class BaseApi
    {
        public delegate IntPtr GetStringPtrDelegate(IntPtr s, int* length);
        public static IntPtr GetStringPtr(IntPtr s, int* length)
        {
            try
            {
                IntPtr p = Handles.DataOf(s, HandleKind.String, out int n);
                if (length != null) *length = n;
                return p;
            }
            catch (Exception) { return IntPtr.Zero; }
        }

        public delegate int ReleaseStringDelegate(IntPtr s);
        public static int ReleaseString(IntPtr s)
        {
            try { return Handles.Release(s, HandleKind.String) ? Api.Ok : Api.Invalid; }
            catch (Exception) { return Api.Invalid; }
        }

        public delegate IntPtr GetBufferPtrDelegate(IntPtr b, int* length);
        public static IntPtr GetBufferPtr(IntPtr b, int* length)
        {
            try
            {
                IntPtr p = Handles.DataOf(b, HandleKind.Buffer, out int n);
                if (length != null) *length = n;
                return p;
            }
            catch (Exception) { return IntPtr.Zero; }
        }

        public delegate int ReleaseBufferDelegate(IntPtr b);
        public static int ReleaseBuffer(IntPtr b)
        {
            try { return Handles.Release(b, HandleKind.Buffer) ? Api.Ok : Api.Invalid; }
            catch (Exception) { return Api.Invalid; }
        }
    }

    public static class LastErrorApi
    {
        public delegate IntPtr GetLastErrorDelegate(IntPtr h);
        public static IntPtr GetLastError(IntPtr h)
        {
            try { return Handles.NewString(Handles.LastError(h)); }
            catch (Exception) { return IntPtr.Zero; }
        }
    }

    public static unsafe class ProviderFactoryApi
    {
        public delegate int ReleaseFactoryDelegate(IntPtr h);
        public static int ReleaseFactory(IntPtr h)
        {
            try { return Handles.Get<StandInFactory>(h) != null && Handles.Release(h, HandleKind.Object) ? Api.Ok : Api.Invalid; }
            catch (Exception) { return Api.Invalid; }
        }

        public delegate int CreateConnectionDelegate(IntPtr h, IntPtr* connection);
        public static int CreateConnection(IntPtr h, IntPtr* connection)
        {
            try
            {
                var f = Handles.Get<StandInFactory>(h);
                if (f == null) return Api.Invalid;
                *connection = Handles.New(f.CreateConnection());
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        // The number is kept for callers that pass one; the stand-in has a single kind of connection.
        public delegate int CreateConnection2Delegate(IntPtr h, int kind, IntPtr* connection);
        public static int CreateConnection2(IntPtr h, int kind, IntPtr* connection) => CreateConnection(h, connection);

        public delegate int SetDecimalSeparatorDelegate(IntPtr h, ushort separator);
        public static int SetDecimalSeparator(IntPtr h, ushort separator)
        {
            try
            {
                var f = Handles.Get<StandInFactory>(h);
                if (f == null) return Api.Invalid;
                char c = (char)separator;
                f.DecimalSeparator = c;
                Api.DecimalSeparator = c;
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }
    }

    // Test hook: how many handles of all kinds are alive.
    public static class StandInDiagnostics
    {
        public delegate int GetLiveHandleCountDelegate();
        public static int GetLiveHandleCount() => Handles.LiveCount;
    }
}

namespace Velmar.Python.BigCommerceEngine
{
    public static unsafe class BigCommerceApi
    {
        public delegate IntPtr CreateFactoryDelegate(IntPtr* error);
        public static IntPtr CreateFactory(IntPtr* error)
        {
            try
            {
                if (error != null) *error = IntPtr.Zero;
                return Handles.New(new StandInFactory());
            }
            catch (Exception e)
            {
                try { if (error != null) *error = Handles.NewString(Handles.MessageOf(e)); } catch (Exception) { }
                return IntPtr.Zero;
            }
        }
    }
}
