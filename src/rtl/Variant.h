// The platform's tagged value: a 16-bit type code and its content.
//
// The closed set of kinds every module handles: empty, null, the integer
// kinds, single and double floats, currency (a 64-bit count of 1/10000),
// date (TDateTime), wide and byte strings, Boolean (kept as its raw 16-bit
// pattern: any non-zero counts as true) and the one-dimensional array of
// bytes. Conversions to text and numbers live in VarConv.h.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace rtl {

// Days since 30 December 1899; the fraction is the time of day.
using TDateTime = double;

using TVarType16 = uint16_t;

inline constexpr TVarType16 varEmpty = 0;
inline constexpr TVarType16 varNull = 1;
inline constexpr TVarType16 varSmallint = 2;
inline constexpr TVarType16 varInteger = 3;
inline constexpr TVarType16 varSingle = 4;
inline constexpr TVarType16 varDouble = 5;
inline constexpr TVarType16 varCurrency = 6;
inline constexpr TVarType16 varDate = 7;
inline constexpr TVarType16 varOleStr = 8;
inline constexpr TVarType16 varBoolean = 11;
inline constexpr TVarType16 varShortInt = 16;
inline constexpr TVarType16 varByte = 17;
inline constexpr TVarType16 varWord = 18;
inline constexpr TVarType16 varLongWord = 19;
inline constexpr TVarType16 varInt64 = 20;
inline constexpr TVarType16 varString = 256;
inline constexpr TVarType16 varArray = 0x2000;
inline constexpr TVarType16 varByteArray = varArray | varByte;  // 8209

class Variant {
public:
  Variant() = default;  // empty
  Variant(const std::string& s) : FType(varString), FData(s) {}
  Variant(std::string&& s) : FType(varString), FData(std::move(s)) {}
  Variant(const char* s) : FType(varString), FData(std::string(s)) {}
  // The n bytes at p as a string, made in place.
  Variant(const char* p, size_t n) : FType(varString), FData(std::in_place_type<std::string>, p, n) {}
  Variant(const std::u16string& s) : FType(varOleStr), FData(s) {}
  Variant(std::u16string&& s) : FType(varOleStr), FData(std::move(s)) {}
  Variant(const char16_t* s) : FType(varOleStr), FData(std::u16string(s)) {}
  // No other pointer may turn into a Boolean by accident.
  Variant(const void*) = delete;
  Variant(bool b) : FType(varBoolean), FData(int64_t(b ? -1 : 0)) {}
  Variant(double d) : FType(varDouble), FData(d) {}
  Variant(float f) : FType(varSingle), FData(double(f)) {}
  // Signed integers up to 32 bits are varInteger, 32-bit unsigned varLongWord,
  // anything wider varInt64.
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>)
  Variant(I v) : FData(int64_t(v)) {
    if constexpr (sizeof(I) < 4 || (sizeof(I) == 4 && std::is_signed_v<I>))
      FType = varInteger;
    else if constexpr (sizeof(I) == 4)
      FType = varLongWord;
    else
      FType = varInt64;
  }

  static Variant Null() { Variant v; v.FType = varNull; return v; }
  static Variant Smallint(int16_t v) { return Int(varSmallint, v); }
  static Variant Integer(int32_t v) { return Int(varInteger, v); }
  static Variant ShortInt(int8_t v) { return Int(varShortInt, v); }
  static Variant Byte(uint8_t v) { return Int(varByte, v); }
  static Variant Word(uint16_t v) { return Int(varWord, v); }
  static Variant LongWord(uint32_t v) { return Int(varLongWord, v); }
  static Variant Int64(int64_t v) { return Int(varInt64, v); }
  static Variant Single(float v) { return Real(varSingle, v); }
  static Variant Double(double v) { return Real(varDouble, v); }
  static Variant Date(TDateTime v) { return Real(varDate, v); }
  // Currency as its 64-bit count of ten-thousandths.
  static Variant Currency(int64_t scaled) { return Int(varCurrency, scaled); }
  static Variant Boolean(bool v) { return Int(varBoolean, v ? -1 : 0); }
  // A Boolean with its stored bit pattern kept (binary formats carry it).
  static Variant BooleanRaw(int16_t raw) { return Int(varBoolean, raw); }
  static Variant String(std::string s) { return Variant(std::move(s)); }
  static Variant Wide(std::u16string s) { return Variant(std::move(s)); }
  static Variant ByteArray(std::vector<uint8_t> bytes) {
    Variant v;
    v.FType = varByteArray;
    v.FData = std::move(bytes);
    return v;
  }

  TVarType16 VType() const noexcept { return FType; }
  bool IsEmpty() const noexcept { return FType == varEmpty; }
  bool IsNull() const noexcept { return FType == varNull; }
  // Integer kinds: 2, 3, 16 to 20 (Boolean and currency are not among them).
  bool IsInteger() const noexcept;
  // Every kind with a number: the integer kinds, floats, currency, date, Boolean.
  bool IsNumeric() const noexcept;
  bool IsString() const noexcept { return FType == varString || FType == varOleStr; }

  // Raw contents; each is valid only for the kinds named.
  int64_t RawInt() const noexcept;            // integer kinds, currency, Boolean
  double RawReal() const noexcept;            // single, double, date
  const std::string& Str() const noexcept;    // varString (empty text otherwise)
  const std::u16string& Wide() const noexcept;  // varOleStr
  const std::vector<uint8_t>& Bytes() const noexcept;  // varByteArray
  bool BoolValue() const noexcept { return RawInt() != 0; }

  // Same kind and same content, bit for bit (floats compared as stored).
  friend bool operator==(const Variant& a, const Variant& b) noexcept {
    return a.FType == b.FType && a.FData == b.FData;
  }

private:
  static Variant Int(TVarType16 t, int64_t v) { Variant r; r.FType = t; r.FData = v; return r; }
  static Variant Real(TVarType16 t, double v) { Variant r; r.FType = t; r.FData = v; return r; }

  TVarType16 FType = varEmpty;
  std::variant<std::monostate, int64_t, double, std::string, std::u16string, std::vector<uint8_t>> FData;
};

}  // namespace rtl
