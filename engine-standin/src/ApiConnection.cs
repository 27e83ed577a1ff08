// Entry points of connections and transactions.
using System;
using System.Data;
using System.Data.Common;

namespace Velmar.AdoNetWrapper
{
    public static unsafe class ConnectionApi
    {
        private static StandInConnection C(IntPtr h) => Handles.Get<StandInConnection>(h);

        public delegate int ReleaseConnectionDelegate(IntPtr h);
        public static int ReleaseConnection(IntPtr h)
        {
            try { return C(h) != null && Handles.Release(h, HandleKind.Object) ? Api.Ok : Api.Invalid; }
            catch (Exception) { return Api.Invalid; }
        }

        public delegate int GetConnectionStringDelegate(IntPtr h, IntPtr* value);
        public static int GetConnectionString(IntPtr h, IntPtr* value)
        {
            try { var c = C(h); if (c == null) return Api.Invalid; *value = Api.Str(c.ConnectionString); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int SetConnectionStringDelegate(IntPtr h, char* text, int length);
        public static int SetConnectionString(IntPtr h, char* text, int length)
        {
            try { var c = C(h); if (c == null) return Api.Invalid; c.ConnectionString = Api.Text(text, length); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetConnectionTimeoutDelegate(IntPtr h, int* value);
        public static int GetConnectionTimeout(IntPtr h, int* value)
        {
            try { var c = C(h); if (c == null) return Api.Invalid; *value = c.ConnectionTimeout; return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetConnectionDatabaseDelegate(IntPtr h, IntPtr* value);
        public static int GetConnectionDatabase(IntPtr h, IntPtr* value)
        {
            try { var c = C(h); if (c == null) return Api.Invalid; *value = Api.Str(c.Database); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetConnectionStateDelegate(IntPtr h, int* value);
        public static int GetConnectionState(IntPtr h, int* value)
        {
            try { var c = C(h); if (c == null) return Api.Invalid; *value = (int)c.State; return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int OpenConnectionDelegate(IntPtr h);
        public static int OpenConnection(IntPtr h)
        {
            try { var c = C(h); if (c == null) return Api.Invalid; c.Open(); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int PingConnectionDelegate(IntPtr h);
        public static int PingConnection(IntPtr h)
        {
            try { var c = C(h); if (c == null) return Api.Invalid; c.Ping(); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int CloseConnectionDelegate(IntPtr h);
        public static int CloseConnection(IntPtr h)
        {
            try { var c = C(h); if (c == null) return Api.Invalid; c.Close(); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int ChangeConnectionDatabaseDelegate(IntPtr h, char* name, int length);
        public static int ChangeConnectionDatabase(IntPtr h, char* name, int length)
        {
            try { var c = C(h); if (c == null) return Api.Invalid; c.ChangeDatabase(Api.Text(name, length)); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int BeginTransactionDelegate(IntPtr h, IntPtr* transaction);
        public static int BeginTransaction(IntPtr h, IntPtr* transaction) =>
            BeginTransaction2(h, (int)IsolationLevel.Unspecified, transaction);

        public delegate int BeginTransaction2Delegate(IntPtr h, int isolationLevel, IntPtr* transaction);
        public static int BeginTransaction2(IntPtr h, int isolationLevel, IntPtr* transaction)
        {
            try
            {
                var c = C(h);
                if (c == null) return Api.Invalid;
                var level = (IsolationLevel)isolationLevel;
                if (!Enum.IsDefined(level)) return Api.Fail(h, $"Invalid isolation level: {isolationLevel}");
                *transaction = Handles.New(c.BeginTransaction(level));
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int CreateConnectionCommandDelegate(IntPtr h, IntPtr* command);
        public static int CreateConnectionCommand(IntPtr h, IntPtr* command)
        {
            try { var c = C(h); if (c == null) return Api.Invalid; *command = Handles.New(c.CreateCommand()); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetConnectionSchemaDelegate(IntPtr h, IntPtr* table);
        public static int GetConnectionSchema(IntPtr h, IntPtr* table)
        {
            try { var c = C(h); if (c == null) return Api.Invalid; *table = Handles.New(c.GetSchema()); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetConnectionSchema2Delegate(IntPtr h, char* name, int length, IntPtr* table);
        public static int GetConnectionSchema2(IntPtr h, char* name, int length, IntPtr* table)
        {
            try { var c = C(h); if (c == null) return Api.Invalid; *table = Handles.New(c.GetSchema(Api.Text(name, length))); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetConnectionSchema3Delegate(IntPtr h, char* name, int length, byte* restrictions, IntPtr* table);
        public static int GetConnectionSchema3(IntPtr h, char* name, int length, byte* restrictions, IntPtr* table)
        {
            try
            {
                var c = C(h);
                if (c == null) return Api.Invalid;
                *table = Handles.New(c.GetSchema(Api.Text(name, length), Api.UnpackRestrictions(restrictions)));
                return Api.Ok;
            }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int IsSchemaPatternDelegate(IntPtr h, char* text, int length, short* value);
        public static int IsSchemaPattern(IntPtr h, char* text, int length, short* value)
        {
            try { var c = C(h); if (c == null) return Api.Invalid; *value = Api.Bool(SchemaCollections.IsPattern(Api.Text(text, length))); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        // The stand-in writes no log; the name is kept so that it reads back.
        public delegate int SetLogFileNameDelegate(IntPtr h, char* name, int length);
        public static int SetLogFileName(IntPtr h, char* name, int length)
        {
            try { var c = C(h); if (c == null) return Api.Invalid; c.LogFileName = Api.Text(name, length); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        // Schema answers are read afresh from the store each time; the lifetime is kept only.
        public delegate int SetMetadataCacheLifeTimeDelegate(IntPtr h, int seconds);
        public static int SetMetadataCacheLifeTime(IntPtr h, int seconds)
        {
            try { var c = C(h); if (c == null) return Api.Invalid; c.MetadataCacheLifeTime = seconds; return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }
    }

    public static unsafe class TransactionApi
    {
        private static StandInTransaction T(IntPtr h) => Handles.Get<StandInTransaction>(h);

        // Releases a handle of any kind but factories and connections.
        public delegate int ReleaseTransactionDelegate(IntPtr h);
        public static int ReleaseTransaction(IntPtr h)
        {
            try { return Api.ReleaseOther(h); }
            catch (Exception) { return Api.Invalid; }
        }

        public delegate int GetTransactionConnectionDelegate(IntPtr h, IntPtr* connection);
        public static int GetTransactionConnection(IntPtr h, IntPtr* connection)
        {
            try { var t = T(h); if (t == null) return Api.Invalid; *connection = t.Connection == null ? IntPtr.Zero : Handles.New(t.Connection); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int GetTransactionIsolationLevelDelegate(IntPtr h, int* value);
        public static int GetTransactionIsolationLevel(IntPtr h, int* value)
        {
            try { var t = T(h); if (t == null) return Api.Invalid; *value = (int)t.IsolationLevel; return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int CommitTransactionDelegate(IntPtr h);
        public static int CommitTransaction(IntPtr h)
        {
            try { var t = T(h); if (t == null) return Api.Invalid; t.Commit(); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }

        public delegate int RollbackTransactionDelegate(IntPtr h);
        public static int RollbackTransaction(IntPtr h)
        {
            try { var t = T(h); if (t == null) return Api.Invalid; t.Rollback(); return Api.Ok; }
            catch (Exception e) { return Api.Fail(h, e); }
        }
    }
}
