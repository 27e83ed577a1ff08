// Direct calls into the SQLite library the store's connections already use, for the per-value reads
// of a data reader: by the raw statement pointer, without the reference counting a safe handle does
// around every call. The reads are short and never call back, so they skip the GC mode switch.
using System;
using System.Runtime.InteropServices;

namespace Velmar.AdoNetWrapper
{
    internal static unsafe class NativeStore
    {
        // The current row's value of a column: one call under the connection's lock; the value's own
        // readers below take no lock. The value lives until the statement moves on, and only the
        // reading thread, which holds the statement, touches it.
        public static readonly delegate* unmanaged[SuppressGCTransition]<IntPtr, int, IntPtr> ColumnValue;
        public static readonly delegate* unmanaged[SuppressGCTransition]<IntPtr, int> ValueType;
        public static readonly delegate* unmanaged[SuppressGCTransition]<IntPtr, long> ValueInt64;
        public static readonly delegate* unmanaged[SuppressGCTransition]<IntPtr, double> ValueDouble;
        public static readonly delegate* unmanaged[SuppressGCTransition]<IntPtr, byte*> ValueText;
        public static readonly delegate* unmanaged[SuppressGCTransition]<IntPtr, byte*> ValueBlob;
        public static readonly delegate* unmanaged[SuppressGCTransition]<IntPtr, int> ValueBytes;
        // A step may run long or wait for a lock, so it keeps the GC mode switch.
        public static readonly delegate* unmanaged<IntPtr, int> Step;

        // Binding a kept statement again. These take the connection's lock, which a step running a
        // collation callback may hold, so they keep the GC mode switch; only the lock-free readonly
        // query skips it. Text is handed over as UTF-16 with SQLite's "transient" destructor (-1), so
        // SQLite copies it before the call returns.
        public static readonly delegate* unmanaged<IntPtr, int> Reset;
        public static readonly delegate* unmanaged<IntPtr, int> ClearBindings;
        public static readonly delegate* unmanaged<IntPtr, int, long, int> BindInt64;
        public static readonly delegate* unmanaged<IntPtr, int, double, int> BindDouble;
        public static readonly delegate* unmanaged<IntPtr, int, char*, int, IntPtr, int> BindText16;
        public static readonly delegate* unmanaged<IntPtr, int, int> BindNull;
        public static readonly delegate* unmanaged[SuppressGCTransition]<IntPtr, int> StmtReadonly;
        public static readonly delegate* unmanaged<IntPtr, long> TotalChanges;
        public static readonly IntPtr Transient = new IntPtr(-1);
        // A connection's (recursive) mutex, held by the reader of a whole row across its column reads: each
        // read then enters it again as its owner, without an atomic operation of its own.
        public static readonly delegate* unmanaged[SuppressGCTransition]<IntPtr, IntPtr> DbMutex;
        public static readonly delegate* unmanaged<IntPtr, void> MutexEnter;
        public static readonly delegate* unmanaged[SuppressGCTransition]<IntPtr, void> MutexLeave;

        static NativeStore()
        {
            // Resolved through this component's own dependencies, which is where the SQLite provider
            // found the library, so both call one and the same copy of it.
            IntPtr lib = NativeLibrary.Load("e_sqlite3", typeof(NativeStore).Assembly, null);
            ColumnValue = (delegate* unmanaged[SuppressGCTransition]<IntPtr, int, IntPtr>)NativeLibrary.GetExport(lib, "sqlite3_column_value");
            ValueType = (delegate* unmanaged[SuppressGCTransition]<IntPtr, int>)NativeLibrary.GetExport(lib, "sqlite3_value_type");
            ValueInt64 = (delegate* unmanaged[SuppressGCTransition]<IntPtr, long>)NativeLibrary.GetExport(lib, "sqlite3_value_int64");
            ValueDouble = (delegate* unmanaged[SuppressGCTransition]<IntPtr, double>)NativeLibrary.GetExport(lib, "sqlite3_value_double");
            ValueText = (delegate* unmanaged[SuppressGCTransition]<IntPtr, byte*>)NativeLibrary.GetExport(lib, "sqlite3_value_text");
            ValueBlob = (delegate* unmanaged[SuppressGCTransition]<IntPtr, byte*>)NativeLibrary.GetExport(lib, "sqlite3_value_blob");
            ValueBytes = (delegate* unmanaged[SuppressGCTransition]<IntPtr, int>)NativeLibrary.GetExport(lib, "sqlite3_value_bytes");
            Step = (delegate* unmanaged<IntPtr, int>)NativeLibrary.GetExport(lib, "sqlite3_step");
            Reset = (delegate* unmanaged<IntPtr, int>)NativeLibrary.GetExport(lib, "sqlite3_reset");
            ClearBindings = (delegate* unmanaged<IntPtr, int>)NativeLibrary.GetExport(lib, "sqlite3_clear_bindings");
            BindInt64 = (delegate* unmanaged<IntPtr, int, long, int>)NativeLibrary.GetExport(lib, "sqlite3_bind_int64");
            BindDouble = (delegate* unmanaged<IntPtr, int, double, int>)NativeLibrary.GetExport(lib, "sqlite3_bind_double");
            BindText16 = (delegate* unmanaged<IntPtr, int, char*, int, IntPtr, int>)NativeLibrary.GetExport(lib, "sqlite3_bind_text16");
            BindNull = (delegate* unmanaged<IntPtr, int, int>)NativeLibrary.GetExport(lib, "sqlite3_bind_null");
            StmtReadonly = (delegate* unmanaged[SuppressGCTransition]<IntPtr, int>)NativeLibrary.GetExport(lib, "sqlite3_stmt_readonly");
            TotalChanges = (delegate* unmanaged<IntPtr, long>)NativeLibrary.GetExport(lib, "sqlite3_total_changes64");
            DbMutex = (delegate* unmanaged[SuppressGCTransition]<IntPtr, IntPtr>)NativeLibrary.GetExport(lib, "sqlite3_db_mutex");
            MutexEnter = (delegate* unmanaged<IntPtr, void>)NativeLibrary.GetExport(lib, "sqlite3_mutex_enter");
            MutexLeave = (delegate* unmanaged[SuppressGCTransition]<IntPtr, void>)NativeLibrary.GetExport(lib, "sqlite3_mutex_leave");
        }
    }
}
