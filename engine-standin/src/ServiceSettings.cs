// The service's connection-string keys, the store they select and the check of their credentials
// against the hashes kept in the store's settings table.
using System;
using System.Collections.Generic;
using System.Data.Common;
using System.Globalization;
using System.IO;
using System.Security.Cryptography;
using System.Text;
using System.Text.RegularExpressions;
using Microsoft.Data.Sqlite;

namespace Velmar.AdoNetWrapper
{
    internal sealed class ServiceSettings
    {
        private static readonly string[] KnownKeys =
        {
            "Server", "User Id", "Authentication Token", "AuthenticationType", "API Version", "Store Id",
            "Client Id", "Access Token", "Connection Timeout", "UTC Dates", "Proxy Host", "Proxy Port",
            "Proxy User", "Proxy Password",
        };

        // Keys whose values are secrets: never repeated once the connection is open, never in error texts.
        private static readonly string[] SecretKeys = { "Authentication Token", "Access Token", "Proxy Password" };

        private static readonly Regex StoreNamePattern = new("^[A-Za-z0-9_-]{1,64}$", RegexOptions.CultureInvariant);

        public bool OAuth;
        public string ApiVersion = "";
        public string Server = "", UserId = "", AuthenticationToken = "";
        public string StoreId = "", ClientId = "", AccessToken = "";
        public int ConnectionTimeout = 15;
        public bool UtcDates;
        public string ProxyHost = "", ProxyUser = "", ProxyPassword = "";
        public int ProxyPort;

        public static ServiceSettings Parse(string connectionString)
        {
            var b = new DbConnectionStringBuilder { ConnectionString = connectionString ?? "" };
            var s = new ServiceSettings();
            foreach (string key in b.Keys)
            {
                if (Array.FindIndex(KnownKeys, k => string.Equals(k, key, StringComparison.OrdinalIgnoreCase)) < 0)
                    throw new ArgumentException($"Keyword not supported: '{key}'");
            }
            string Get(string key) => b.TryGetValue(key, out object v) ? Convert.ToString(v, CultureInfo.InvariantCulture) ?? "" : "";
            string auth = Get("AuthenticationType").Trim();
            if (auth.Length > 0 && !auth.Equals("OAuth", StringComparison.OrdinalIgnoreCase) &&
                !auth.Equals("Basic", StringComparison.OrdinalIgnoreCase))
                throw new ArgumentException($"Unsupported authentication type: '{auth}'");
            s.OAuth = auth.Equals("OAuth", StringComparison.OrdinalIgnoreCase);
            s.ApiVersion = Get("API Version").Trim();
            if (s.ApiVersion.Length > 0 && !s.ApiVersion.Equals("v2", StringComparison.OrdinalIgnoreCase) &&
                !s.ApiVersion.Equals("v3", StringComparison.OrdinalIgnoreCase))
                throw new ArgumentException($"Unsupported API version: '{s.ApiVersion}'");
            s.Server = Get("Server").Trim();
            s.UserId = Get("User Id");
            s.AuthenticationToken = Get("Authentication Token");
            s.StoreId = Get("Store Id").Trim();
            s.ClientId = Get("Client Id");
            s.AccessToken = Get("Access Token");
            s.ConnectionTimeout = Int(Get("Connection Timeout"), "Connection Timeout", 15);
            string utc = Get("UTC Dates").Trim();
            if (utc.Length > 0 && !bool.TryParse(utc, out s.UtcDates))
                throw new ArgumentException($"Invalid value for key 'UTC Dates': '{utc}'");
            s.ProxyHost = Get("Proxy Host");
            s.ProxyPort = Int(Get("Proxy Port"), "Proxy Port", 0);
            s.ProxyUser = Get("Proxy User");
            s.ProxyPassword = Get("Proxy Password");
            return s;
        }

        private static int Int(string text, string key, int fallback)
        {
            text = text.Trim();
            if (text.Length == 0) return fallback;
            if (!int.TryParse(text, NumberStyles.Integer, CultureInfo.InvariantCulture, out int v) || v < 0)
                throw new ArgumentException($"Invalid value for key '{key}': '{text}'");
            return v;
        }

        // The connection string with its secret values left out.
        public static string WithoutSecrets(string connectionString)
        {
            var b = new DbConnectionStringBuilder { ConnectionString = connectionString ?? "" };
            var text = new StringBuilder();
            foreach (string known in KnownKeys)
            {
                if (Array.IndexOf(SecretKeys, known) >= 0 || !b.TryGetValue(known, out object v)) continue;
                DbConnectionStringBuilder.AppendKeyValuePair(text, known, Convert.ToString(v, CultureInfo.InvariantCulture));
            }
            return text.ToString();
        }

        // The store name: OAuth's store id, or the first DNS label of Basic's server.
        public string StoreName()
        {
            string name;
            if (OAuth)
            {
                if (StoreId.Length == 0) throw new InvalidOperationException("Store Id is not specified");
                name = StoreId;
            }
            else
            {
                if (Server.Length == 0) throw new InvalidOperationException("Server is not specified");
                name = HostLabel(Server);
            }
            if (!StoreNamePattern.IsMatch(name)) throw new InvalidOperationException($"Invalid store name: \"{name}\"");
            return name;
        }

        private static string HostLabel(string server)
        {
            string host = server;
            int scheme = host.IndexOf("://", StringComparison.Ordinal);
            if (scheme >= 0) host = host.Substring(scheme + 3);
            int cut = host.IndexOfAny(new[] { '/', '?', '#' });
            if (cut >= 0) host = host.Substring(0, cut);
            int at = host.LastIndexOf('@');
            if (at >= 0) host = host.Substring(at + 1);
            int colon = host.IndexOf(':');
            if (colon >= 0) host = host.Substring(0, colon);
            int dot = host.IndexOf('.');
            if (dot >= 0) host = host.Substring(0, dot);
            return host.ToLowerInvariant();
        }

        public static string EngineFolder =>
            Path.GetDirectoryName(typeof(ServiceSettings).Assembly.Location) ?? AppContext.BaseDirectory;

        public static string StorePath(string name) => Path.Combine(EngineFolder, "stores", name + ".db");

        // Compares the credentials with the store's hashes; fails with a text that names no secret.
        public void Authenticate(SqliteConnection store)
        {
            var hashes = new Dictionary<string, string>(StringComparer.Ordinal);
            using (var cmd = store.CreateCommand())
            {
                cmd.CommandText = "SELECT name, value FROM settings";
                using var r = cmd.ExecuteReader();
                while (r.Read()) hashes[r.GetString(0)] = r.GetString(1);
            }
            if (OAuth)
            {
                if (ClientId.Length == 0 || AccessToken.Length == 0)
                    throw new UnauthorizedAccessException("Authentication failed: client id and access token are required");
                if (!Matches(hashes, "oauth_client_id_sha256", ClientId) | !Matches(hashes, "oauth_access_token_sha256", AccessToken))
                    throw new UnauthorizedAccessException("Authentication failed: invalid client id or access token");
            }
            else
            {
                if (UserId.Length == 0 || AuthenticationToken.Length == 0)
                    throw new UnauthorizedAccessException("Authentication failed: user id and authentication token are required");
                if (!Matches(hashes, "basic_user_id_sha256", UserId) | !Matches(hashes, "basic_token_sha256", AuthenticationToken))
                    throw new UnauthorizedAccessException("Authentication failed: invalid user or authentication token");
            }
        }

        private static bool Matches(Dictionary<string, string> hashes, string name, string value)
        {
            byte[] actual = SHA256.HashData(Encoding.UTF8.GetBytes(value));
            byte[] expected;
            try { expected = hashes.TryGetValue(name, out string hex) ? Convert.FromHexString(hex) : null; }
            catch (FormatException) { expected = null; }
            return expected != null && CryptographicOperations.FixedTimeEquals(actual, expected);
        }
    }
}
