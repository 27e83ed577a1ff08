// Decimal and currency values as exact text: the store keeps them in text columns and they cross the
// boundary as text, so no value is rounded to a double or to .NET decimal's 28 digits on the way.
using System;
using System.Globalization;
using System.Text;

namespace Velmar.AdoNetWrapper
{
    internal static class ExactDecimal
    {
        // The collation of the store's decimal columns: their texts compare and sort as numbers.
        public const string CollationName = "DECIMAL";

        // Exponents beyond this are refused rather than written out digit by digit.
        private const int MaxExponent = 4096;

        private static readonly CultureInfo Inv = CultureInfo.InvariantCulture;

        // The plain form of a decimal literal whose point is '.': "-" only for a value below zero, no
        // leading zeros before the point, an exponent written out, the digits after the point kept as
        // given (so the scale survives, as with .NET decimal). Null when the text is no decimal literal.
        public static string Canonical(string text)
        {
            if (text == null) return null;
            if (IsCanonical(text)) return text;
            ReadOnlySpan<char> s = text.AsSpan().Trim();
            int i = 0;
            bool negative = false;
            if (i < s.Length && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
            int intStart = i;
            while (i < s.Length && char.IsAsciiDigit(s[i])) i++;
            ReadOnlySpan<char> whole = s[intStart..i];
            ReadOnlySpan<char> fraction = default;
            if (i < s.Length && s[i] == '.')
            {
                int fracStart = ++i;
                while (i < s.Length && char.IsAsciiDigit(s[i])) i++;
                fraction = s[fracStart..i];
            }
            if (whole.IsEmpty && fraction.IsEmpty) return null;
            int exponent = 0;
            if (i < s.Length && (s[i] == 'e' || s[i] == 'E'))
            {
                int expStart = ++i;
                if (i < s.Length && (s[i] == '+' || s[i] == '-')) i++;
                int digitsStart = i;
                while (i < s.Length && char.IsAsciiDigit(s[i])) i++;
                if (i == digitsStart || !int.TryParse(s[expStart..i], NumberStyles.AllowLeadingSign, Inv, out exponent) ||
                    Math.Abs(exponent) > MaxExponent)
                    return null;
            }
            if (i != s.Length) return null;

            // Shift the point by the exponent over all the digits.
            string digits = string.Concat(whole, fraction);
            int point = whole.Length + exponent;
            string intPart, fracPart;
            if (point <= 0)
            {
                intPart = "";
                fracPart = new string('0', -point) + digits;
            }
            else if (point >= digits.Length)
            {
                intPart = digits + new string('0', point - digits.Length);
                fracPart = "";
            }
            else
            {
                intPart = digits.Substring(0, point);
                fracPart = digits.Substring(point);
            }
            intPart = intPart.TrimStart('0');
            if (intPart.Length == 0) intPart = "0";
            bool zero = intPart == "0" && fracPart.AsSpan().IndexOfAnyExcept('0') < 0;
            var b = new StringBuilder(intPart.Length + fracPart.Length + 2);
            if (negative && !zero) b.Append('-');
            b.Append(intPart);
            if (fracPart.Length > 0) b.Append('.').Append(fracPart);
            return b.ToString();
        }

        // The same test of stored UTF-8 text.
        public static bool IsCanonical(ReadOnlySpan<byte> s)
        {
            int i = 0, n = s.Length;
            bool negative = n > 0 && s[0] == (byte)'-';
            if (negative) i++;
            int start = i;
            while (i < n && char.IsAsciiDigit((char)s[i])) i++;
            int intLength = i - start;
            if (intLength == 0 || (intLength > 1 && s[start] == (byte)'0')) return false;
            bool nonZero = intLength > 1 || s[start] != (byte)'0';
            if (i < n)
            {
                if (s[i] != (byte)'.' || i + 1 == n) return false;
                for (i++; i < n; i++)
                {
                    if (!char.IsAsciiDigit((char)s[i])) return false;
                    nonZero |= s[i] != (byte)'0';
                }
            }
            return !negative || nonZero;
        }

        // Already plain: -?(0|[1-9][0-9]*)(\.[0-9]+)?, and not a negative zero (the usual stored form).
        private static bool IsCanonical(string s)
        {
            int i = 0, n = s.Length;
            bool negative = n > 0 && s[0] == '-';
            if (negative) i++;
            int start = i;
            while (i < n && char.IsAsciiDigit(s[i])) i++;
            int intLength = i - start;
            if (intLength == 0 || (intLength > 1 && s[start] == '0')) return false;
            bool nonZero = intLength > 1 || s[start] != '0';
            if (i < n)
            {
                if (s[i] != '.' || i + 1 == n) return false;
                for (i++; i < n; i++)
                {
                    if (!char.IsAsciiDigit(s[i])) return false;
                    nonZero |= s[i] != '0';
                }
            }
            return !negative || nonZero;
        }

        // The plain text, or a FormatException naming the text.
        public static string Parse(string text) =>
            Canonical(text) ?? throw new FormatException($"\"{text}\" is not a valid decimal value");

        // A plain text as a value: a .NET decimal when it holds the text exactly, else the text itself.
        public static object ToValue(string plain) =>
            decimal.TryParse(plain, NumberStyles.AllowLeadingSign | NumberStyles.AllowDecimalPoint, Inv, out decimal m) &&
            m.ToString(Inv) == plain ? m : plain;

        // Numeric order of two decimal texts whatever their lengths; texts that are no numbers sort after
        // all numbers, in ordinal order among themselves.
        public static int Compare(string a, string b)
        {
            string x = Canonical(a), y = Canonical(b);
            if (x == null || y == null)
                return x != null ? -1 : y != null ? 1 : string.CompareOrdinal(a, b);
            bool nx = x[0] == '-', ny = y[0] == '-';
            if (nx != ny) return nx ? -1 : 1;
            int magnitude = CompareMagnitude(x.AsSpan(nx ? 1 : 0), y.AsSpan(ny ? 1 : 0));
            return nx ? -magnitude : magnitude;
        }

        private static int CompareMagnitude(ReadOnlySpan<char> x, ReadOnlySpan<char> y)
        {
            int px = x.IndexOf('.'), py = y.IndexOf('.');
            ReadOnlySpan<char> ix = px < 0 ? x : x[..px], iy = py < 0 ? y : y[..py];
            if (ix.Length != iy.Length) return ix.Length < iy.Length ? -1 : 1;
            int c = ix.SequenceCompareTo(iy);
            if (c != 0) return Math.Sign(c);
            ReadOnlySpan<char> fx = px < 0 ? default : x[(px + 1)..], fy = py < 0 ? default : y[(py + 1)..];
            for (int i = 0; i < Math.Max(fx.Length, fy.Length); i++)
            {
                char cx = i < fx.Length ? fx[i] : '0', cy = i < fy.Length ? fy[i] : '0';
                if (cx != cy) return cx < cy ? -1 : 1;
            }
            return 0;
        }
    }
}
