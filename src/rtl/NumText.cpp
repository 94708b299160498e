#include "rtl/NumText.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "rtl/Exceptions.h"

namespace rtl {

std::string FloatToText(double v) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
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
  std::from_chars(s.data() + epos + 1 + (s[epos + 1] == '+'), s.data() + s.size(), exp);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  std::string out;
  if (negative) out += '-';
  if (exp >= -5 + 1 && exp < 15) {
    if (exp < 0) {
      out += "0.";
      out.append(static_cast<size_t>(-exp - 1), '0');
      out += digits;
    } else {
      const size_t intLen = static_cast<size_t>(exp) + 1;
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
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view TrimBlanks(std::string_view t) {
  while (!t.empty() && IsBlank(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsBlank(t.back())) t.remove_suffix(1);
  return t;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}
}  // namespace

bool TryTextToFloat(std::string_view text, double& value) {
  std::string_view t = TrimBlanks(text);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (EqualsNoCase(t, "NAN")) { value = std::nan(""); return true; }
  if (EqualsNoCase(t, "INF")) { value = negative ? -HUGE_VAL : HUGE_VAL; return true; }
  // Check the shape ourselves: digits, at most one ".", at least one digit,
  // then an optional exponent with at least one digit.
  size_t i = 0, mantissaDigits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') { ++i; ++mantissaDigits; }
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') { ++i; ++mantissaDigits; }
  }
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
  value = negative ? -d : d;
  return true;
}

double TextToFloat(std::string_view text) {
  double v = 0;
  if (!TryTextToFloat(text, v))
    throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
  return v;
}

std::string CurrToText(int64_t scaled) {
  const bool negative = scaled < 0;
  const uint64_t mag = negative ? uint64_t(0) - uint64_t(scaled) : uint64_t(scaled);
  std::string out = negative ? "-" : "";
  out += std::to_string(mag / 10000);
  uint64_t frac = mag % 10000;
  if (frac != 0) {
    char f[5] = {char('0' + frac / 1000), char('0' + frac / 100 % 10), char('0' + frac / 10 % 10),
                 char('0' + frac % 10), 0};
    size_t n = 4;
    while (f[n - 1] == '0') --n;
    out += '.';
    out.append(f, n);
  }
  return out;
}

std::string IntToText(int64_t v) { return std::to_string(v); }

namespace {
// Val: blanks, sign, optional hex prefix, digits to the end. `bits` is the
// target width; decimal values must fit it signed, hexadecimal ones unsigned.
bool ValInt(std::string_view t, unsigned bits, int64_t& out) {
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) { negative = t[i] == '-'; ++i; }
  bool hex = false;
  if (i < t.size() && t[i] == '$') { hex = true; ++i; }
  else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) { hex = true; i += 2; }
  else if (i < t.size() && (t[i] == 'x' || t[i] == 'X')) { hex = true; ++i; }
  if (i >= t.size()) return false;
  const uint64_t limitHex = bits == 64 ? ~uint64_t(0) : (uint64_t(1) << bits) - 1;
  const uint64_t limitDec = (uint64_t(1) << (bits - 1)) - (negative ? 0 : 1);
  uint64_t acc = 0;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    unsigned d;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (hex && c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else return false;
    const unsigned base = hex ? 16 : 10;
    const uint64_t limit = hex ? limitHex : limitDec;
    if (acc > (limit - d) / base) return false;
    acc = acc * base + d;
  }
  uint64_t bitsValue = acc;
  if (hex && bits == 32) bitsValue = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(acc))));
  if (negative) bitsValue = uint64_t(0) - bitsValue;
  out = static_cast<int64_t>(bitsValue);
  if (bits == 32) out = static_cast<int32_t>(static_cast<uint32_t>(bitsValue));
  return true;
}
}  // namespace

bool TryTextToInt64(std::string_view text, int64_t& value) { return ValInt(text, 64, value); }

bool TryTextToInt32(std::string_view text, int32_t& value) {
  int64_t v = 0;
  if (!ValInt(text, 32, v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

int64_t TextToInt64(std::string_view text) {
  int64_t v = 0;
  if (!TryTextToInt64(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return v;
}

int32_t TextToInt32(std::string_view text) {
  int32_t v = 0;
  if (!TryTextToInt32(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return v;
}

}  // namespace rtl
