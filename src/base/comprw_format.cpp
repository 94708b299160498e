/*
 * Holds the conversions that the writing and reading halves of the serialiser must agree on, next
 * to the error descriptors and the trace call. Dates are scaled to whole milliseconds in integer
 * arithmetic, and variants are mapped to tagged values and back by a switch on the type or the
 * tag. The one-stream frame is built in two calls: BeginOneStreamFrame reserves the length field
 * and returns its position, the caller then writes the structure, and FinishOneStreamFrame needs
 * that position to fill the field in and append the data.
 */
#include "base/comprw_format.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "rtl/VarConv.h"

namespace base {

//                  n    e  ns ne nw  i  text
constinit tPERec err322{322, 0, 1, 0, 0, 0, "Bad enum %s value %d, property %s.%s writing", {}, 0};
constinit tPERec err323{323, 1, 0, 0, 0, 0, "Property %s.%s writing", {}, 0};
constinit tPERec err324{324, 1, 0, 1, 0, 0, "Sort collection %s writing error: %s", {}, 0};
constinit tPERec err335{335, 1, 0, 0, 0, 0, "Can not create object of type %s", {}, 0};
constinit tPERec err336{336, 1, 0, 0, 0, 0, "Illegal select string %s", {}, 0};
constinit tPERec err337{337, 0, 0, 0, 0, 0, "Can not create item with id %d for collection %s, error:%s", {}, 0};
constinit tPERec err339{339, 1, 0, 0, 0, 5, "tSortCollection items must be of the same type.", {}, 0};
constinit tPERec err340{340, 1, 0, 1, 0, 5, "Error reading property \"%s\" of %s: \"%s\"", {}, 0};

void InitModule_comprw() { IgnoreError(TestClassIO); }
void DoneModule_comprw() {}

void TraceClassIO(const char* format, std::initializer_list<rtl::TVarRec> params) {
  if (NeedProcessForCode(TestClassIO)) ProcessError(TestClassIO, format, params);
}

// ---- TDateTime ---------------------------------------------------------------

int64_t DateTimeToMilliseconds(double days) {
  // Exact in integers, so that every build (x87 or SSE arithmetic) gives the
  // same count: days = m * 2^e, and 86400000 = 84375 * 2^10, so the count is
  // (m * 84375) * 2^(e + 10), rounded to an integer with halves to even.
  constexpr double limit = 4503599627370496.0;  // 2^52 milliseconds
  // The range is tested first because the later steps rely on it: below 2^52 the count fits an
  // int64_t, and negating it at the end cannot overflow. NaN and the infinities stop here too.
  if (!std::isfinite(days) || std::fabs(days) * 86400000.0 >= limit) throw rtl::EWriteError(rtl::SWriteError);
  uint64_t bits;
  std::memcpy(&bits, &days, sizeof bits);
  const bool negative = (bits >> 63) != 0;
  const int exponent = static_cast<int>((bits >> 52) & 0x7FF);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  if (exponent == 0 && fraction == 0) return 0;
  // A normal number gets its implicit leading bit back, and its exponent is rebased by 1075 = 1023
  // + 52 so that m is a whole number. A subnormal has no such bit and the fixed exponent -1074.
  const uint64_t m = exponent ? (fraction | (uint64_t{1} << 52)) : fraction;
  const int e = exponent ? exponent - 1075 : -1074;
  // P = m * 84375 as a 128-bit number hi:lo (m < 2^53, so P < 2^70).
  const uint64_t a = (m & 0xFFFFFFFFu) * 84375u;
  // m is multiplied in two halves so that each product fits 64 bits. A carry out of the addition
  // for lo shows as lo < a and is added to hi.
  const uint64_t b = (m >> 32) * 84375u;
  const uint64_t lo = a + (b << 32);
  const uint64_t hi = (b >> 32) + (lo < a ? 1 : 0);
  const int shift = e + 10;
  uint64_t q;
  if (shift >= 0) {
    // Only reachable below the limit for exact whole counts.
    if (hi != 0 || shift >= 64 || (lo >> (63 - shift)) != 0) throw rtl::EWriteError(rtl::SWriteError);
    q = lo << shift;
  } else {
    // For 1.5 days m = 3 * 2^51 and e = -52, so s = 42 and the quotient is 3 * 2^9 * 84375 =
    // 129600000 with no remainder.
    const int s = -shift;
    if (s >= 128) return 0;  // far below half a millisecond
    uint64_t remHi, remLo, halfHi, halfLo;
    if (s < 64) {
      q = (lo >> s) | (hi << (64 - s));
      remHi = 0;
      remLo = lo & ((uint64_t{1} << s) - 1);
      halfHi = 0;
      halfLo = uint64_t{1} << (s - 1);
    } else {
      // From s = 64 on the quotient comes from hi alone. This has its own branch because shifting
      // a 64-bit value by 64 or more is undefined; at s = 64 exactly, the half is the top bit of
      // lo.
      q = hi >> (s - 64);
      remHi = hi & ((uint64_t{1} << (s - 64)) - 1);
      remLo = lo;
      halfHi = s > 64 ? uint64_t{1} << (s - 65) : 0;
      halfLo = s > 64 ? 0 : uint64_t{1} << 63;
    }
    const bool above = remHi > halfHi || (remHi == halfHi && remLo > halfLo);
    const bool tie = remHi == halfHi && remLo == halfLo;
    // A tie goes up only from an odd quotient: 2.5 gives 2 and 3.5 gives 4. The sign is applied
    // afterwards, so -2.5 gives -2.
    if (above || (tie && (q & 1) != 0)) ++q;
  }
  const auto n = static_cast<int64_t>(q);
  return negative ? -n : n;
}

double MillisecondsToDateTime(int64_t milliseconds) { return static_cast<double>(milliseconds) / 86400000.0; }

// ---- Variants ----------------------------------------------------------------

void WriteVariantValue(rtl::TValueWriter& writer, const rtl::Variant& value) {
  const rtl::TVarType16 type = value.VType();
  // varArray is a flag combined with the element type, so it is tested as a bit before the switch
  // compares whole types.
  if (type & rtl::varArray) throw rtl::EWriteError(rtl::SWriteError);
  switch (type) {
    case rtl::varEmpty:
      writer.WriteValue(rtl::vaNil);
      return;
    case rtl::varNull:
      writer.WriteValue(rtl::vaNull);
      return;
    case rtl::varSmallint:
    case rtl::varInteger:
    case rtl::varByte:
      writer.WriteInteger(value.RawInt());
      return;
    case rtl::varSingle:
      writer.WriteSingle(static_cast<float>(value.RawReal()));
      return;
    case rtl::varDouble:
      writer.WriteFloat(value.RawReal());
      return;
    case rtl::varCurrency:
      // Currency is passed on as its raw integer, which avoids rounding through a floating-point
      // value.
      writer.WriteCurrency(value.RawInt());
      return;
    case rtl::varDate:
      writer.WriteDate(value.RawReal());
      return;
    case rtl::varOleStr:
      writer.WriteWideString(value.Wide());
      return;
    case rtl::varBoolean:
      writer.WriteBoolean(value.BoolValue());
      return;
    case rtl::varString:
      writer.WriteString(value.Str());
      return;
    default:
      break;
  }
  // Types without a case above are written as their text; the original type is not recorded.
  std::string text;
  try {
    text = rtl::VarToStr(value);
  } catch (const rtl::Exception&) {
    throw rtl::EWriteError(rtl::SWriteError);
  }
  writer.WriteString(text);
}

// The answer rests on the tag alone, so vaInt8 gives varByte even where ReadVariantValue returns a
// ShortInt for a negative value. Tags not listed, vaInt64 among them, give varError.
rtl::TVarType16 ValueTypeToVarType(rtl::TValueType tag) noexcept {
  switch (tag) {
    case rtl::vaNull: return rtl::varNull;
    case rtl::vaInt8: return rtl::varByte;
    case rtl::vaInt16: return rtl::varSmallint;
    case rtl::vaInt32: return rtl::varInteger;
    case rtl::vaExtended: return rtl::varDouble;
    case rtl::vaString:
    case rtl::vaLString: return rtl::varString;
    case rtl::vaFalse:
    case rtl::vaTrue: return rtl::varBoolean;
    case rtl::vaNil: return rtl::varEmpty;
    case rtl::vaSingle: return rtl::varSingle;
    case rtl::vaCurrency: return rtl::varCurrency;
    case rtl::vaDate: return rtl::varDate;
    case rtl::vaWString:
    case rtl::vaUTF8String: return rtl::varOleStr;
    default: return varError;
  }
}

rtl::Variant ReadVariantValue(rtl::TValueReader& reader) {
  // NextValue leaves the tag in the stream for the typed read that follows. vaNull and vaNil carry
  // nothing more, so there ReadValue takes just the tag.
  const rtl::TValueType tag = reader.NextValue();
  switch (tag) {
    case rtl::vaInt8: {
      const int32_t v = reader.ReadInteger();
      return v < 0 ? rtl::Variant::ShortInt(static_cast<int8_t>(v)) : rtl::Variant::Byte(static_cast<uint8_t>(v));
    }
    case rtl::vaInt16:
      return rtl::Variant::Smallint(static_cast<int16_t>(reader.ReadInteger()));
    case rtl::vaInt32:
      return rtl::Variant::Integer(reader.ReadInteger());
    case rtl::vaExtended:
      return rtl::Variant::Double(reader.ReadFloat());
    case rtl::vaSingle:
      return rtl::Variant::Single(reader.ReadSingle());
    case rtl::vaCurrency:
      return rtl::Variant::Currency(reader.ReadCurrency());
    case rtl::vaDate:
      return rtl::Variant::Date(reader.ReadDate());
    case rtl::vaString:
    case rtl::vaLString:
      return rtl::Variant::String(reader.ReadString());
    case rtl::vaWString:
    case rtl::vaUTF8String:
      return rtl::Variant::Wide(reader.ReadWideString());
    case rtl::vaFalse:
    case rtl::vaTrue:
      return rtl::Variant::Boolean(reader.ReadBoolean());
    case rtl::vaNull:
      reader.ReadValue();
      return rtl::Variant::Null();
    case rtl::vaNil:
      reader.ReadValue();
      return rtl::Variant();
    default:
      // Skipping before raising leaves the stream behind the unusable value.
      reader.SkipValue();
      throw rtl::EReadError(rtl::SReadError);
  }
}

// ---- The one-stream frame ------------------------------------------------------

int64_t BeginOneStreamFrame(rtl::TStream& s) {
  const int64_t start = s.Position();
  const uint8_t zero[4] = {0, 0, 0, 0};
  // Until FinishOneStreamFrame fills it in, the field holds 0, which ReadOneStreamFrameSize
  // returns as a nil object.
  s.WriteBuffer(zero, 4);
  return start;
}

void FinishOneStreamFrame(rtl::TStream& s, int64_t start, rtl::TStream& data) {
  // The structure must be the last thing in the stream, since its length is taken from the
  // stream's size. With start 10 and size 34 it is 20, the 4 bytes of the field not counted.
  const int64_t length = s.Size() - start - 4;
  if (length < 0 || length > std::numeric_limits<int32_t>::max()) throw rtl::EWriteError(rtl::SWriteError);
  const auto n = static_cast<uint32_t>(length);
  // Low byte first, whatever the host's byte order: 300 becomes 44, 1, 0, 0.
  const uint8_t field[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n >> 16),
                            static_cast<uint8_t>(n >> 24)};
  s.SetPosition(start);
  s.WriteBuffer(field, 4);
  // Writing the field left the position at start + 4, where the data would overwrite the
  // structure.
  s.Seek(0, rtl::soFromEnd);
  const int64_t dataSize = data.Size();
  if (dataSize <= 0) return;
  // The data are copied from their beginning, wherever the caller left the position, and end up
  // positioned at their end.
  data.SetPosition(0);
  uint8_t chunk[4096];
  int64_t left = dataSize;
  while (left > 0) {
    const auto n2 = static_cast<int32_t>(left < int64_t{sizeof chunk} ? left : int64_t{sizeof chunk});
    data.ReadBuffer(chunk, n2);
    s.WriteBuffer(chunk, n2);
    left -= n2;
  }
}

int32_t ReadOneStreamFrameSize(rtl::TStream& s) {
  uint8_t field[4];
  s.ReadBuffer(field, 4);
  const auto n = static_cast<int32_t>(static_cast<uint32_t>(field[0]) | (static_cast<uint32_t>(field[1]) << 8) |
                                      (static_cast<uint32_t>(field[2]) << 16) |
                                      (static_cast<uint32_t>(field[3]) << 24));
  // The position is already behind the field here, so with 50 bytes left a length of 50 passes and
  // 51 raises.
  if (n >= 1 && n > s.Size() - s.Position()) throw rtl::EReadError(rtl::SReadError);
  return n;
}

}  // namespace base
