// Handle table of the engine: every object, string and buffer handed across the boundary is a slot
// of this table, named by its index and a generation, so a stale or foreign handle is answered with a
// status instead of a crash, and a live one is found with an array index rather than a hash lookup.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;
using System.Threading;

namespace Velmar.AdoNetWrapper
{
    internal enum HandleKind : byte { Object, String, Buffer }

    // One entry of the table. Strings and buffers are copied into native memory that the slot keeps
    // for its next use, so their address stays valid until release without pinning anything.
    internal sealed unsafe class HandleSlot
    {
        // Generation and kind of the live handle of this slot, Free when the slot holds none.
        public long Stamp = Handles.Free;
        public uint Generation;
        public object Target;
        public string Error;
        public byte* Data;
        public int Length;   // in characters for a string, in bytes for a buffer
        public int Capacity; // bytes

        public void Reserve(int bytes)
        {
            // A live string or buffer always has an address, also when it is empty.
            if (bytes <= Capacity && Data != null) return;
            int size = Math.Max(bytes, 64);
            if (Data != null) NativeMemory.Free(Data);
            Data = null;
            Capacity = 0;
            Data = (byte*)NativeMemory.Alloc((nuint)size);
            Capacity = size;
        }
    }

    internal static unsafe class Handles
    {
        public const int InvalidHandle = -100;
        public const int Failed = -1;
        public const long Free = -1;
        // A released slot gives back the native memory of a text or buffer larger than this.
        private const int KeptCapacity = 1 << 16;

        private static readonly Lock sync = new();
        private static HandleSlot[] slots = new HandleSlot[256];
        private static int used;   // slots ever handed out (the rest of the array is empty)
        private static int[] free = new int[256];
        private static int freeCount;
        private static int liveCount;
        // The slot released last, kept aside so that a fetch, which releases each value's string
        // handle before it asks for the next, reuses it with one exchange instead of the lock.
        private static int spare = -1;

        public static int LiveCount => Volatile.Read(ref liveCount);

        // Several handles may stand for one object (a command's connection asked twice, say); the
        // object is closed when the last of them is released.
        private static readonly System.Collections.Generic.Dictionary<object, int> owners =
            new(System.Collections.Generic.ReferenceEqualityComparer.Instance);

        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        private static long StampOf(uint generation, HandleKind kind) => ((long)generation << 8) | (long)kind;

        // A new live slot of the kind; its handle is its index + 1 in the low half and its generation
        // in the high half, so nil and any handle of a released slot never match a live one.
        private static HandleSlot Allocate(HandleKind kind, out IntPtr handle)
        {
            // A free slot belongs to whoever took it from a free list until it is live again.
            int index = Interlocked.Exchange(ref spare, -1);
            if (index < 0) index = TakeFreeSlot();
            HandleSlot s = Volatile.Read(ref slots)[index];
            uint generation = s.Generation + 1;
            if (generation == 0) generation = 1;
            s.Generation = generation;
            s.Error = null;
            Volatile.Write(ref s.Stamp, StampOf(generation, kind));
            Interlocked.Increment(ref liveCount);
            handle = (IntPtr)(((long)generation << 32) | (uint)(index + 1));
            return s;
        }

        private static int TakeFreeSlot()
        {
            lock (sync)
            {
                if (freeCount > 0) return free[--freeCount];
                if (used == slots.Length)
                {
                    var grown = new HandleSlot[slots.Length * 2];
                    Array.Copy(slots, grown, used);
                    Volatile.Write(ref slots, grown);
                }
                slots[used] = new HandleSlot();
                return used++;
            }
        }

        private static void GiveFreeSlot(int index)
        {
            if (Interlocked.CompareExchange(ref spare, index, -1) == -1) return;
            lock (sync)
            {
                if (freeCount == free.Length) Array.Resize(ref free, free.Length * 2);
                free[freeCount++] = index;
            }
        }

        // The slot of a live handle of the kind, else null. The stamp is read again after the caller
        // has read what it needs (Confirm), so a slot released and reused meanwhile is not taken.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        private static HandleSlot Find(IntPtr h, HandleKind kind, out long stamp)
        {
            long v = (long)h;
            uint index = (uint)v - 1;
            HandleSlot[] table = Volatile.Read(ref slots);
            stamp = StampOf((uint)(v >> 32), kind);
            if (index >= (uint)table.Length) return null;
            HandleSlot s = table[index];
            if (s == null || Volatile.Read(ref s.Stamp) != stamp) return null;
            return s;
        }

        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        private static bool Confirm(HandleSlot s, long stamp) => Volatile.Read(ref s.Stamp) == stamp;

        public static IntPtr New(object target)
        {
            lock (owners)
            {
                owners.TryGetValue(target, out int n);
                owners[target] = n + 1;
            }
            HandleSlot s = Allocate(HandleKind.Object, out IntPtr h);
            s.Target = target;
            return h;
        }

        public static int HandleCountOf(object target)
        {
            lock (owners) return owners.TryGetValue(target, out int n) ? n : 0;
        }

        // A string handle whose characters the caller writes into the returned buffer (length units).
        public static char* NewText(int length, out IntPtr handle)
        {
            HandleSlot s = Allocate(HandleKind.String, out handle);
            s.Reserve(length * 2);
            s.Length = length;
            return (char*)s.Data;
        }

        public static IntPtr NewString(string s) => s == null ? IntPtr.Zero : NewString(s.AsSpan());

        public static IntPtr NewString(ReadOnlySpan<char> text)
        {
            char* p = NewText(text.Length, out IntPtr h);
            text.CopyTo(new Span<char>(p, text.Length));
            return h;
        }

        // A string handle of UTF-8 text, decoded straight into the handle's memory (invalid bytes
        // become U+FFFD, as the .NET decoder does).
        public static IntPtr NewTextFromUtf8(byte* text, int length)
        {
            HandleSlot s = Allocate(HandleKind.String, out IntPtr h);
            s.Reserve(length * 2);
            System.Text.Unicode.Utf8.ToUtf16(new ReadOnlySpan<byte>(text, length), new Span<char>(s.Data, length),
                out _, out int written);
            s.Length = written;
            return h;
        }

        public static IntPtr NewBuffer(byte[] b)
        {
            if (b == null) return IntPtr.Zero;
            HandleSlot s = Allocate(HandleKind.Buffer, out IntPtr h);
            s.Reserve(b.Length);
            s.Length = b.Length;
            b.AsSpan().CopyTo(new Span<byte>(s.Data, b.Length));
            return h;
        }

        // The address and length of a live string or buffer handle's data, else nil.
        public static IntPtr DataOf(IntPtr h, HandleKind kind, out int length)
        {
            length = 0;
            HandleSlot s = Find(h, kind, out long stamp);
            if (s == null) return IntPtr.Zero;
            byte* p = s.Data;
            int n = s.Length;
            if (!Confirm(s, stamp)) return IntPtr.Zero;
            length = n;
            return (IntPtr)p;
        }

        public static bool IsLive(IntPtr h, HandleKind kind) => Find(h, kind, out _) != null;

        // The object behind a live object handle when it is of type T, else null.
        [MethodImpl(MethodImplOptions.AggressiveInlining)]
        public static T Get<T>(IntPtr h) where T : class
        {
            HandleSlot s = Find(h, HandleKind.Object, out long stamp);
            if (s == null) return null;
            object target = s.Target;
            return Confirm(s, stamp) ? target as T : null;
        }

        public static object Target(IntPtr h, HandleKind kind)
        {
            HandleSlot s = Find(h, kind, out long stamp);
            if (s == null) return null;
            object target = s.Target;
            return Confirm(s, stamp) ? target : null;
        }

        public static bool Release(IntPtr h, HandleKind kind)
        {
            HandleSlot s = Find(h, kind, out long stamp);
            // Of two releases of one handle, only the one that frees the slot succeeds.
            if (s == null || Interlocked.CompareExchange(ref s.Stamp, Free, stamp) != stamp) return false;
            object target = s.Target;
            s.Target = null;
            s.Error = null;
            if (s.Capacity > KeptCapacity)
            {
                NativeMemory.Free(s.Data);
                s.Data = null;
                s.Capacity = 0;
            }
            s.Length = 0;
            Interlocked.Decrement(ref liveCount);
            GiveFreeSlot((int)((uint)(long)h - 1));
            if (target != null)
            {
                bool last;
                lock (owners)
                {
                    int n = owners[target] - 1;
                    last = n == 0;
                    if (last) owners.Remove(target); else owners[target] = n;
                }
                if (last && target is IDisposable d)
                {
                    try { d.Dispose(); } catch (Exception) { }
                }
            }
            return true;
        }

        // The last error is kept with the handle it belongs to and goes with it.
        private static HandleSlot AnyLive(IntPtr h)
        {
            if (h == IntPtr.Zero) return null;
            return Find(h, HandleKind.Object, out _) ?? Find(h, HandleKind.String, out _) ?? Find(h, HandleKind.Buffer, out _);
        }

        public static int Fail(IntPtr h, string message)
        {
            HandleSlot s = AnyLive(h);
            if (s != null) s.Error = message;
            return Failed;
        }

        // A failure of the store answers its SQLite result code in the status, below ErrorCodeBase, so the
        // caller tells a constraint failure from a syntax error; every other failure answers Failed.
        public static int Fail(IntPtr h, Exception e)
        {
            Fail(h, MessageOf(e));
            return StatusOf(e);
        }

        public const int ErrorCodeBase = -0x10000;

        public static int StatusOf(Exception e)
        {
            while (e is System.Reflection.TargetInvocationException && e.InnerException != null) e = e.InnerException;
            if (e is Microsoft.Data.Sqlite.SqliteException se)
            {
                int code = se.SqliteExtendedErrorCode != 0 ? se.SqliteExtendedErrorCode : se.SqliteErrorCode;
                if (code > 0 && code < 0x10000) return ErrorCodeBase - code;
            }
            return Failed;
        }

        public static string MessageOf(Exception e)
        {
            while (e is System.Reflection.TargetInvocationException && e.InnerException != null) e = e.InnerException;
            return string.IsNullOrEmpty(e.Message) ? e.GetType().Name : e.Message;
        }

        public static void ClearError(IntPtr h)
        {
            HandleSlot s = AnyLive(h);
            if (s != null) s.Error = null;
        }

        public static string LastError(IntPtr h) => AnyLive(h)?.Error;
    }
}
