// Reading the store's own date-time layout straight from SQLite's UTF-8 text, so the common case of
// a fetch needs no .NET string and no general date parser.
using System;

namespace Velmar.AdoNetWrapper
{
    internal static class StoreText
    {
        // "YYYY-MM-DD", optionally followed by ' ' or 'T' and "HH:MM:SS" with '.' and 1 to 7 fraction
        // digits; false for any other text (the caller then parses it the general way).
        public static bool TryParseDateTime(ReadOnlySpan<byte> s, out long ticks)
        {
            ticks = 0;
            if (s.Length != 10 && s.Length < 19) return false;
            if (s[4] != '-' || s[7] != '-') return false;
            if (!Digits(s, 0, 4, out int year) || !Digits(s, 5, 2, out int month) || !Digits(s, 8, 2, out int day)) return false;
            if (year < 1 || month < 1 || month > 12 || day < 1 || day > DateTime.DaysInMonth(year, month)) return false;
            long result = new DateTime(year, month, day).Ticks;
            if (s.Length > 10)
            {
                if ((s[10] != ' ' && s[10] != 'T') || s[13] != ':' || s[16] != ':') return false;
                if (!Digits(s, 11, 2, out int hour) || !Digits(s, 14, 2, out int minute) || !Digits(s, 17, 2, out int second)) return false;
                if (hour > 23 || minute > 59 || second > 59) return false;
                result += ((hour * 60L + minute) * 60 + second) * TimeSpan.TicksPerSecond;
                if (s.Length > 19)
                {
                    int digits = s.Length - 20;
                    if (s[19] != '.' || digits < 1 || digits > 7 || !Digits(s, 20, digits, out int fraction)) return false;
                    for (int i = digits; i < 7; i++) fraction *= 10;
                    result += fraction;
                }
            }
            ticks = result;
            return true;
        }

        // A plain decimal text ("-" only below zero, digits, optionally '.' and digits; 18 digits at
        // most) as the double that the decimal decimal.Parse gives for it converts to; false for any
        // other text. Up to 2^53 the digits are exact in a double, so that conversion (the digits
        // divided by the power of ten of the scale, then the sign) is the one division done here.
        public static bool TryParsePlainDecimal(ReadOnlySpan<byte> s, out double value)
        {
            if (!TryParsePlainDecimal(s, out long mantissa, out int scale, out bool negative))
            {
                value = 0;
                return false;
            }
            if (mantissa <= 1L << 53)
            {
                value = mantissa / PowersOf10[scale];
                if (negative) value = -value;
            }
            else
                value = (double)new decimal((int)mantissa, (int)(mantissa >> 32), 0, negative, (byte)scale);
            return true;
        }

        private static readonly double[] PowersOf10 =
        {
            1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18,
        };

        // The digits as a whole number, the count of them after the point, and the sign.
        private static bool TryParsePlainDecimal(ReadOnlySpan<byte> s, out long mantissa, out int scale, out bool negative)
        {
            int i = 0;
            negative = s.Length > 0 && s[0] == '-';
            if (negative) i++;
            mantissa = 0;
            int digits = 0;
            scale = -1;
            for (; i < s.Length; i++)
            {
                int d = s[i] - '0';
                if ((uint)d <= 9)
                {
                    if (++digits > 18) return false;
                    mantissa = mantissa * 10 + d;
                    if (scale >= 0) scale++;
                }
                else if (s[i] == '.' && scale < 0 && digits > 0) scale = 0;
                else return false;
            }
            if (digits == 0 || scale == 0 || (negative && mantissa == 0)) return false;
            scale = Math.Max(scale, 0);
            return true;
        }

        private static bool Digits(ReadOnlySpan<byte> s, int start, int count, out int value)
        {
            value = 0;
            for (int i = start; i < start + count; i++)
            {
                int d = s[i] - '0';
                if ((uint)d > 9) return false;
                value = value * 10 + d;
            }
            return true;
        }
    }
}
