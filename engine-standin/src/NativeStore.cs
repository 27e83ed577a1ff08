// Direct calls into the SQLite library the store's connections already use, for the per-value reads
// of a data reader: by the raw statement pointer, without the reference counting a safe handle does
// around every call. The reads are short and never call back, so they skip the GC mode switch.
using System;
using System.Runtime.InteropServices;

namespace Velmar.AdoNetWrapper
{
    internal static unsafe class NativeStore
    {
        public static readonly delegate* unmanaged[SuppressGCTransition]<IntPtr, int, int> ColumnType;
        public static readonly delegate* unmanaged[SuppressGCTransition]<IntPtr, int, long> ColumnInt64;
        public static readonly delegate* unmanaged[SuppressGCTransition]<IntPtr, int, double> ColumnDouble;
        public static readonly delegate* unmanaged[SuppressGCTransition]<IntPtr, int, byte*> ColumnText;
        public static readonly delegate* unmanaged[SuppressGCTransition]<IntPtr, int, byte*> ColumnBlob;
        public static readonly delegate* unmanaged[SuppressGCTransition]<IntPtr, int, int> ColumnBytes;
        // A step may run long or wait for a lock, so it keeps the GC mode switch.
        public static readonly delegate* unmanaged<IntPtr, int> Step;

        static NativeStore()
        {
            // Resolved through this component's own dependencies, which is where the SQLite provider
            // found the library, so both call one and the same copy of it.
            IntPtr lib = NativeLibrary.Load("e_sqlite3", typeof(NativeStore).Assembly, null);
            ColumnType = (delegate* unmanaged[SuppressGCTransition]<IntPtr, int, int>)NativeLibrary.GetExport(lib, "sqlite3_column_type");
            ColumnInt64 = (delegate* unmanaged[SuppressGCTransition]<IntPtr, int, long>)NativeLibrary.GetExport(lib, "sqlite3_column_int64");
            ColumnDouble = (delegate* unmanaged[SuppressGCTransition]<IntPtr, int, double>)NativeLibrary.GetExport(lib, "sqlite3_column_double");
            ColumnText = (delegate* unmanaged[SuppressGCTransition]<IntPtr, int, byte*>)NativeLibrary.GetExport(lib, "sqlite3_column_text");
            ColumnBlob = (delegate* unmanaged[SuppressGCTransition]<IntPtr, int, byte*>)NativeLibrary.GetExport(lib, "sqlite3_column_blob");
            ColumnBytes = (delegate* unmanaged[SuppressGCTransition]<IntPtr, int, int>)NativeLibrary.GetExport(lib, "sqlite3_column_bytes");
            Step = (delegate* unmanaged<IntPtr, int>)NativeLibrary.GetExport(lib, "sqlite3_step");
        }
    }
}
