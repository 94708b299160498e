/*
 * Converts text between 16-bit wide units and the bytes of three single-byte pages or UTF-8,
 * without calling a system converter. For the single-byte pages PageOf picks a table object that
 * answers both directions by array lookup; UTF-8 has its own branches in the two public
 * converters. Reading UTF-8 tries the strict DecodeUtf8 first and falls back to a lenient pass
 * when that refuses the text. The page objects are built on first use and only read afterwards.
 */
#include "rtl/CodePages.h"

#include <array>
#include <memory>

#include "rtl/Exceptions.h"
#include "rtl/os/AnsiCodePage.h"

namespace rtl {

namespace {

using HighHalf = std::array<char16_t, 128>;

// Bytes 0x80 to 0xFF; bytes below 0x80 are ASCII in every page here. Bytes
// a page leaves undefined map to the C1 control of the same number, as the
// system converter does.
constexpr HighHalf kCp1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Indexed by byte minus 0x80, sixteen per row. The small Cyrillic letters are split by the
// box-drawing rows: 0xA0 to 0xAF give U+0430 to U+043F, and 0xE0 to 0xEF go on from U+0440.
constexpr HighHalf kCp866 = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0};

// Only bytes 0x80 to 0x9F differ from Latin-1, so the rest is computed: index 32 gives 0x80 + 32 =
// U+00A0.
constexpr HighHalf MakeCp1252() {
  HighHalf t{};
  constexpr char16_t first32[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  for (int i = 0; i < 32; ++i) t[i] = first32[i];
  for (int i = 32; i < 128; ++i) t[i] = static_cast<char16_t>(0x80 + i);  // Latin-1
  return t;
}
constexpr HighHalf kCp1252 = MakeCp1252();

// A single-byte page both ways; the reverse map is built once, on first use.
class SingleBytePage {
public:
  // The reverse map has an entry for all 65536 values of a char16_t, so ToByte needs no range
  // check, and entries left zero mean the page lacks the character. In page 1251, U+0410 stands at
  // index 0x40, so its entry becomes 0xC0.
  explicit SingleBytePage(const HighHalf& high) : FHigh(high), FReverse(new uint8_t[65536]()) {
    for (int i = 0; i < 128; ++i) FReverse[i] = static_cast<uint8_t>(i);
    for (int i = 0; i < 128; ++i) FReverse[FHigh[i]] = static_cast<uint8_t>(0x80 + i);
  }
  char16_t ToWide(uint8_t b) const { return b < 0x80 ? char16_t(b) : FHigh[b - 0x80]; }
  // 0 for a character the page lacks (U+0000 itself is byte 0).
  uint8_t ToByte(char16_t c) const { return FReverse[c]; }

private:
  // Only a reference is kept, so the table must outlive the page object; the constexpr tables
  // above do.
  const HighHalf& FHigh;
  std::unique_ptr<uint8_t[]> FReverse;
};

// Gives nullptr for a page without a table, UTF-8 included, so callers handle CP_UTF8 before they
// ask. The objects are function-local statics: callers do not own them.
const SingleBytePage* PageOf(uint32_t cp) {
  if (cp == CP_ACP) cp = AnsiCodePage();
  switch (cp) {
    case 1251: { static const SingleBytePage p(kCp1251); return &p; }
    case 866: { static const SingleBytePage p(kCp866); return &p; }
    case 1252: { static const SingleBytePage p(kCp1252); return &p; }
    default: return nullptr;
  }
}

// Never returns, which is what lets callers use the page pointer right after their null check.
[[noreturn]] void Unsupported(uint32_t cp) {
  throw EConvertError(std::string("No mapping for the code page ").append(std::to_string(cp)));
}

}  // namespace

uint32_t AnsiCodePage() {
  // A system page of 65001 also ends up as 1251, so CP_ACP always means a single-byte page here.
  const uint32_t cp = os::SystemAnsiCodePage();
  // A system page without our own table falls back to the Cyrillic page the
  // product is made for, so conversions never depend on a missing table.
  return (cp == 1251 || cp == 866 || cp == 1252) ? cp : 1251;
}

bool IsSupportedCodePage(uint32_t cp) {
  return cp == CP_ACP || cp == 866 || cp == 1251 || cp == 1252 || cp == CP_UTF8;
}

std::string WideToCodePage(std::u16string_view text, uint32_t cp) {
  std::string out;
  if (cp == CP_UTF8) {
    out.reserve(text.size());
    // Units are encoded without pairing surrogates: U+0416 gives D0 96, U+20AC gives E2 82 AC, and
    // a lone 0xD83D gives ED A0 BD.
    for (char16_t c : text) {
      if (c < 0x80) {
        out += static_cast<char>(c);
      } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return out;
  }
  const SingleBytePage* page = PageOf(cp);
  if (!page) Unsupported(cp);
  // One byte per 16-bit unit, so the lengths match; a surrogate pair comes out as two question
  // marks.
  out.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    const uint8_t b = page->ToByte(c);
    // ToByte gives 0 both for U+0000 and for a missing character; testing c tells them apart.
    out[i] = (b == 0 && c != 0) ? '?' : static_cast<char>(b);
  }
  return out;
}

// On false, out and chars hold what was decoded before the fault, so a caller must not take them
// as the whole text.
bool DecodeUtf8(std::string_view text, std::u16string& out, size_t& chars, bool allowEncodedSurrogates) {
  out.clear();
  out.reserve(text.size());
  chars = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const uint8_t b = *p;
    uint32_t cp;
    int extra;
    // The lead byte fixes the length. C0 and C1 could only start overlong forms of ASCII, F5 and
    // up would pass U+10FFFF, and 80 to BF are continuation bytes, so these are refused here.
    if (b < 0x80) { cp = b; extra = 0; }
    else if (b >= 0xC2 && b <= 0xDF) { cp = b & 0x1F; extra = 1; }
    else if (b >= 0xE0 && b <= 0xEF) { cp = b & 0x0F; extra = 2; }
    else if (b >= 0xF0 && b <= 0xF4) { cp = b & 0x07; extra = 3; }
    else return false;
    // The sequence needs extra + 1 bytes: a three-byte lead with two bytes left is refused before
    // p[2] would be read past the end.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // Two-byte forms need no overlong test because leads start at C2. F4 90 80 80 passes the lead
    // test but yields 0x110000 and fails here.
    if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF && !allowEncodedSurrogates))
      return false;
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600, whose upper bits give D83D and lower ten bits DE00; out grows by
      // two units while chars counts one.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 | (cp >> 10));
      out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    ++chars;
    p += extra + 1;
  }
  return true;
}

std::u16string CodePageToWide(std::string_view text, uint32_t cp) {
  std::u16string out;
  if (cp == CP_UTF8) {
    size_t chars = 0;
    // A single malformed sequence or encoded surrogate makes this fail, and the whole text is then
    // decoded again from its start.
    if (DecodeUtf8(text, out, chars)) return out;
    // Lenient pass: each byte that does not start a well-formed sequence
    // becomes U+FFFD; three-byte forms of surrogates are taken as they are,
    // so text written per 16-bit unit reads back.
    out.clear();
    const auto* p = reinterpret_cast<const uint8_t*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
      const uint8_t b = *p;
      int extra = b < 0x80                  ? 0
                  : (b >= 0xC2 && b <= 0xDF) ? 1
                  : (b >= 0xE0 && b <= 0xEF) ? 2
                  : (b >= 0xF0 && b <= 0xF4) ? 3
                                             : -1;
      // Checked before the loop so that a truncated sequence never reads beyond the end; with
      // extra at -1 the value of c is not used.
      bool ok = extra >= 0 && end - p > extra;
      uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
      for (int i = 1; ok && i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80) ok = false;
        else c = (c << 6) | (p[i] & 0x3F);
      }
      if (ok && extra == 2 && c < 0x800) ok = false;
      if (ok && extra == 3 && (c < 0x10000 || c > 0x10FFFF)) ok = false;
      // Only one byte is skipped, so the bytes after a bad lead get their own chance: E2 82 41
      // gives U+FFFD, U+FFFD and "A".
      if (!ok) { out += char16_t(0xFFFD); ++p; continue; }
      // Well-formed characters beyond U+FFFF keep their surrogate pair here too.
      if (c >= 0x10000) {
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
      } else {
        out += static_cast<char16_t>(c);
      }
      p += extra + 1;
    }
    return out;
  }
  const SingleBytePage* page = PageOf(cp);
  if (!page) Unsupported(cp);
  out.resize(text.size());
  for (size_t i = 0; i < text.size(); ++i) out[i] = page->ToWide(static_cast<uint8_t>(text[i]));
  return out;
}

// Malformed input turns into U+FFFD on the way, which none of the single-byte tables has, so it
// ends as "?".
std::string Utf8ToAnsi(std::string_view utf8) { return WideToCodePage(CodePageToWide(utf8, CP_UTF8), CP_ACP); }

}  // namespace rtl
