// Statements whose parameters are all named p1..pk (the provider names its '?' markers so) are
// compiled with numbered markers ('?', or '?N' where they are not in order): SQLite looks a parameter
// name up in a list, one by one, so a text of many named markers takes time in the square of their count
// to compile and to bind, while numbered markers take time in their count.
using System.Text;

namespace Velmar.AdoNetWrapper
{
    internal static class NumberedMarkers
    {
        // The text to compile: every ":pN" marker as "?N" when the text's markers are ":p1" to ":pk" (each
        // of them at least once, and no marker of another form); else the text unchanged.
        private const int MaxNumber = 100_000_000;

        public static string ForStore(string sql, out bool numbered)
        {
            numbered = false;
            if (sql.IndexOf(":p", System.StringComparison.Ordinal) < 0) return sql;
            var marks = new System.Collections.Generic.List<(int At, int Length, int Number)>();
            int highest = 0;
            int n = sql.Length;
            for (int i = 0; i < n; i++)
            {
                char c = sql[i];
                switch (c)
                {
                    case '\'': case '"': case '`':
                        i = Closing(sql, i, c);
                        break;
                    case '[':
                        i = Closing(sql, i, ']');
                        break;
                    case '-':
                        if (i + 1 < n && sql[i + 1] == '-')
                        {
                            int end = sql.IndexOf('\n', i);
                            i = end < 0 ? n : end;
                        }
                        break;
                    case '/':
                        if (i + 1 < n && sql[i + 1] == '*')
                        {
                            int end = sql.IndexOf("*/", i + 2, System.StringComparison.Ordinal);
                            i = end < 0 ? n : end + 1;
                        }
                        break;
                    case '?': case '@': case '$':
                        return sql; // a marker of another form
                    case ':':
                    {
                        int j = i + 1;
                        if (j < n && sql[j] == 'p')
                        {
                            // Numbers past SQLite's highest are taken too: such a text is refused at once.
                            int k = j + 1, number = 0;
                            while (k < n && sql[k] >= '0' && sql[k] <= '9' && number < MaxNumber)
                                number = number * 10 + (sql[k++] - '0');
                            if (k > j + 1 && sql[j + 1] != '0' && number < MaxNumber && (k >= n || !IsNamePart(sql[k])))
                            {
                                marks.Add((i, k - i, number));
                                if (number > highest) highest = number;
                                i = k - 1;
                                break;
                            }
                        }
                        return sql;
                    }
                }
            }
            if (marks.Count == 0) return sql;
            // Markers p1 to pk each once and in order are plain '?' markers, which SQLite numbers the same
            // way. Past SQLite's highest parameter number such a text is refused at once ("too many SQL
            // variables"), where named markers would first be looked up one by one, in time in the square
            // of their count.
            bool inOrder = marks.Count == highest;
            for (int i = 0; inOrder && i < marks.Count; i++) inOrder = marks[i].Number == i + 1;
            if (!inOrder)
            {
                if (highest > 32766) return sql;
                var seen = new bool[highest + 1];
                int distinct = 0;
                foreach (var m in marks)
                    if (!seen[m.Number]) { seen[m.Number] = true; distinct++; }
                if (distinct != highest) return sql;
            }
            var b = new StringBuilder(sql.Length);
            int copied = 0;
            foreach (var m in marks)
            {
                b.Append(sql, copied, m.At - copied).Append('?');
                if (!inOrder) b.Append(m.Number);
                copied = m.At + m.Length;
            }
            b.Append(sql, copied, n - copied);
            numbered = true;
            return b.ToString();
        }

        // The number N of a parameter named "pN" or ":pN"; 0 for any other name.
        public static int NumberOf(string name)
        {
            if (string.IsNullOrEmpty(name)) return 0;
            int i = name[0] == ':' ? 1 : 0;
            if (i >= name.Length || name[i] != 'p' || i + 1 >= name.Length || name[i + 1] == '0') return 0;
            int number = 0;
            for (int k = i + 1; k < name.Length; k++)
            {
                if (name[k] < '0' || name[k] > '9' || number >= 100000) return 0;
                number = number * 10 + (name[k] - '0');
            }
            return number;
        }

        // The position of the character that closes a quoted part opened at `open` (a doubled closing
        // character stays inside); the text's end when it is never closed.
        private static int Closing(string sql, int open, char close)
        {
            for (int i = open + 1; i < sql.Length; i++)
            {
                if (sql[i] != close) continue;
                if (close != ']' && i + 1 < sql.Length && sql[i + 1] == close) { i++; continue; }
                return i;
            }
            return sql.Length;
        }

        private static bool IsNamePart(char c) => char.IsLetterOrDigit(c) || c == '_' || c == '$' || c > 0x7F;
    }
}
