// Provider factory, connection and transaction of the engine, over a SQLite store per service store.
using System;
using System.Data;
using System.Data.Common;
using System.IO;
using Microsoft.Data.Sqlite;

namespace Velmar.AdoNetWrapper
{
    internal sealed class StandInFactory : DbProviderFactory
    {
        // Separator of decimal and currency texts crossing the boundary.
        public char DecimalSeparator = '.';

        public override DbConnection CreateConnection() => new StandInConnection(this);
        public override DbCommand CreateCommand() => new StandInCommand();
        public override DbParameter CreateParameter() => new StandInParameter();
    }

    internal sealed class StandInConnection : DbConnection
    {
        private readonly StandInFactory factory;
        private string connectionString = "";
        private ServiceSettings settings = new();
        private SqliteConnection store;
        private string storeName = "";

        public StandInConnection(StandInFactory factory) { this.factory = factory; }

        public StandInFactory Factory => factory;
        // Compiled statements of the texts run on the store, for their next run.
        public StatementCache Statements { get; } = new();
        public SqliteConnection Store => store ?? throw new InvalidOperationException("Connection is not open");
        public StandInTransaction ActiveTransaction { get; private set; }
        public int MetadataCacheLifeTime { get; set; }
        public string LogFileName { get; set; } = "";
        public bool UtcDates => settings.UtcDates;

        public override string ConnectionString
        {
            get => store != null ? ServiceSettings.WithoutSecrets(connectionString) : connectionString;
            set
            {
                if (store != null) throw new InvalidOperationException("The connection string cannot be changed while the connection is open");
                settings = ServiceSettings.Parse(value);
                connectionString = value ?? "";
            }
        }

        public override int ConnectionTimeout => settings.ConnectionTimeout;
        public override string Database => storeName;
        public override string DataSource => storeName;
        public override string ServerVersion => "SQLite " + (store?.ServerVersion ?? "");
        public override ConnectionState State => store != null ? ConnectionState.Open : ConnectionState.Closed;

        public override void Open()
        {
            if (store != null) throw new InvalidOperationException("The connection is already open");
            string name = settings.StoreName();
            store = OpenStore(name);
            storeName = name;
        }

        private SqliteConnection OpenStore(string name)
        {
            string path = ServiceSettings.StorePath(name);
            if (!File.Exists(path)) throw new InvalidOperationException($"Store \"{name}\" not found");
            var csb = new SqliteConnectionStringBuilder
            {
                DataSource = path,
                Mode = SqliteOpenMode.ReadWrite,
                Pooling = false,
                DefaultTimeout = Math.Max(1, settings.ConnectionTimeout),
            };
            var c = new SqliteConnection(csb.ConnectionString);
            try
            {
                c.Open();
                c.CreateCollation(ExactDecimal.CollationName, ExactDecimal.Compare);
                settings.Authenticate(c);
                return c;
            }
            catch
            {
                c.Dispose();
                throw;
            }
        }

        public override void ChangeDatabase(string databaseName)
        {
            if (store == null) throw new InvalidOperationException("Connection is not open");
            string name = (databaseName ?? "").Trim();
            var probe = new ServiceSettings { OAuth = true, StoreId = name };
            name = probe.StoreName();
            if (ActiveTransaction != null) throw new InvalidOperationException("The store cannot be changed inside a transaction");
            SqliteConnection next = OpenStore(name);
            Statements.Clear();
            store.Dispose();
            store = next;
            storeName = name;
        }

        public override void Close()
        {
            if (store == null) return;
            try { ActiveTransaction?.Dispose(); } catch (Exception) { }
            ActiveTransaction = null;
            Statements.Clear();
            store.Dispose();
            store = null;
        }

        protected override void Dispose(bool disposing)
        {
            if (disposing) Close();
            base.Dispose(disposing);
        }

        public void Ping()
        {
            using var cmd = StoreCommand();
            cmd.CommandText = "SELECT 1";
            cmd.ExecuteScalar();
        }

        // A command of the store itself, inside the connection's open transaction.
        public SqliteCommand StoreCommand()
        {
            SqliteCommand cmd = Store.CreateCommand();
            cmd.Transaction = ActiveTransaction?.Inner;
            return cmd;
        }

        protected override DbTransaction BeginDbTransaction(IsolationLevel isolationLevel)
        {
            if (ActiveTransaction != null) throw new InvalidOperationException("A transaction is already active on this connection");
            // SQLite runs every transaction serializable (read-uncommitted needs a shared cache, which the
            // store does not use), so every level asked for is given as serializable, a stronger isolation
            // than any other, and the transaction reports the level it runs.
            SqliteTransaction inner = Store.BeginTransaction(IsolationLevel.Serializable);
            ActiveTransaction = new StandInTransaction(this, inner, IsolationLevel.Serializable);
            return ActiveTransaction;
        }

        internal void TransactionEnded(StandInTransaction t)
        {
            if (ActiveTransaction == t) ActiveTransaction = null;
        }

        protected override DbCommand CreateDbCommand() => new StandInCommand { Connection = this };

        public override DataTable GetSchema() => SchemaCollections.Get(this, "MetaDataCollections", Array.Empty<string>());
        public override DataTable GetSchema(string collectionName) => SchemaCollections.Get(this, collectionName, Array.Empty<string>());
        public override DataTable GetSchema(string collectionName, string[] restrictionValues) =>
            SchemaCollections.Get(this, collectionName, restrictionValues ?? Array.Empty<string>());
    }

    internal sealed class StandInTransaction : DbTransaction
    {
        private readonly StandInConnection connection;
        private SqliteTransaction inner;
        private readonly IsolationLevel level;

        public StandInTransaction(StandInConnection connection, SqliteTransaction inner, IsolationLevel level)
        {
            this.connection = connection;
            this.inner = inner;
            this.level = level;
        }

        public SqliteTransaction Inner => inner;
        public override IsolationLevel IsolationLevel => level;
        protected override DbConnection DbConnection => connection;

        public override void Commit()
        {
            if (inner == null) throw new InvalidOperationException("This transaction has completed; it is no longer usable");
            inner.Commit();
            End();
        }

        public override void Rollback()
        {
            if (inner == null) throw new InvalidOperationException("This transaction has completed; it is no longer usable");
            inner.Rollback();
            End();
        }

        private void End()
        {
            inner.Dispose();
            inner = null;
            connection.TransactionEnded(this);
        }

        // Releasing an open transaction rolls it back, as disposing any ADO.NET transaction does.
        protected override void Dispose(bool disposing)
        {
            if (disposing && inner != null)
            {
                try { inner.Dispose(); } finally { inner = null; connection.TransactionEnded(this); }
            }
            base.Dispose(disposing);
        }
    }
}
