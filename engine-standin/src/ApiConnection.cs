// Entry points of connections and transactions.
using System;
using System.Data;

namespace Velmar.AdoNetWrapper
{
    public static unsafe class ConnectionApi
    {
        public delegate int ReleaseConnectionDelegate(IntPtr h);
        public static int ReleaseConnection(IntPtr h)
        {
            try { return Handles.Get<StandInConnection>(h) != null && Handles.Release(h, HandleKind.Object) ? Api.Ok : Api.Invalid; }
            catch (Exception) { return Api.Invalid; }
        }

        public delegate int GetConnectionStringDelegate(IntPtr h, IntPtr* value);
        public static int GetConnectionString(IntPtr h, IntPtr* value) =>
            Api.GetText<StandInConnection>(h, value, static c => c.ConnectionString);

        public delegate int SetConnectionStringDelegate(IntPtr h, char* text, int length);
        public static int SetConnectionString(IntPtr h, char* text, int length)
        {
            string s = Api.Text(text, length);
            return Api.Do<StandInConnection>(h, c => c.ConnectionString = s);
        }

        public delegate int GetConnectionTimeoutDelegate(IntPtr h, int* value);
        public static int GetConnectionTimeout(IntPtr h, int* value) =>
            Api.Get<StandInConnection, int>(h, value, static c => c.ConnectionTimeout);

        public delegate int GetConnectionDatabaseDelegate(IntPtr h, IntPtr* value);
        public static int GetConnectionDatabase(IntPtr h, IntPtr* value) =>
            Api.GetText<StandInConnection>(h, value, static c => c.Database);

        public delegate int GetConnectionStateDelegate(IntPtr h, int* value);
        public static int GetConnectionState(IntPtr h, int* value) =>
            Api.Get<StandInConnection, int>(h, value, static c => (int)c.State);

        public delegate int OpenConnectionDelegate(IntPtr h);
        public static int OpenConnection(IntPtr h) => Api.Do<StandInConnection>(h, static c => c.Open());

        public delegate int PingConnectionDelegate(IntPtr h);
        public static int PingConnection(IntPtr h) => Api.Do<StandInConnection>(h, static c => c.Ping());

        public delegate int CloseConnectionDelegate(IntPtr h);
        public static int CloseConnection(IntPtr h) => Api.Do<StandInConnection>(h, static c => c.Close());

        public delegate int ChangeConnectionDatabaseDelegate(IntPtr h, char* name, int length);
        public static int ChangeConnectionDatabase(IntPtr h, char* name, int length)
        {
            string s = Api.Text(name, length);
            return Api.Do<StandInConnection>(h, c => c.ChangeDatabase(s));
        }

        public delegate int BeginTransactionDelegate(IntPtr h, IntPtr* transaction);
        public static int BeginTransaction(IntPtr h, IntPtr* transaction) =>
            BeginTransaction2(h, (int)IsolationLevel.Unspecified, transaction);

        public delegate int BeginTransaction2Delegate(IntPtr h, int isolationLevel, IntPtr* transaction);
        public static int BeginTransaction2(IntPtr h, int isolationLevel, IntPtr* transaction)
        {
            var level = (IsolationLevel)isolationLevel;
            return Api.GetObject<StandInConnection>(h, transaction, c => Enum.IsDefined(level)
                ? c.BeginTransaction(level)
                : throw new ArgumentException($"Invalid isolation level: {isolationLevel}"));
        }

        public delegate int CreateConnectionCommandDelegate(IntPtr h, IntPtr* command);
        public static int CreateConnectionCommand(IntPtr h, IntPtr* command) =>
            Api.GetObject<StandInConnection>(h, command, static c => c.CreateCommand());

        public delegate int GetConnectionSchemaDelegate(IntPtr h, IntPtr* table);
        public static int GetConnectionSchema(IntPtr h, IntPtr* table) =>
            Api.GetObject<StandInConnection>(h, table, static c => c.GetSchema());

        public delegate int GetConnectionSchema2Delegate(IntPtr h, char* name, int length, IntPtr* table);
        public static int GetConnectionSchema2(IntPtr h, char* name, int length, IntPtr* table)
        {
            string s = Api.Text(name, length);
            return Api.GetObject<StandInConnection>(h, table, c => c.GetSchema(s));
        }

        public delegate int GetConnectionSchema3Delegate(IntPtr h, char* name, int length, byte* restrictions, IntPtr* table);
        public static int GetConnectionSchema3(IntPtr h, char* name, int length, byte* restrictions, IntPtr* table)
        {
            string s = Api.Text(name, length);
            string[] values;
            try { values = Api.UnpackRestrictions(restrictions); }
            catch (Exception e) { return Handles.Get<StandInConnection>(h) == null ? Api.Invalid : Api.Fail(h, e); }
            return Api.GetObject<StandInConnection>(h, table, c => c.GetSchema(s, values));
        }

        public delegate int IsSchemaPatternDelegate(IntPtr h, char* text, int length, short* value);
        public static int IsSchemaPattern(IntPtr h, char* text, int length, short* value)
        {
            short pattern = Api.Bool(SchemaCollections.IsPattern(Api.Text(text, length)));
            return Api.Get<StandInConnection, short>(h, value, _ => pattern);
        }

        // The stand-in writes no log; the name is kept so that it reads back.
        public delegate int SetLogFileNameDelegate(IntPtr h, char* name, int length);
        public static int SetLogFileName(IntPtr h, char* name, int length)
        {
            string s = Api.Text(name, length);
            return Api.Do<StandInConnection>(h, c => c.LogFileName = s);
        }

        // Schema answers are read afresh from the store each time; the lifetime is kept only.
        public delegate int SetMetadataCacheLifeTimeDelegate(IntPtr h, int seconds);
        public static int SetMetadataCacheLifeTime(IntPtr h, int seconds) =>
            Api.Do<StandInConnection>(h, c => c.MetadataCacheLifeTime = seconds);
    }

    public static unsafe class TransactionApi
    {
        // Releases a handle of any kind but factories and connections.
        public delegate int ReleaseTransactionDelegate(IntPtr h);
        public static int ReleaseTransaction(IntPtr h) => Api.ReleaseOther(h);

        public delegate int GetTransactionConnectionDelegate(IntPtr h, IntPtr* connection);
        public static int GetTransactionConnection(IntPtr h, IntPtr* connection) =>
            Api.GetObject<StandInTransaction>(h, connection, static t => t.Connection);

        public delegate int GetTransactionIsolationLevelDelegate(IntPtr h, int* value);
        public static int GetTransactionIsolationLevel(IntPtr h, int* value) =>
            Api.Get<StandInTransaction, int>(h, value, static t => (int)t.IsolationLevel);

        public delegate int CommitTransactionDelegate(IntPtr h);
        public static int CommitTransaction(IntPtr h) => Api.Do<StandInTransaction>(h, static t => t.Commit());

        public delegate int RollbackTransactionDelegate(IntPtr h);
        public static int RollbackTransaction(IntPtr h) => Api.Do<StandInTransaction>(h, static t => t.Rollback());
    }
}
