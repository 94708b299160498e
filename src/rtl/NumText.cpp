/*
 * Turns doubles and scaled 64-bit amounts into text, and text back into doubles, without
 * consulting a locale. Writing a double takes its digits and decimal exponent from std::to_chars
 * and then lays them out by hand in fixed or exponent form. Reading trims blanks, takes off the
 * sign, recognizes the special words, checks the shape of the rest and only then lets
 * std::from_chars compute the value. The throwing reader is a thin layer over the one that returns
 * bool. The functions share no state, so calls may come in any order.
 */
#include "rtl/NumText.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "rtl/Exceptions.h"
#include "rtl/StrUtils.h"

namespace rtl {

std::string FloatToText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  // Negative zero compares equal to 0 too, so it is written without a sign.
  if (v == 0) return "0";
  char buf[64];
  // 15 significant digits, correctly rounded: d.dddddddddddddde[+-]xx
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
  bool negative = false;
  if (s.front() == '-') { negative = true; s.remove_prefix(1); }
  const size_t epos = s.find('e');
  std::string digits;
  digits += s[0];
  digits.append(s.substr(2, epos - 2));
  int exp = 0;
  // from_chars rejects a leading '+', so it is stepped over; a '-' stays and gives a negative
  // exponent.
  std::from_chars(s.data() + epos + 1 + (s[epos + 1] == '+'), s.data() + s.size(), exp);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  if (negative) out += '-';
  // Fixed form covers exponents -4 to 14: 0.0001 stays "0.0001", while 0.00001 becomes "1E-5".
  if (exp >= -5 + 1 && exp < 15) {
    if (exp < 0) {
      out += "0.";
      // For 0.00123 the digits are "123" and exp is -3, so two zeros go between the point and the
      // digits.
      out.append(static_cast<size_t>(-exp - 1), '0');
      out += digits;
    } else {
      const size_t intLen = static_cast<size_t>(exp) + 1;
      // Trailing zeros were stripped, so whole numbers get them back: 1200 has digits "12" and
      // intLen 4, and two zeros are appended.
      if (digits.size() <= intLen) {
        out += digits;
        out.append(intLen - digits.size(), '0');
      } else {
        out.append(digits, 0, intLen);
        out += '.';
        out.append(digits, intLen, std::string::npos);
      }
    }
  } else {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    out += 'E';
    out += std::to_string(exp);
  }
  return out;
}

namespace {
// The cast matters where char is signed: bytes from 0x80 up would be negative there and count as
// blanks.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimBlanks(std::string_view t) {
  while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
  return t;
}

}  // namespace

// value is written only on success; on false the caller's variable keeps its content.
bool TryTextToFloat(std::string_view text, double& value) {
  std::string_view t = TrimBlanks(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  // The sign is already off, so "-NAN" reads as the same NaN as "NAN".
  if (SameText(t, "NAN")) { value = std::nan(""); return true; }
  if (SameText(t, "INF")) { value = negative ? -HUGE_VAL : HUGE_VAL; return true; }
  // Check the shape ourselves: digits, at most one ".", at least one digit,
  // then an optional exponent with at least one digit.
  size_t i = 0, mantissaDigits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') { ++i; ++mantissaDigits; }
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') { ++i; ++mantissaDigits; }
  }
  // "5." and ".5" pass, a lone "." does not. A second sign also ends here, because no digit has
  // been counted.
  if (mantissaDigits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t expDigits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') { ++i; ++expDigits; }
    if (expDigits == 0) return false;
  }
  if (i != t.size()) return false;
  // from_chars takes no "+" in the exponent's place only after 'e', which is
  // fine; it does not take a leading "+", which was removed above.
  double d = 0;
  auto res = std::from_chars(t.data(), t.data() + t.size(), d, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Overflow gives infinity, underflow zero, as the platform's reader.
    bool expNegative = false;
    const size_t e = t.find_first_of("eE");
    if (e != std::string_view::npos && e + 1 < t.size() && t[e + 1] == '-') expNegative = true;
    d = expNegative ? 0.0 : HUGE_VAL;
  } else if (res.ec != std::errc() || res.ptr != t.data() + t.size()) {
    return false;
  }
  // Applying the sign last makes "-0" a negative zero.
  value = negative ? -d : d;
  return true;
}

double TextToFloat(std::string_view text) {
  double v = 0;
  if (!TryTextToFloat(text, v))
    throw EConvertError(std::string("'").append(text).append("' is not a valid floating point value"));
  return v;
}

std::string CurrToText(int64_t scaled) {
  const bool negative = scaled < 0;
  // Negating in unsigned arithmetic also works for the smallest int64_t, whose magnitude does not
  // fit the signed type.
  const uint64_t mag = negative ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
  std::string out = negative ? "-" : "";
  out += std::to_string(mag / 10000);
  uint64_t frac = mag % 10000;
  if (frac != 0) {
    // Leading zeros of the fraction must stay: scaled 10050 gives frac 50, the digits "0050", and
    // "1.005" once the trailing zero is dropped.
    char f[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                 char('0' + frac % 10), 0};
    // The loop below needs no lower bound, since frac is not 0 and so one of the four digits is
    // not '0'.
    size_t n = 4;
    while (f[n - 1] == '0') --n;
    out += '.';
    out.append(f, n);
  }
  return out;
}

}  // namespace rtl
