/*
 * Turns tagged values into text, Booleans, numbers and dates, and decides whether two values count
 * as the same. Each conversion branches on the kind: wide text first passes through the ANSI code
 * page, and numeric kinds meet in one helper that yields a double. Comparison keeps integers out
 * of that double where it can. Kinds without a conversion raise EVariantError, which the Format
 * hook at the end turns into a false result.
 */
#include "rtl/VarConv.h"

#include <cmath>

#include "rtl/CodePages.h"
#include "rtl/DateTime.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"
#include "rtl/NumText.h"
#include "rtl/StrUtils.h"

namespace rtl {

namespace {

[[noreturn]] void CannotConvert() { throw EVariantError("Invalid variant type conversion"); }

// Appends v with at least `width` digits, zero-padded.
void AppendPadded(std::string& out, unsigned v, int width) {
  // Digits are collected last first, then copied out backwards. With v = 7 and width 2, buf holds
  // "7", one zero is added and the text gains "07". The do loop gives 0 a digit too, and twelve
  // places hold the ten digits of a 32-bit value.
  char buf[12];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  for (int i = n; i < width; ++i) out += '0';
  while (n) out += buf[--n];
}

// The text of a string kind, in the ANSI code page.
std::string StringText(const Variant& v) {
  return v.VType() == varOleStr ? WideToCodePage(v.Wide(), CP_ACP) : v.Str();
}

// Reads a text as a number for comparisons: an integer when it is one.
bool TextAsNumber(const std::string& s, bool& isInt, int64_t& i, double& d) {
  // The integer reading goes first because a double cannot hold every 64-bit integer exactly. d is
  // filled either way, for comparison with a non-integer number.
  if (TryStrToInt64(s, i)) { isInt = true; d = static_cast<double>(i); return true; }
  isInt = false;
  return TryTextToFloat(s, d);
}

// Expects a numeric kind. A currency count of 12345 gives 1.2345, and any non-zero Boolean pattern
// gives -1.
double NumberOf(const Variant& v) {
  switch (v.VType()) {
    case varSingle: case varDouble: case varDate: return v.RawReal();
    case varCurrency: return static_cast<double>(v.RawInt()) / 10000.0;
    case varBoolean: return v.RawInt() != 0 ? -1.0 : 0.0;
    default: return static_cast<double>(v.RawInt());
  }
}

}  // namespace

std::string DateTimeToIsoText(TDateTime value, bool withMs) {
  const TDateTimeParts p = DecodeDateTime(value);
  std::string s;
  s.reserve(24);
  AppendPadded(s, p.Year, 4);
  s += '-';
  AppendPadded(s, p.Month, 2);
  s += '-';
  AppendPadded(s, p.Day, 2);
  s += 'T';
  AppendPadded(s, p.Hour, 2);
  s += ':';
  AppendPadded(s, p.Minute, 2);
  s += ':';
  AppendPadded(s, p.Second, 2);
  if (withMs && p.Millisecond != 0) {
    s += '.';
    AppendPadded(s, p.Millisecond, 3);
  }
  return s;
}

// For "T10:30:00" the year field finds no digits and no '-', so reading stops with year 0. The
// second pass starts at the day field: it is empty but followed by 'T', and 10, 30 and 0 then land
// in hour, minute and second.
TDateTime IsoTextToDateTime(const std::string& s) {
  // Fields in order with the separator that must follow each; a field is a
  // run of digits (empty = 0) and the reading stops at the first field not
  // followed by its separator.
  static constexpr char kSeparators[7] = {'-', '-', 'T', ':', ':', '.', '-'};
  uint16_t fields[7] = {0, 0, 0, 0, 0, 0, 0};
  size_t pos = 0;
  bool stopped = false;
  auto readField = [&](int index) {
    if (stopped) return;
    const size_t start = pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    int64_t v = 0;
    if (pos > start) v = StrToInt64(std::string_view(s).substr(start, pos - start));
    // Checked before the cast, which would otherwise wrap 65536 to 0.
    if (v < 0 || v > 65535) throw ERangeError("Range check error");
    fields[index] = static_cast<uint16_t>(v);
    if (pos < s.size() && s[pos] == kSeparators[index]) ++pos;
    else stopped = true;
  };
  readField(0);
  readField(1);
  if (fields[0] == 0) {
    // No date part: read again from the start with the day field.
    pos = 0;
    stopped = false;
    fields[1] = 0;
  }
  for (int i = 2; i < 7; ++i) readField(i);
  TDateTime result = 0;
  // Without a year the month and day are dropped, and the result is a time of day alone.
  if (fields[0] != 0) result = EncodeDate(fields[0], fields[1], fields[2]);
  return result + EncodeTime(fields[3], fields[4], fields[5], fields[6]);
}

std::string VarToStr(const Variant& v) {
  switch (v.VType()) {
    case varEmpty: case varNull: return {};
    case varString: case varOleStr: return StringText(v);
    case varBoolean: return v.BoolValue() ? "True" : "False";
    case varSingle: case varDouble: return FloatToText(v.RawReal());
    case varCurrency: return CurrToText(v.RawInt());
    case varDate: return DateTimeToIsoText(v.RawReal(), true);
    default:
      if (v.IsInteger()) return IntToStr(v.RawInt());
      CannotConvert();
  }
}

// The words are tried before the number, so a text such as "0" is false through its value. Null is
// not treated like empty here: it raises.
bool VarToBool(const Variant& v) {
  if (v.IsEmpty()) return false;
  if (v.IsNumeric()) return NumberOf(v) != 0;
  if (v.IsString()) {
    const std::string s = StringText(v);
    if (SameText(s, "True")) return true;
    if (SameText(s, "False")) return false;
    double d = 0;
    if (TryTextToFloat(s, d)) return d != 0;
    throw EVariantError("Could not convert variant of type (String) into type (Boolean)");
  }
  CannotConvert();
}

double VarToDouble(const Variant& v) {
  if (v.IsNumeric()) return NumberOf(v);
  if (v.IsEmpty()) return 0;
  if (v.IsString()) return TextToFloat(StringText(v));
  CannotConvert();
}

TDateTime VarAsDateTime(const Variant& v) {
  if (v.IsNumeric()) return NumberOf(v);
  if (v.IsEmpty()) return 0;
  if (v.IsString()) return IsoTextToDateTime(StringText(v));
  CannotConvert();
}

bool VariantSameValue(const Variant& a, const Variant& b) {
  if (a.IsEmpty() || b.IsEmpty()) return a.IsEmpty() && b.IsEmpty();
  if (a.IsNull() || b.IsNull()) return a.IsNull() && b.IsNull();
  if (a.IsNumeric() && b.IsNumeric()) {
    // Booleans join the integers as -1 or 0, so True equals the integer -1 but not 1.
    const bool intA = a.IsInteger() || a.VType() == varBoolean;
    const bool intB = b.IsInteger() || b.VType() == varBoolean;
    if (intA && intB) {
      // Raw patterns are normalised first: Booleans stored as 1 and -1 are both true and must
      // match.
      auto asInt = [](const Variant& v) { return v.VType() == varBoolean ? (v.BoolValue() ? -1 : 0) : v.RawInt(); };
      return asInt(a) == asInt(b);
    }
    return NumberOf(a) == NumberOf(b);
  }
  if (a.IsString() && b.IsString()) {
    if (a.VType() == varString && b.VType() == varString) return a.Str() == b.Str();
    auto wide = [](const Variant& v) { return v.VType() == varOleStr ? v.Wide() : CodePageToWide(v.Str(), CP_ACP); };
    return wide(a) == wide(b);
  }
  // At most one side is a text by now. If neither is, text refers to b and the next test returns
  // false.
  const Variant& text = a.IsString() ? a : b;
  const Variant& number = a.IsString() ? b : a;
  if (!text.IsString() || !number.IsNumeric()) return false;  // arrays match nothing
  const std::string s = StringText(text);
  // The words count only against a Boolean; other texts go on to the numeric reading, where "-1"
  // matches True.
  if (number.VType() == varBoolean) {
    if (SameText(s, "True")) return number.BoolValue();
    if (SameText(s, "False")) return !number.BoolValue();
  }
  bool isInt = false;
  int64_t i = 0;
  double d = 0;
  if (!TextAsNumber(s, isInt, i, d)) return false;
  // Compared as integers because 9007199254740993 and 9007199254740992 become the same double.
  if (isInt && (number.IsInteger() || number.VType() == varBoolean))
    return i == (number.VType() == varBoolean ? (number.BoolValue() ? -1 : 0) : number.RawInt());
  return d == NumberOf(number);
}

namespace {
// Type 'd' accepts integer kinds only, so Booleans and floats are refused. out is assigned only
// after a conversion succeeds.
bool FormatVariant(const Variant& v, char type, std::string& out) {
  try {
    if (type == 'd') {
      if (!v.IsInteger()) return false;
      out = IntToStr(v.RawInt());
      return true;
    }
    out = VarToStr(v);
    return true;
  } catch (const Exception&) {
    return false;
  }
}
std::string WideToAnsi(std::u16string_view text) { return WideToCodePage(text, CP_ACP); }
}  // namespace

void InstallVariantFormat() {
  SetVariantFormatHook(&FormatVariant);
  SetWideToAnsiHook(&WideToAnsi);
}

}  // namespace rtl
