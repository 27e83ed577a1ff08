// Handle table of the engine: every object, string and buffer handed across the boundary is a
// GC handle registered here, so a stale or foreign handle is answered with a status instead of a crash.
using System;
using System.Collections.Concurrent;
using System.Runtime.InteropServices;

namespace Velmar.AdoNetWrapper
{
    internal enum HandleKind : byte { Object, String, Buffer }

    internal static class Handles
    {
        public const int InvalidHandle = -100;
        public const int Failed = -1;

        private static readonly ConcurrentDictionary<IntPtr, HandleKind> live = new();
        private static readonly ConcurrentDictionary<IntPtr, string> errors = new();

        public static int LiveCount => live.Count;

        // Several handles may stand for one object (a command's connection asked twice, say); the
        // object is closed when the last of them is released.
        private static readonly System.Collections.Generic.Dictionary<object, int> owners =
            new(System.Collections.Generic.ReferenceEqualityComparer.Instance);

        public static IntPtr New(object target)
        {
            lock (owners)
            {
                owners.TryGetValue(target, out int n);
                owners[target] = n + 1;
            }
            IntPtr h = GCHandle.ToIntPtr(GCHandle.Alloc(target));
            live[h] = HandleKind.Object;
            return h;
        }

        public static int HandleCountOf(object target)
        {
            lock (owners) return owners.TryGetValue(target, out int n) ? n : 0;
        }

        // Strings and byte arrays are pinned so that their address can be handed out until release.
        public static IntPtr NewString(string s)
        {
            if (s == null) return IntPtr.Zero;
            IntPtr h = GCHandle.ToIntPtr(GCHandle.Alloc(s, GCHandleType.Pinned));
            live[h] = HandleKind.String;
            return h;
        }

        public static IntPtr NewBuffer(byte[] b)
        {
            if (b == null) return IntPtr.Zero;
            IntPtr h = GCHandle.ToIntPtr(GCHandle.Alloc(b, GCHandleType.Pinned));
            live[h] = HandleKind.Buffer;
            return h;
        }

        public static bool IsLive(IntPtr h, HandleKind kind) =>
            h != IntPtr.Zero && live.TryGetValue(h, out HandleKind k) && k == kind;

        // The object behind a live object handle when it is of type T, else null.
        public static T Get<T>(IntPtr h) where T : class
        {
            if (!IsLive(h, HandleKind.Object)) return null;
            return GCHandle.FromIntPtr(h).Target as T;
        }

        public static object Target(IntPtr h, HandleKind kind) =>
            IsLive(h, kind) ? GCHandle.FromIntPtr(h).Target : null;

        public static bool Release(IntPtr h, HandleKind kind)
        {
            if (h == IntPtr.Zero || !live.TryGetValue(h, out HandleKind k) || k != kind) return false;
            if (!live.TryRemove(h, out _)) return false;
            errors.TryRemove(h, out _);
            GCHandle gc = GCHandle.FromIntPtr(h);
            object target = kind == HandleKind.Object ? gc.Target : null;
            gc.Free();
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

        public static int Fail(IntPtr h, string message)
        {
            if (h != IntPtr.Zero) errors[h] = message;
            return Failed;
        }

        public static int Fail(IntPtr h, Exception e) => Fail(h, MessageOf(e));

        public static string MessageOf(Exception e)
        {
            while (e is System.Reflection.TargetInvocationException && e.InnerException != null) e = e.InnerException;
            return string.IsNullOrEmpty(e.Message) ? e.GetType().Name : e.Message;
        }

        public static void ClearError(IntPtr h)
        {
            if (h != IntPtr.Zero) errors.TryRemove(h, out _);
        }

        public static string LastError(IntPtr h) =>
            h != IntPtr.Zero && errors.TryGetValue(h, out string s) ? s : null;
    }
}
