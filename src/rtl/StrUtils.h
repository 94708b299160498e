// Text helpers every module needs: trimming, ASCII case, comparisons, integer
// text in both directions with the platform's rules, replacing, and the parts
// of a file name. Text is 8-bit (see CONTRIBUTING); case rules are ASCII only,
// so bytes from 0x80 up are never folded.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace rtl {

// Characters up to and including ' ' (controls and blank) are trimmed.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

std::string UpperCase(std::string_view s);
std::string LowerCase(std::string_view s);

// Comparisons give a negative, zero or positive result. CompareText folds to
// upper case first (so '_' sorts after letters), CompareStr compares bytes.
int CompareText(std::string_view a, std::string_view b) noexcept;
int CompareStr(std::string_view a, std::string_view b) noexcept;
bool SameText(std::string_view a, std::string_view b);

std::string IntToStr(int64_t value);
// Upper-case hex of at least `digits` digits. A value of a 32-bit (or smaller)
// type is taken as its 32 bits, so IntToHex(-1, 1) is "FFFFFFFF".
std::string IntToHex(uint64_t bits, int digits);
template <class I>
  requires std::is_integral_v<I>
std::string IntToHex(I value, int digits) {
  if constexpr (sizeof(I) <= 4)
    return IntToHex(static_cast<uint64_t>(static_cast<uint32_t>(value)), digits);
  else
    return IntToHex(static_cast<uint64_t>(value), digits);
}

// Integer text in the platform's rules: leading blanks, an optional sign, then
// decimal digits or hex after "$", "0x", "0X", "x" or "X"; nothing may follow.
// A decimal value must fit the signed type; hex may use every bit (so "$FFFFFFFF"
// is -1 for the 32-bit forms). StrToInt raises EConvertError
// "'<text>' is not a valid integer value".
bool TryStrToInt(std::string_view s, int32_t& value);
bool TryStrToInt64(std::string_view s, int64_t& value);
int32_t StrToInt(std::string_view s);
int64_t StrToInt64(std::string_view s);
int32_t StrToIntDef(std::string_view s, int32_t fallback);
int64_t StrToInt64Def(std::string_view s, int64_t fallback);

enum TReplaceFlags : unsigned {
  rfNone = 0,
  rfReplaceAll = 1,
  rfIgnoreCase = 2,
};
constexpr TReplaceFlags operator|(TReplaceFlags a, TReplaceFlags b) {
  return static_cast<TReplaceFlags>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
// Replaces the first (or every) occurrence of `oldPattern`; an empty pattern
// replaces nothing.
std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags);

// 1-based position of the first occurrence of `sub` in `s`; 0 when it is not
// there or `sub` is empty.
size_t Pos(std::string_view sub, std::string_view s);

// File-name parts. Both '\\' and '/' separate folders on every system, since
// paths come from hosts and settings of either kind.
std::string ExtractFilePath(std::string_view fileName);  // with the trailing separator
std::string ExtractFileName(std::string_view fileName);
std::string ExtractFileExt(std::string_view fileName);   // with the dot; empty when none
std::string ChangeFileExt(std::string_view fileName, std::string_view extension);
// Adds this system's separator unless the path already ends in one.
std::string IncludeTrailingPathDelimiter(std::string_view path);

}  // namespace rtl
