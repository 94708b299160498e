// Text helpers; see StrUtils.h.
#include "rtl/StrUtils.h"

#include <limits>

#include "rtl/Exceptions.h"
#include "rtl/os/Os.h"

namespace rtl {

namespace {

// Compared as unsigned, so that bytes from 0x80 up are not trimmed where char is signed.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Brings a 64-bit length difference down to -1, 0 or 1, so returning it as int cannot cut it to a
// wrong sign.
int Sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads an integer by the platform's rules into a value of `bits` bits.
bool ParseInteger(std::string_view s, int bits, int64_t& out) {
  // Only ' ' is skipped here, so a leading tab makes the text invalid, unlike with Trim.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  // The sign comes before any hex prefix: "-$10" is -16.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  }
  // Empty text, a lone sign and a prefix without digits all fail here.
  if (i >= s.size()) return false;

  // A negative decimal may be one larger in magnitude: with 32 bits "-2147483648" is accepted and
  // "2147483648" is not.
  const uint64_t signedMax = bits == 32 ? uint64_t{std::numeric_limits<int32_t>::max()}
                                        : uint64_t{std::numeric_limits<int64_t>::max()};
  // Hex may fill every bit; decimal must fit the signed range.
  const uint64_t limit = hex ? (bits == 32 ? uint64_t{0xFFFFFFFFu} : std::numeric_limits<uint64_t>::max())
                             : signedMax + (negative ? 1 : 0);
  const unsigned base = hex ? 16 : 10;
  uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    const int d = hex ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
    if (d < 0) return false;
    // Tested before multiplying, so magnitude can neither pass the limit nor wrap. With limit
    // 2147483647 and magnitude 214748364, a next digit 7 gives a quotient of 214748364 and passes;
    // 8 gives 214748363 and fails.
    if (magnitude > (limit - static_cast<unsigned>(d)) / base) return false;
    magnitude = magnitude * base + static_cast<unsigned>(d);
  }
  // Unsigned subtraction wraps to the two's complement pattern, which also covers the smallest
  // signed value.
  uint64_t bitsValue = negative ? 0 - magnitude : magnitude;
  if (bits == 32) {
    // Going through 32 bits extends the sign: "$FFFFFFFF" becomes -1 in the 64-bit result, not
    // 4294967295.
    out = static_cast<int32_t>(static_cast<uint32_t>(bitsValue));
  } else {
    out = static_cast<int64_t>(bitsValue);
  }
  return true;
}

[[noreturn]] void ThrowNotInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}

// Returns the index of the first match at or after from. Ignoring case, it tries each start in
// turn and folds both sides, so the cost can grow with the product of the two lengths.
size_t Find(std::string_view s, std::string_view pattern, size_t from, bool ignoreCase) {
  if (!ignoreCase) return s.find(pattern, from);
  if (pattern.size() > s.size()) return std::string_view::npos;
  for (size_t i = from; i + pattern.size() <= s.size(); ++i) {
    size_t k = 0;
    while (k < pattern.size() && Upper(s[i + k]) == Upper(pattern[k])) ++k;
    if (k == pattern.size()) return i;
  }
  return std::string_view::npos;
}

// Index of the last folder separator, or npos.
size_t LastSeparator(std::string_view fileName) {
  // The test comes before the decrement, so the unsigned index visits 0 and then stops without
  // wrapping.
  for (size_t i = fileName.size(); i-- > 0;)
    if (IsSeparator(fileName[i])) return i;
  return std::string_view::npos;
}

// Index of the extension's dot, or npos when the last part has none.
size_t ExtensionDot(std::string_view fileName) {
  for (size_t i = fileName.size(); i-- > 0;) {
    if (fileName[i] == '.') return i;
    // A dot in a folder name does not count: "a.b/c" has no extension. A leading dot does, so all
    // of ".cfg" is the extension.
    if (IsSeparator(fileName[i])) break;
  }
  return std::string_view::npos;
}

}  // namespace

// The string from TrimLeft lives until the full expression ends, so the view TrimRight takes of it
// stays valid.
std::string Trim(std::string_view s) { return TrimRight(TrimLeft(s)); }

std::string TrimLeft(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && IsTrimmed(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && IsTrimmed(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string UpperCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Upper(c);
  return out;
}

std::string LowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = Lower(c);
  return out;
}

// Callers may rely only on the sign: a differing byte gives the byte difference, and otherwise the
// shorter text sorts first.
int CompareText(std::string_view a, std::string_view b) noexcept {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    // Unsigned bytes make values from 0x80 up sort after ASCII, whether or not char is signed.
    const int d = static_cast<unsigned char>(Upper(a[i])) - static_cast<unsigned char>(Upper(b[i]));
    if (d != 0) return d;
  }
  return Sign(static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size()));
}

int CompareStr(std::string_view a, std::string_view b) noexcept {
  const size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    const int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    if (d != 0) return d;
  }
  return Sign(static_cast<int64_t>(a.size()) - static_cast<int64_t>(b.size()));
}

// Unequal lengths are settled without looking at the characters, which is enough because folding
// never changes a length.
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string IntToHex(uint64_t bits, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The body runs at least once, so 0 gives "0". Digits come lowest first and go in at the front:
  // 0x1F gives "F", then "1F".
  do {
    out.insert(out.begin(), kHex[bits & 15]);
    bits >>= 4;
  } while (bits != 0);
  // Pads only: a digits value that is negative or smaller than the length leaves the text whole.
  if (digits > static_cast<int>(out.size())) out.insert(0, static_cast<size_t>(digits) - out.size(), '0');
  return out;
}

bool TryStrToInt(std::string_view s, int32_t& value) {
  int64_t v;
  if (!ParseInteger(s, 32, v)) return false;
  // Nothing is lost in the cast, as parsing with 32 bits already yields a value in the int32_t
  // range.
  value = static_cast<int32_t>(v);
  return true;
}

bool TryStrToInt64(std::string_view s, int64_t& value) { return ParseInteger(s, 64, value); }

int32_t StrToInt(std::string_view s) {
  int32_t v;
  if (!TryStrToInt(s, v)) ThrowNotInteger(s);
  return v;
}

int64_t StrToInt64(std::string_view s) {
  int64_t v;
  if (!TryStrToInt64(s, v)) ThrowNotInteger(s);
  return v;
}

int32_t StrToIntDef(std::string_view s, int32_t fallback) {
  int32_t v;
  // Malformed and out-of-range text both give the fallback.
  return TryStrToInt(s, v) ? v : fallback;
}

int64_t StrToInt64Def(std::string_view s, int64_t fallback) {
  int64_t v;
  return TryStrToInt64(s, v) ? v : fallback;
}

std::string StringReplace(std::string_view s, std::string_view oldPattern, std::string_view newPattern,
                          TReplaceFlags flags) {
  // An empty pattern would match without moving from forward, and replacing all would never end.
  if (oldPattern.empty()) return std::string(s);
  const bool all = (flags & rfReplaceAll) != 0;
  const bool ignoreCase = (flags & rfIgnoreCase) != 0;
  std::string out;
  size_t from = 0;
  for (;;) {
    const size_t at = Find(s, oldPattern, from, ignoreCase);
    if (at == std::string_view::npos) break;
    out.append(s, from, at - from);
    out.append(newPattern);
    // The search goes on in the source after the match, so inserted text is not searched again and
    // matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
    from = at + oldPattern.size();
    if (!all) break;
  }
  out.append(s, from, std::string_view::npos);
  return out;
}

size_t Pos(std::string_view sub, std::string_view s) {
  // find would report an empty sub at index 0, which would come out as position 1.
  if (sub.empty()) return 0;
  const size_t at = s.find(sub);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string ExtractFilePath(std::string_view fileName) {
  const size_t sep = LastSeparator(fileName);
  // The separator is kept, so path and name joined give the input again: "dir/a.txt" splits into
  // "dir/" and "a.txt".
  return sep == std::string_view::npos ? std::string() : std::string(fileName.substr(0, sep + 1));
}

std::string ExtractFileName(std::string_view fileName) {
  const size_t sep = LastSeparator(fileName);
  return std::string(sep == std::string_view::npos ? fileName : fileName.substr(sep + 1));
}

std::string ExtractFileExt(std::string_view fileName) {
  const size_t dot = ExtensionDot(fileName);
  return dot == std::string_view::npos ? std::string() : std::string(fileName.substr(dot));
}

std::string ChangeFileExt(std::string_view fileName, std::string_view extension) {
  const size_t dot = ExtensionDot(fileName);
  // Without an extension the whole name is kept and the new one appended. The caller supplies the
  // dot: "a.txt" with ".bak" gives "a.bak", with "bak" it gives "abak".
  std::string out(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
  out.append(extension);
  return out;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string out(path);
  // An empty path becomes a lone separator; the empty test must come first because back() needs a
  // character.
  if (out.empty() || !IsSeparator(out.back())) out.push_back(os::PathDelimiter());
  return out;
}

}  // namespace rtl
