// Pascal-style Format: parsing of the specifiers, type checks against the
// argument records, and the number layouts (integer, hex, fixed, scientific,
// general, thousands, money, pointer). Floats are laid out from their decimal
// digits, never through printf, so the result is the same on every target.
#include "rtl/Format.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

#include "rtl/Exceptions.h"

namespace rtl {

namespace {

// Null means no hook is set. The setters store with release and the readers load with acquire, so
// a thread that sees a hook also sees whatever was written before it was installed.
std::atomic<VariantFormatHook> gVariantHook{nullptr};
std::atomic<WideToAnsiHook> gWideHook{nullptr};

// Digits beyond this many carry no information for a double (and are more
// than a 19-digit currency needs for its rounding).
constexpr int kMaxFloatDigits = 18;
// Used by 'e' and 'g' when no precision is given. Fifteen digits hide binary noise: 0.1 held to 18
// digits is 0.100000000000000006, but to 15 digits it is 0.1.
constexpr int kDefaultFloatPrecision = 15;
// Formats may come from other modules and servers; a width or precision
// beyond this is taken as a malformed specifier rather than an allocation.
constexpr int kMaxFieldWidth = 1 << 20;
// An index lets one argument be used again and again, so the fields' own
// bound does not bound the result: the whole text is kept under this too.
// It is above the largest text a caller formats (a 16 MiB order body).
constexpr size_t kMaxFormatResult = size_t{1} << 25;

[[noreturn]] void ThrowInvalid(std::string_view format) {
  throw EConvertError("Format '" + std::string(format) + "' invalid or incompatible with argument");
}

[[noreturn]] void ThrowTooLong(std::string_view format) {
  throw EConvertError("Format '" + std::string(format) + "' gives a result longer than " +
                      std::to_string(kMaxFormatResult) + " bytes");
}

[[noreturn]] void ThrowNoArgument(std::string_view format) {
  throw EConvertError("No argument for format '" + std::string(format) + "'");
}

// A decimal number as 0.<digits> x 10^exponent; no leading or trailing zero
// digits, and empty digits for zero.
struct Decimal {
  // The sign is kept apart from the digits, so a negative value that rounds to zero still has it
  // set; callers test IsZero() as well before writing a minus. As examples, 1234.5 is "12345" with
  // exponent 4, and 0.05 is "5" with exponent -1.
  bool negative = false;
  std::string digits;
  int exponent = 0;

  bool IsZero() const { return digits.empty(); }

  void StripTrailingZeros() {
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
  }

  // Keeps `keep` leading digits, rounding half away from zero on the digits
  // already held (so 1.005, held as 1.00499999..., stays 1.00).
  void RoundTo(int keep) {
    if (keep >= static_cast<int>(digits.size())) return;
    // A negative count means the first digit lies at least two places below the last one kept, so
    // the value rounds to zero. With two decimals, 0.0001 has exponent -3 and keep -1.
    if (keep < 0) {
      digits.clear();
      return;
    }
    const bool up = digits[static_cast<size_t>(keep)] >= '5';
    digits.resize(static_cast<size_t>(keep));
    if (up) {
      int i = keep - 1;
      while (i >= 0 && digits[static_cast<size_t>(i)] == '9') {
        digits[static_cast<size_t>(i)] = '0';
        --i;
      }
      if (i >= 0) {
        ++digits[static_cast<size_t>(i)];
      } else {
        // The carry ran past the first digit, or keep was 0. Rounding 9.996 to three digits turns
        // 999 into 000 and then 1000, and the exponent goes from 1 to 2, giving 10.
        digits.insert(digits.begin(), '1');
        ++exponent;
      }
    }
    // Cutting and carrying can both leave zeros at the end. IsZero() and the digit count in
    // GeneralFloat depend on their being gone.
    StripTrailingZeros();
  }

  // Digit at position `i` counted from the first one; zero outside.
  char DigitAt(int i) const {
    // Layout code reads freely before the first digit and after the last one, and gets the zeros
    // that fixed notation needs there.
    return i >= 0 && i < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(i)] : '0';
  }
};

// The value must be finite, since the parsing below relies on an 'e' in the text; FloatSpec
// returns early for the others. Scientific output with 17 places after the point yields 18
// significant digits.
Decimal DecimalFromDouble(double value) {
  Decimal d;
  d.negative = std::signbit(value);
  if (value == 0) return d;
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific,
                           kMaxFloatDigits - 1);
  // "d.ddddde+XX"
  std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e = text.find('e');
  for (size_t i = 0; i < e; ++i)
    if (text[i] != '.') d.digits.push_back(text[i]);
  int exp10 = 0;
  std::string_view expText = text.substr(e + 1);
  // std::from_chars does not accept a leading plus sign, and exp10 would stay 0 if it were left
  // in.
  if (!expText.empty() && expText.front() == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exp10);
  // The text has one digit before the point while Decimal has none, hence the shift by one:
  // 1.2345e+03 becomes 0.12345 x 10^4.
  d.exponent = exp10 + 1;
  d.StripTrailingZeros();
  return d;
}

Decimal DecimalFromCurrency(int64_t scaled) {
  Decimal d;
  d.negative = scaled < 0;
  // Negating in unsigned arithmetic also covers the lowest int64_t, whose magnitude 2^63 has no
  // signed counterpart.
  uint64_t magnitude = d.negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  if (magnitude == 0) return d;
  d.digits = std::to_string(magnitude);
  // The count is in units of 1/10000, so the point sits four digits from the right: 12345 has five
  // digits and exponent 1, which is 1.2345.
  d.exponent = static_cast<int>(d.digits.size()) - 4;
  d.StripTrailingZeros();
  return d;
}

// The sign is written for positive exponents too, and zeros fill up to minDigits: 5 with three
// digits gives "+005".
void AppendExponent(std::string& out, int exponent, int minDigits) {
  out.push_back(exponent < 0 ? '-' : '+');
  std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
  if (static_cast<int>(e.size()) < minDigits) out.append(static_cast<size_t>(minDigits) - e.size(), '0');
  out += e;
}

// The magnitude in fixed notation with `decimals` digits after the point.
std::string FixedText(const Decimal& d, int decimals, bool thousands, const TFormatSettings& fs) {
  std::string intPart;
  if (d.exponent <= 0 || d.IsZero()) {
    intPart = "0";
  } else {
    for (int i = 0; i < d.exponent; ++i) intPart.push_back(d.DigitAt(i));
  }
  std::string out;
  if (thousands && intPart.size() > 3) {
    size_t lead = intPart.size() % 3;
    // When the length divides by three, the first group is a full one; a lead of 0 would put a
    // separator in front of the number. 1234567 has lead 1 and gives 1,234,567, while 123456 has
    // lead 3.
    if (lead == 0) lead = 3;
    out.append(intPart, 0, lead);
    for (size_t i = lead; i < intPart.size(); i += 3) {
      out.push_back(fs.ThousandSeparator);
      out.append(intPart, i, 3);
    }
  } else {
    out = intPart;
  }
  if (decimals > 0) {
    out.push_back(fs.DecimalSeparator);
    // Decimals start at index d.exponent, which may be negative. For 0.05 the exponent is -1, so
    // indexes -1 and 0 give '0' and '5'.
    for (int i = 0; i < decimals; ++i) out.push_back(d.DigitAt(d.exponent + i));
  }
  return out;
}

// What a float argument is: a double, or an exact currency count.
struct FloatArg {
  bool isCurrency = false;
  double value = 0;
  int64_t currency = 0;

  // A currency count goes to digits straight from its integer, so amounts too large for a double
  // to hold exactly keep every digit.
  Decimal ToDecimal() const { return isCurrency ? DecimalFromCurrency(currency) : DecimalFromDouble(value); }
  bool IsFinite() const { return isCurrency || std::isfinite(value); }
};

std::string NonFiniteText(double value) {
  if (std::isnan(value)) return "NAN";
  return value < 0 ? "-INF" : "INF";
}

std::string FixedFloat(const FloatArg& arg, int decimals, bool thousands, const TFormatSettings& fs,
                       bool& negative) {
  Decimal d = arg.ToDecimal();
  // The digits to keep are those before the point plus the decimals. For 1234.567 with two
  // decimals that is 4 + 2, leaving 123457 and the text 1234.57.
  d.RoundTo(d.exponent + decimals);
  // The sign is settled after rounding, so -0.001 with two decimals becomes "0.00" with no minus.
  // It is handed back separately because the money layouts put it in different places.
  negative = d.negative && !d.IsZero();
  return FixedText(d, decimals, thousands, fs);
}

// Precision counts all significant digits, including the one before the point, and must be at
// least 1. For 1234.5 with precision 4 the result is "1.235E+003".
std::string ScientificFloat(const FloatArg& arg, int precision, const TFormatSettings& fs) {
  Decimal d = arg.ToDecimal();
  d.RoundTo(precision);
  std::string out;
  if (d.negative && !d.IsZero()) out.push_back('-');
  out.push_back(d.DigitAt(0));
  if (precision > 1) {
    out.push_back(fs.DecimalSeparator);
    for (int i = 1; i < precision; ++i) out.push_back(d.DigitAt(i));
  }
  out.push_back('E');
  // Zero has exponent 0 in Decimal, which would come out as -1 here, so it is written as +000
  // explicitly.
  AppendExponent(out, d.IsZero() ? 0 : d.exponent - 1, 3);
  return out;
}

std::string GeneralFloat(const FloatArg& arg, int precision, const TFormatSettings& fs) {
  Decimal d = arg.ToDecimal();
  d.RoundTo(precision);
  if (d.IsZero()) return "0";
  std::string out;
  if (d.negative) out.push_back('-');
  const int sciExponent = d.exponent - 1;
  const int count = static_cast<int>(d.digits.size());
  // Fixed notation serves while the integer part fits the precision and the value is not below
  // 0.00001. At precision 15, 1e14 is written in full and 1e15 as "1E+015"; 0.00001 stays fixed
  // and 0.000001 becomes "1E-006".
  if (sciExponent < precision && sciExponent >= -5) {
    if (d.exponent <= 0) {
      out.push_back('0');
      out.push_back(fs.DecimalSeparator);
      out.append(static_cast<size_t>(-d.exponent), '0');
      out += d.digits;
    } else {
      for (int i = 0; i < d.exponent; ++i) out.push_back(d.DigitAt(i));
      if (count > d.exponent) {
        out.push_back(fs.DecimalSeparator);
        out.append(d.digits, static_cast<size_t>(d.exponent), std::string::npos);
      }
    }
  } else {
    out.push_back(d.digits[0]);
    if (count > 1) {
      out.push_back(fs.DecimalSeparator);
      out.append(d.digits, 1, std::string::npos);
    }
    out.push_back('E');
    AppendExponent(out, sciExponent, 3);
  }
  return out;
}

// The platform's positive and negative currency layouts around amount `a`
// and currency sign `c`.
std::string MoneyText(const std::string& amount, bool negative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 1: return amount + c;
      case 2: return c + " " + amount;
      case 3: return amount + " " + c;
      default: return c + amount;
    }
  }
  const std::string& a = amount;
  // The amount arrives without a sign, so the layout alone shows that it is negative. A number
  // above 15 falls back to layout 0, as an unknown positive format does above.
  switch (fs.NegCurrFormat) {
    case 1: return "-" + c + a;
    case 2: return c + "-" + a;
    case 3: return c + a + "-";
    case 4: return "(" + a + c + ")";
    case 5: return "-" + a + c;
    case 6: return a + "-" + c;
    case 7: return a + c + "-";
    case 8: return "-" + a + " " + c;
    case 9: return "-" + c + " " + a;
    case 10: return a + " " + c + "-";
    case 11: return c + " " + a + "-";
    case 12: return c + " -" + a;
    case 13: return a + "- " + c;
    case 14: return "(" + c + " " + a + ")";
    case 15: return "(" + a + " " + c + ")";
    default: return "(" + c + a + ")";
  }
}

std::string HexText(uint64_t value, int minDigits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The loop body runs once even for zero, so zero gives "0" rather than empty text. 255 with four
  // digits gives "00FF".
  do {
    out.insert(out.begin(), kHex[value & 15]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(out.size()) < minDigits) out.insert(0, static_cast<size_t>(minDigits) - out.size(), '0');
  return out;
}

// Decimal integer text with at least `minDigits` digits after the sign.
std::string IntegerText(bool negative, uint64_t magnitude, int minDigits) {
  std::string digits = std::to_string(magnitude);
  if (static_cast<int>(digits.size()) < minDigits) digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
  return negative ? "-" + digits : digits;
}

// Variant text arrives from the hook already signed, so the zeros go in after the sign: "-12" with
// four digits becomes "-0012". Text that is long enough is left alone.
void ApplyMinDigitsToSignedText(std::string& text, int minDigits) {
  const size_t start = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
  const size_t have = text.size() - start;
  if (minDigits > 0 && have < static_cast<size_t>(minDigits))
    text.insert(start, static_cast<size_t>(minDigits) - have, '0');
}

// Runs one format over one argument list. It holds views and a reference, not copies, so format,
// arguments and settings must outlive it. Run() copies literal text and hands each specifier to
// FormatOne, which takes arguments through the shared position FNext. As that position is not
// reset, an instance serves for one Run().
class Formatter {
public:
  Formatter(std::string_view format, ArrayOfConst args, const TFormatSettings& settings)
      : FFormat(format), FArgs(args), FSettings(settings) {}

  std::string Run() {
    std::string out;
    out.reserve(FFormat.size() + 16);
    size_t i = 0;
    while (i < FFormat.size()) {
      const size_t pct = FFormat.find('%', i);
      if (pct == std::string_view::npos) {
        Append(out, FFormat.substr(i));
        break;
      }
      Append(out, FFormat.substr(i, pct - i));
      i = pct + 1;
      // "%%" is settled here, before any specifier is parsed, and consumes no argument. A lone '%'
      // at the end goes on to FormatOne, where ReadNumber rejects it.
      if (i < FFormat.size() && FFormat[i] == '%') {
        Append(out, "%");
        ++i;
        continue;
      }
      i = FormatOne(i, out);
    }
    return out;
  }

private:
  static constexpr int kUnset = -1;

  // A width, precision or index as written: digits, "*" (then taken from the
  // arguments, where any value, also -1, counts as given) or nothing.
  struct Number {
    bool given = false;
    int value = kUnset;
  };

  std::string_view FFormat;
  ArrayOfConst FArgs;
  const TFormatSettings& FSettings;
  // Position of the next argument to take. An index moves it for good, so "%1:d %d" uses arguments
  // 1 and 2, counted from 0.
  size_t FNext = 0;

  void Append(std::string& out, std::string_view text) const {
    // The text grows only through this check, so out.size() is never above the limit and the
    // subtraction cannot wrap.
    if (text.size() > kMaxFormatResult - out.size()) ThrowTooLong(FFormat);
    out += text;
  }

  const TVarRec& NextArg() {
    // An index is not checked when it is parsed; one beyond the list is caught here, when the
    // argument is asked for.
    if (FNext >= FArgs.size()) ThrowNoArgument(FFormat);
    return FArgs[FNext++];
  }

  int IntegerArg() {
    const TVarRec& a = NextArg();
    if (a.VType == vtInteger) return a.VInteger;
    // TVarRec carries 32-bit unsigned values as vtInt64, so a "*" argument of that type is
    // accepted as long as its value fits 32 signed bits.
    if (a.VType == vtInt64 && a.VInt64 >= std::numeric_limits<int32_t>::min() &&
        a.VInt64 <= std::numeric_limits<int32_t>::max())
      return static_cast<int>(a.VInt64);
    ThrowInvalid(FFormat);
  }

  // Moves i past what it reads and leaves it in place when there is no number. Reaching the end of
  // the format is an error, because a type letter must still follow.
  Number ReadNumber(size_t& i) {
    if (i >= FFormat.size()) ThrowInvalid(FFormat);
    if (FFormat[i] == '*') {
      ++i;
      return {true, IntegerArg()};
    }
    if (FFormat[i] < '0' || FFormat[i] > '9') return {};
    int64_t value = 0;
    while (i < FFormat.size() && FFormat[i] >= '0' && FFormat[i] <= '9') {
      value = value * 10 + (FFormat[i] - '0');
      // Testing after every digit stops a long run of digits before the 64-bit accumulator could
      // overflow.
      if (value > std::numeric_limits<int32_t>::max()) ThrowInvalid(FFormat);
      ++i;
    }
    return {true, static_cast<int>(value)};
  }

  // Parses one specifier from just after its '%' and returns the position after the type letter.
  // Arguments are taken in written order, "*" values before the value itself: "%*.*f" with 8, 2
  // and 3.14159 gives "3.14" behind four spaces.
  size_t FormatOne(size_t i, std::string& out) {
    // The first number may be an index or a width; only the character after it tells which. With a
    // colon it becomes the argument position and is cleared, so that a width can be read next.
    Number number = ReadNumber(i);
    if (i < FFormat.size() && FFormat[i] == ':') {
      if (!number.given || number.value < 0) ThrowInvalid(FFormat);
      FNext = static_cast<size_t>(number.value);
      ++i;
      number = {};
    }
    bool left = false;
    // A number already read without a colon is the width, and a '-' is looked for only ahead of
    // the width. In "%8-d" the '-' is therefore taken as the type and rejected.
    if (!number.given) {
      if (i < FFormat.size() && FFormat[i] == '-') {
        left = true;
        ++i;
      }
      number = ReadNumber(i);
    }
    // A negative width from "*" pads nothing.
    const int width = number.value;
    // "." alone is precision 0; a negative precision from "*" sets none.
    int precision = kUnset;
    if (i < FFormat.size() && FFormat[i] == '.') {
      ++i;
      const Number given = ReadNumber(i);
      precision = !given.given ? 0 : (given.value < 0 ? kUnset : given.value);
    }
    // The limits are tested before Convert runs, because minimum digits and padding allocate as
    // many bytes as the format asks for.
    if (i >= FFormat.size() || width > kMaxFieldWidth || precision > kMaxFieldWidth) ThrowInvalid(FFormat);
    // Setting bit 0x20 turns an upper-case ASCII letter into its lower-case form, so "%D" and "%d"
    // meet the same case in Convert.
    const char type = static_cast<char>(FFormat[i] | 0x20);
    ++i;

    std::string text = Convert(type, precision);
    // Width is a minimum: longer text is kept whole. The room for the padding is checked before it
    // is built, not just when the result is appended.
    if (width > 0 && static_cast<int>(text.size()) < width) {
      const size_t pad = static_cast<size_t>(width) - text.size();
      if (pad > kMaxFormatResult - out.size()) ThrowTooLong(FFormat);
      if (left)
        text.append(pad, ' ');
      else
        text.insert(0, pad, ' ');
    }
    Append(out, text);
    return i;
  }

  std::string Convert(char type, int precision) {
    switch (type) {
      case 'd': case 'u': case 'x': return IntegerSpec(type, precision);
      case 'e': case 'f': case 'g': case 'n': case 'm': return FloatSpec(type, precision);
      case 'p': return PointerSpec();
      case 's': return StringSpec(precision);
      default: ThrowInvalid(FFormat);
    }
  }

  std::string IntegerSpec(char type, int precision) {
    const TVarRec& a = NextArg();
    int64_t value;
    // Records whether the argument came as 64 bits, which decides how a negative value looks under
    // 'u' and 'x'. -1 held as vtInteger gives 4294967295 or FFFFFFFF; held as vtInt64 it gives
    // 18446744073709551615 or sixteen F digits.
    bool wide;
    if (a.VType == vtInteger) {
      value = a.VInteger;
      wide = false;
    } else if (a.VType == vtInt64) {
      value = a.VInt64;
      wide = true;
    } else if (a.VType == vtVariant && type == 'd') {
      std::string text = VariantText(a, 'd');
      ApplyMinDigitsToSignedText(text, precision);
      return text;
    } else {
      ThrowInvalid(FFormat);
    }
    const int minDigits = precision < 0 ? 0 : precision;
    switch (type) {
      case 'd': {
        const bool negative = value < 0;
        const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        return IntegerText(negative, magnitude, minDigits);
      }
      case 'u': {
        const uint64_t bits = wide ? static_cast<uint64_t>(value) : static_cast<uint32_t>(value);
        return IntegerText(false, bits, minDigits);
      }
      default: {
        const uint64_t bits = wide ? static_cast<uint64_t>(value) : static_cast<uint32_t>(value);
        return HexText(bits, minDigits);
      }
    }
  }

  // Accepts only floating-point and currency arguments. An integer is not converted, so "%f" with
  // the argument 5 raises EConvertError.
  std::string FloatSpec(char type, int precision) {
    const TVarRec& a = NextArg();
    FloatArg arg;
    if (a.VType == vtExtended) {
      arg.value = a.VExtended;
    } else if (a.VType == vtCurrency) {
      arg.isCurrency = true;
      arg.currency = a.VCurrency;
      arg.value = static_cast<double>(a.VCurrency) / 10000.0;
    } else {
      ThrowInvalid(FFormat);
    }
    // Leaves before any digits are made. Precision and money layout have no effect on this text,
    // but FormatOne still pads it to the width.
    if (!arg.IsFinite()) return NonFiniteText(arg.value);

    // Significant digits are held between 1 and 18, so "%.0e" still writes one digit.
    auto digitsOr = [&](int fallback) {
      const int p = precision < 0 ? fallback : precision;
      return p < 1 ? 1 : (p > kMaxFloatDigits ? kMaxFloatDigits : p);
    };
    // Decimals may be 0, which drops the separator as well, and stop at 18, so "%.30f" writes 18
    // of them.
    auto decimalsOr = [&](int fallback) {
      const int p = precision < 0 ? fallback : precision;
      return p > kMaxFloatDigits ? kMaxFloatDigits : p;
    };

    bool negative = false;
    switch (type) {
      case 'e': return ScientificFloat(arg, digitsOr(kDefaultFloatPrecision), FSettings);
      case 'g': return GeneralFloat(arg, digitsOr(kDefaultFloatPrecision), FSettings);
      case 'f': {
        std::string t = FixedFloat(arg, decimalsOr(2), false, FSettings, negative);
        return negative ? "-" + t : t;
      }
      case 'n': {
        std::string t = FixedFloat(arg, decimalsOr(2), true, FSettings, negative);
        return negative ? "-" + t : t;
      }
      // Convert passes only five letters here, so this branch is 'm'. The amount is grouped in
      // thousands before the currency sign is placed around it.
      default: {
        std::string t = FixedFloat(arg, decimalsOr(FSettings.CurrencyDecimals), true, FSettings, negative);
        return MoneyText(t, negative, FSettings);
      }
    }
  }

  std::string PointerSpec() {
    const TVarRec& a = NextArg();
    const void* p;
    switch (a.VType) {
      case vtPointer: p = a.VPointer; break;
      case vtPChar: p = a.VPChar; break;
      case vtPWideChar: p = a.VPWideChar; break;
      case vtObject: p = a.VObject; break;
      case vtClass: p = a.VClass; break;
      case vtInterface: p = a.VInterface; break;
      default: ThrowInvalid(FFormat);
    }
    // Two hex digits for each byte of a pointer give a fixed length, 16 digits on a 64-bit target;
    // null is written as all zeros.
    return HexText(reinterpret_cast<uintptr_t>(p), static_cast<int>(2 * sizeof(void*)));
  }

  std::string StringSpec(int precision) {
    const TVarRec& a = NextArg();
    std::string text;
    switch (a.VType) {
      case vtString:
        // The first byte is the length and the text follows it, so zero bytes inside are kept.
        // Here, as with the other pointer kinds that are tested for null, a null gives empty text
        // rather than an error.
        if (a.VString) text.assign(reinterpret_cast<const char*>(a.VString + 1), a.VString[0]);
        break;
      case vtPChar:
        if (a.VPChar) text = a.VPChar;
        break;
      case vtAnsiString:
        if (a.VAnsiString) text = *a.VAnsiString;
        break;
      case vtChar:
        text.assign(1, a.VChar);
        break;
      case vtWideChar:
        text = WideToAnsiForFormat(std::u16string_view(&a.VWideChar, 1));
        break;
      case vtPWideChar:
        if (a.VPWideChar) text = WideToAnsiForFormat(std::u16string_view(a.VPWideChar));
        break;
      case vtWideString:
        if (a.VWideString) text = WideToAnsiForFormat(*a.VWideString);
        break;
      case vtVariant:
        text = VariantText(a, 's');
        break;
      default:
        ThrowInvalid(FFormat);
    }
    // Precision is a maximum here and counts bytes of the converted text, not characters of the
    // source: "%.3s" with "abcdef" gives "abc".
    if (precision >= 0 && text.size() > static_cast<size_t>(precision)) text.resize(static_cast<size_t>(precision));
    return text;
  }

  std::string VariantText(const TVarRec& a, char type) {
    // The pointer is loaded once, so the null test and the call use the same hook even if another
    // thread replaces it in between.
    const VariantFormatHook hook = gVariantHook.load(std::memory_order_acquire);
    std::string text;
    if (!hook || !a.VVariant || !hook(*a.VVariant, type, text)) ThrowInvalid(FFormat);
    return text;
  }
};

}  // namespace

void SetVariantFormatHook(VariantFormatHook hook) { gVariantHook.store(hook, std::memory_order_release); }
VariantFormatHook GetVariantFormatHook() { return gVariantHook.load(std::memory_order_acquire); }

void SetWideToAnsiHook(WideToAnsiHook hook) { gWideHook.store(hook, std::memory_order_release); }

std::string WideToAnsiForFormat(std::u16string_view text) {
  // An installed hook converts the whole text, ASCII included; the loop below runs only without
  // one.
  if (const WideToAnsiHook hook = gWideHook.load(std::memory_order_acquire)) return hook(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // A surrogate pair is one character and becomes one '?'.
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) ++i;
      out.push_back('?');
    }
  }
  return out;
}

const TFormatSettings& InvariantFormatSettings() {
  // Built on the first call, with the language guaranteeing a single initialisation across
  // threads. The object lasts until program exit, so a Formatter can hold a reference to it.
  static const TFormatSettings settings;
  return settings;
}

std::string Format(std::string_view format, ArrayOfConst args) {
  return Formatter(format, args, InvariantFormatSettings()).Run();
}

std::string Format(std::string_view format, ArrayOfConst args, const TFormatSettings& settings) {
  return Formatter(format, args, settings).Run();
}

}  // namespace rtl
