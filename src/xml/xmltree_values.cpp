/*
 * Turns values into XML text and back. Escaping copies runs of ordinary bytes whole and stops only
 * at bytes flagged in a 256-entry table. VarToXSTR chooses the text form by variant type, and
 * AppendVarToXML puts that text, escaped, straight into the writer's output. Number and date text
 * is left to the rtl helpers, while Base64 is coded and decoded here. The only changeable state is
 * the time-zone bias source, read when a date is asked for with its zone.
 */
#include "xml/xmltree_values.h"

#include <cstdlib>

#include "rtl/CodePages.h"
#include "rtl/DateTime.h"
#include "rtl/NumText.h"
#include "rtl/StrUtils.h"
#include "rtl/VarConv.h"
#include "xml/xmltree_internal.h"

namespace xml {

namespace {
// While this is null the bias counts as 0, so the suffix is "+00:00".
TimeZoneBiasSource gBiasSource = nullptr;

const char kBase64Map[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Writes at least two digits: 7 gives "07" and 123 gives "123". The value must not be negative;
// DateTimeToXSTR passes the absolute bias.
void AppendPad2(std::string& out, int v) {
  if (v >= 100) out += std::to_string(v / 100);
  out += static_cast<char>('0' + v / 10 % 10);
  out += static_cast<char>('0' + v % 10);
}
}  // namespace

void SetTimeZoneBiasSource(TimeZoneBiasSource source) { gBiasSource = source; }

namespace {
// Bytes that the escaping changes or drops: below 32, < > & ".
struct EscapeClass {
  // Indexed by the byte as unsigned char, since a plain char may be negative. Bytes from 128 up
  // stay unflagged, so UTF-8 sequences pass unchanged.
  bool special[256] = {};
  constexpr EscapeClass() {
    for (int c = 0; c < 32; ++c) special[c] = true;
    special[int('<')] = special[int('>')] = special[int('&')] = special[int('"')] = true;
  }
};
constexpr EscapeClass kEscape;
}  // namespace

void detail::AppendTextToXML(std::string& out, std::string_view aText, bool DecodeCRLF) {
  const char* p = aText.data();
  const char* const end = p + aText.size();
  while (p < end) {
    // For "a<b" the run "a" is copied, "&lt;" is added, and the next turn copies "b".
    const char* run = p;
    while (p < end && !kEscape.special[static_cast<unsigned char>(*p)]) ++p;
    if (p > run) out.append(run, static_cast<size_t>(p - run));
    if (p == end) break;
    switch (static_cast<unsigned char>(*p)) {
      case 9: out += "&#9;"; break;
      // A tab is written as a reference because XML parsers turn a literal tab in an attribute
      // value into a space.
      case 10: if (DecodeCRLF) out += "&#10;"; else out += '\n'; break;
      case 13: if (DecodeCRLF) out += "&#13;"; else out += '\r'; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: break;  // the other control bytes are dropped
    }
    ++p;
  }
}

// A byte string is escaped from its own storage, without the copy VarToXSTR would make. An empty
// variant adds nothing, but a Null adds the XSTR_NULL mark.
void detail::AppendVarToXML(std::string& out, const Variant& v, int CodePage) {
  if (v.VType() == rtl::varString) AppendTextToXML(out, v.Str(), true);
  else if (!v.IsEmpty()) AppendTextToXML(out, VarToXSTR(v, CodePage), true);
}

std::string TextToXML(const std::string& aText, bool DecodeCRLF) {
  size_t i = 0;
  while (i < aText.size() && !kEscape.special[static_cast<unsigned char>(aText[i])]) ++i;
  if (i == aText.size()) return aText;  // most texts need nothing
  std::string out;
  out.reserve(aText.size() + 16);
  detail::AppendTextToXML(out, aText, DecodeCRLF);
  return out;
}

std::string FloatToXSTR(double v) { return rtl::FloatToText(v); }
double XSTRToFloat(const std::string& s) { return rtl::TextToFloat(s); }
std::string CurrencyToXSTR(int64_t scaled) { return rtl::CurrToText(scaled); }

std::string DateTimeToXSTR(double v, bool aWithTimeZone) {
  std::string s = rtl::DateTimeToIsoText(v, false);
  if (aWithTimeZone) {
    // The bias is UTC minus local time, so its sign is turned round: -120 gives "+02:00" and 210
    // gives "-03:30".
    const int32_t bias = gBiasSource ? gBiasSource() : 0;
    const int32_t a = std::abs(bias);
    s += bias > 0 ? "-" : "+";
    AppendPad2(s, a / 60);
    s += ':';
    AppendPad2(s, a % 60);
  }
  return s;
}

double XSTRToDateTime(const std::string& s) { return rtl::IsoTextToDateTime(s); }

std::string VarToXSTR(const Variant& v, int CodePage) {
  try {
    switch (v.VType()) {
      case rtl::varEmpty: return {};
      case rtl::varNull: return XSTR_NULL;
      case rtl::varSingle: case rtl::varDouble: return FloatToXSTR(v.RawReal());
      case rtl::varCurrency: return CurrencyToXSTR(v.RawInt());
      case rtl::varDate: return DateTimeToXSTR(v.RawReal(), false);
      // CodePage matters for wide strings only; a byte string is returned as it stands.
      case rtl::varOleStr: return rtl::WideToCodePage(v.Wide(), static_cast<uint32_t>(CodePage));
      case rtl::varBoolean: return v.BoolValue() ? "1" : "0";
      case rtl::varString: return v.Str();
      case rtl::varByteArray: {
        const auto& b = v.Bytes();
        return BinToBase64(b.data(), static_cast<int32_t>(b.size()), 0);
      }
      default:
        if (v.IsInteger()) return rtl::IntToStr(v.RawInt());
        return rtl::VarToStr(v);
    }
  } catch (...) {
    // The writer never fails on a value; the mark shows where one did not convert.
    return "*** ERROR !!! ***";
  }
}

std::string BinToBase64(const void* aBin, int32_t aSize, int32_t aMaxLineLength) {
  if (aSize <= 0) return {};
  const auto* p = static_cast<const uint8_t*>(aBin);
  const size_t encoded = (static_cast<size_t>(aSize) + 2) / 3 * 4;
  // Rounded down to whole groups of four: 10 becomes 8, and 1 to 3 become 0, which means no
  // breaks.
  const size_t lineLen = aMaxLineLength > 0 ? static_cast<size_t>(aMaxLineLength) / 4 * 4 : 0;
  const size_t breaks = lineLen ? encoded / lineLen : 0;
  std::string out;
  out.reserve(encoded + 2 * breaks);
  size_t onLine = 0;
  auto put = [&](char c) {
    out += c;
    // A full last line gets its break too: 6 bytes at line length 8 give 8 characters followed by
    // CR LF.
    if (lineLen && ++onLine == lineLen) { out += "\r\n"; onLine = 0; }
  };
  for (int32_t i = 0; i < aSize; i += 3) {
    const int32_t n = aSize - i < 3 ? aSize - i : 3;
    // Bytes beyond the input count as 0. The single byte 0x4D gives the 6-bit values 19 and 16,
    // then two pads: "TQ==".
    const uint32_t b = (uint32_t(p[i]) << 16) | (n > 1 ? uint32_t(p[i + 1]) << 8 : 0) | (n > 2 ? p[i + 2] : 0);
    put(kBase64Map[(b >> 18) & 63]);
    put(kBase64Map[(b >> 12) & 63]);
    put(n > 1 ? kBase64Map[(b >> 6) & 63] : '=');
    put(n > 2 ? kBase64Map[b & 63] : '=');
  }
  return out;
}

namespace {
[[noreturn]] void BadBase64() { throw XmlTreeException("Bad Base64 format"); }

// "=" is not a digit here, so a pad in the first two places of a group raises the format error.
uint32_t CharTo6Bit(char c) {
  if (c >= 'A' && c <= 'Z') return uint32_t(c - 'A');
  if (c >= 'a' && c <= 'z') return uint32_t(c - 'a' + 26);
  if (c >= '0' && c <= '9') return uint32_t(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  BadBase64();
}
}  // namespace

std::string Base64ToBin(const std::string& aBase64) {
  std::string s;
  s.reserve(aBase64.size());
  // Blanks, line breaks and other bytes up to 32 are dropped before the length is checked, so text
  // broken into lines decodes as well.
  for (char c : aBase64)
    if (static_cast<unsigned char>(c) > 32) s += c;
  if (s.empty()) return {};
  if (s.size() % 4 != 0) BadBase64();
  // Only pads at the very end shorten the result: "TQ==" gives 3 - 2 = 1 byte, "TWE=" gives 2.
  size_t len = s.size() / 4 * 3;
  if (s[s.size() - 2] == '=') len -= 2;
  else if (s.back() == '=') len -= 1;
  std::string out(len, '*');
  size_t o = 0;
  for (size_t i = 0; i < s.size(); i += 4) {
    const uint32_t a = CharTo6Bit(s[i]), b = CharTo6Bit(s[i + 1]);
    // A pad inside the text ends its own group only; the positions it does
    // not produce keep their "*".
    if (s[i + 2] == '=') {
      if (o < len) out[o] = static_cast<char>((a << 2) | (b >> 4));
      // A short group still takes three places, which keeps later groups at their offsets:
      // "TQ==TWFu" gives "M**Man".
      o += 3;
      continue;
    }
    const uint32_t c = CharTo6Bit(s[i + 2]);
    if (s[i + 3] == '=') {
      if (o < len) out[o] = static_cast<char>((a << 2) | (b >> 4));
      if (o + 1 < len) out[o + 1] = static_cast<char>(((b & 15) << 4) | (c >> 2));
      o += 3;
      continue;
    }
    const uint32_t d = CharTo6Bit(s[i + 3]);
    if (o < len) out[o] = static_cast<char>((a << 2) | (b >> 4));
    if (o + 1 < len) out[o + 1] = static_cast<char>(((b & 15) << 4) | (c >> 2));
    if (o + 2 < len) out[o + 2] = static_cast<char>(((c & 3) << 6) | d);
    o += 3;
  }
  return out;
}

}  // namespace xml
