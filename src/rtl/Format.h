// Variant records and Pascal-style Format.
//
// TVarRec is the element of an "array of const": a type tag with the platform's
// numbering and a value. Scalars are held in the record; texts, variants and
// objects are pointed to and must outlive the record (a Format call's argument
// list lives for the whole call). Owning arrays that outlive their sources are
// built elsewhere on top of this type.
//
// Format follows the platform's rules, never printf's:
//   "%" [index ":"] ["-"] [width] ["." precision] type
// with index, width and precision given as digits or "*" (taken from the
// arguments), types d u x e f g n m p s (either case) and "%%". A specifier
// that does not fit its argument, or a missing argument, raises EConvertError;
// arguments left over are ignored. A width or precision above 2^20 counts as
// malformed, so a format from outside cannot ask for gigabytes of padding.
// A "*" takes its value from the arguments as given: a negative width pads
// nothing, a negative precision sets none (the whole text, the default
// digits), and "-" after a width from "*" is malformed. The whole result is
// bounded too (32 MiB), since an index can reuse one wide field many times: a
// format whose result would pass the bound raises EConvertError
// "Format '...' gives a result longer than 33554432 bytes" before the text
// past the bound is built.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace rtl {

class Variant;
class TObject;

enum TVarType : uint8_t {
  vtInteger = 0,
  vtBoolean = 1,
  vtChar = 2,
  vtExtended = 3,
  vtString = 4,  // short string: length byte, then the bytes
  vtPointer = 5,
  vtPChar = 6,
  vtObject = 7,
  vtClass = 8,
  vtWideChar = 9,
  vtPWideChar = 10,
  vtAnsiString = 11,
  vtCurrency = 12,  // 64-bit count of 1/10000
  vtVariant = 13,
  vtInterface = 14,
  vtWideString = 15,
  vtInt64 = 16,
};

struct TVarRec {
  TVarType VType = vtPointer;
  union {
    int32_t VInteger;
    bool VBoolean;
    char VChar;
    double VExtended;
    const unsigned char* VString;
    const void* VPointer;
    const char* VPChar;
    TObject* VObject;
    const void* VClass;
    char16_t VWideChar;
    const char16_t* VPWideChar;
    const std::string* VAnsiString;
    int64_t VCurrency;
    const Variant* VVariant;
    const void* VInterface;
    const std::u16string* VWideString;
    int64_t VInt64;
  };

  TVarRec() : VPointer(nullptr) {}
  TVarRec(bool v) : VType(vtBoolean), VInt64(0) { VBoolean = v; }
  TVarRec(char v) : VType(vtChar), VInt64(0) { VChar = v; }
  TVarRec(char16_t v) : VType(vtWideChar), VInt64(0) { VWideChar = v; }
  // Integers that fit 32 signed bits travel as vtInteger, wider ones (and
  // 32-bit unsigned values, as the platform does) as vtInt64.
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char> &&
             !std::is_same_v<I, char16_t>)
  TVarRec(I v) : VInt64(0) {
    if constexpr (std::is_signed_v<I> && sizeof(I) <= 4) {
      VType = vtInteger;
      VInteger = static_cast<int32_t>(v);
    } else if constexpr (std::is_unsigned_v<I> && sizeof(I) < 4) {
      VType = vtInteger;
      VInteger = static_cast<int32_t>(v);
    } else {
      VType = vtInt64;
      VInt64 = static_cast<int64_t>(v);
    }
  }
  TVarRec(double v) : VType(vtExtended), VExtended(v) {}
  TVarRec(float v) : VType(vtExtended), VExtended(v) {}
  TVarRec(const char* v) : VType(vtPChar), VPChar(v) {}
  TVarRec(const std::string& v) : VType(vtAnsiString), VAnsiString(&v) {}
  TVarRec(const std::u16string& v) : VType(vtWideString), VWideString(&v) {}
  TVarRec(const char16_t* v) : VType(vtPWideChar), VPWideChar(v) {}
  TVarRec(const Variant& v) : VType(vtVariant), VVariant(&v) {}
  TVarRec(TObject* v) : VType(vtObject), VObject(v) {}
  TVarRec(const void* v) : VType(vtPointer), VPointer(v) {}
  TVarRec(std::nullptr_t) : VType(vtPointer), VPointer(nullptr) {}

  static TVarRec Currency(int64_t scaledBy10000) {
    TVarRec r;
    r.VType = vtCurrency;
    r.VCurrency = scaledBy10000;
    return r;
  }
  static TVarRec ShortString(const unsigned char* lengthPrefixed) {
    TVarRec r;
    r.VType = vtString;
    r.VString = lengthPrefixed;
    return r;
  }
};

using ArrayOfConst = std::span<const TVarRec>;

// Locale-free number settings. The defaults are the invariant ones: "." as the
// decimal separator, "," between thousands, the generic currency sign (A4 in
// the ANSI code pages) before the amount with two decimals.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  std::string CurrencyString = "\xA4";
  uint8_t CurrencyFormat = 0;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  uint8_t NegCurrFormat = 0;   // the platform's 16 negative layouts, 0 "($1)"
  uint8_t CurrencyDecimals = 2;
};

const TFormatSettings& InvariantFormatSettings();

// Variant arguments are formatted through a hook that the variant unit sets at
// start-up (this unit cannot see the variant type). The hook is asked with the
// lower-case type 'd' (it then writes the integer in decimal, "-12") or 's'
// (it writes the text); it returns false when the variant does not fit. While
// no hook is set, a variant argument is a mismatch.
using VariantFormatHook = bool (*)(const Variant& value, char type, std::string& out);
void SetVariantFormatHook(VariantFormatHook hook);
VariantFormatHook GetVariantFormatHook();

// Wide text arguments become 8-bit text through a converter that the code-page
// unit sets at start-up; while none is set, each character outside ASCII
// becomes '?'.
using WideToAnsiHook = std::string (*)(std::u16string_view text);
void SetWideToAnsiHook(WideToAnsiHook hook);
std::string WideToAnsiForFormat(std::u16string_view text);

std::string Format(std::string_view format, ArrayOfConst args);
std::string Format(std::string_view format, ArrayOfConst args, const TFormatSettings& settings);
inline std::string Format(std::string_view format, std::initializer_list<TVarRec> args) {
  return Format(format, ArrayOfConst(args.begin(), args.size()));
}

}  // namespace rtl
