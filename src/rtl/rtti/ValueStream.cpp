/*
 * Turns typed values into a tagged binary stream and back, with a buffer between the caller and
 * the stream. Most values are a tag byte followed by a little-endian payload; short names,
 * prefixes and the signature go without a tag. The writer picks the smallest integer form and a
 * string form by length and content, and the reader accepts several forms for one request and
 * converts. A typed read looks at the tag before consuming it, so a mismatch can skip the whole
 * value and then raise. While bytes sit in a buffer the stream's own position is not the logical
 * one: flush the writer, or call FinishReading on the reader, before others use the stream.
 */
#include "rtl/rtti/ValueStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "rtl/CodePages.h"
#include "rtl/Streams.h"
#include "rtl/rtti/FloatTypes.h"

namespace rtl {

// ---- 80-bit extended -----------------------------------------------------------

void DoubleToExtendedBytes(double value, uint8_t out[10]) noexcept {
  // The array parameter is really a pointer, so the compiler does not check its size: the caller
  // must supply ten bytes.
  const TExtended80 bytes = DoubleToExtended(value);
  std::memcpy(out, bytes.data(), bytes.size());
}

double ExtendedBytesToDouble(const uint8_t in[10]) noexcept { return ExtendedToDouble(in); }

namespace {

// Shifting instead of copying memory fixes the byte order whatever the host's is. For n below 8
// the higher bytes are dropped, so the caller must have checked that the value fits.
void PutLE(uint8_t* p, uint64_t v, int n) noexcept {
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The result is zero-extended. A caller that wants a signed value narrows it to the width read
// first: FF FF gives 65535 here and becomes -1 only through int16_t.
uint64_t GetLE(const uint8_t* p, int n) noexcept {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v |= uint64_t{p[i]} << (8 * i);
  return v;
}

// Lengths are stored in four bytes and ReadCount refuses negative ones, so a size above the
// int32_t maximum raises here instead of wrapping into a length that cannot be read back.
int32_t CheckedLength(size_t length) {
  if (length > static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw EWriteError(SWriteError);
  return static_cast<int32_t>(length);
}

}  // namespace

// ---- TValueWriter --------------------------------------------------------------

TValueWriter::TValueWriter(TStream& stream, int32_t bufferSize)
    : FStream(stream), FBuffer(static_cast<size_t>(std::max<int32_t>(bufferSize, 16))) {}

TValueWriter::~TValueWriter() {
  try {
    FlushBuffer();
  } catch (...) {
    // A destructor must not throw; callers that must know flush first.
  }
}

// Fills the buffer, flushes it when full, and sends the rest straight to the stream once the
// buffer is empty and the rest is at least a buffer long. With a 16-byte buffer holding 10 bytes,
// a write of 30 copies 6, flushes 16 and passes 24 on directly. The direct write needs the empty
// buffer, or bytes would overtake earlier ones.
void TValueWriter::WriteThrough(const void* buffer, int32_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  const int32_t size = static_cast<int32_t>(FBuffer.size());
  while (count > 0) {
    if (FBufPos == size) FlushBuffer();
    if (FBufPos == 0 && count >= size) {
      FStream.WriteBuffer(p, count);
      return;
    }
    const int32_t n = std::min(count, size - FBufPos);
    std::memcpy(FBuffer.data() + FBufPos, p, static_cast<size_t>(n));
    FBufPos += n;
    p += n;
    count -= n;
  }
}

void TValueWriter::FlushBuffer() {
  if (FBufPos == 0) return;
  const int32_t n = FBufPos;
  // Cleared before the write: if the stream raises, these bytes are given up, and the destructor's
  // flush does not send them a second time.
  FBufPos = 0;
  FStream.WriteBuffer(FBuffer.data(), n);
}

// Bytes still in the buffer count as written, so the result is where the next byte will land.
int64_t TValueWriter::GetPosition() { return FStream.Position() + FBufPos; }

void TValueWriter::WriteValue(TValueType value) {
  const uint8_t b = value;
  Write(&b, 1);
}

// Takes the narrowest of four widths that holds the value, testing from the smallest. 127 takes
// one payload byte, while 200 misses the int8 range and becomes vaInt16 with bytes C8 00.
void TValueWriter::WriteInteger(int64_t value) {
  uint8_t bytes[9];
  int n;
  if (value >= -128 && value <= 127) {
    bytes[0] = vaInt8;
    n = 1;
  } else if (value >= -32768 && value <= 32767) {
    bytes[0] = vaInt16;
    n = 2;
  } else if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max()) {
    bytes[0] = vaInt32;
    n = 4;
  } else {
    bytes[0] = vaInt64;
    n = 8;
  }
  PutLE(bytes + 1, static_cast<uint64_t>(value), n);
  Write(bytes, n + 1);
}

void TValueWriter::WriteBoolean(bool value) { WriteValue(value ? vaTrue : vaFalse); }

void TValueWriter::WriteFloat(double value) {
  uint8_t bytes[11];
  bytes[0] = vaExtended;
  DoubleToExtendedBytes(value, bytes + 1);
  Write(bytes, sizeof bytes);
}

void TValueWriter::WriteSingle(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  uint8_t bytes[5];
  bytes[0] = vaSingle;
  PutLE(bytes + 1, bits, 4);
  Write(bytes, sizeof bytes);
}

// The value is already multiplied by 10000, so 12.5 is passed as 125000 and no rounding happens
// here.
void TValueWriter::WriteCurrency(int64_t scaled) {
  uint8_t bytes[9];
  bytes[0] = vaCurrency;
  PutLE(bytes + 1, static_cast<uint64_t>(scaled), 8);
  Write(bytes, sizeof bytes);
}

void TValueWriter::WriteDate(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  uint8_t bytes[9];
  bytes[0] = vaDate;
  PutLE(bytes + 1, bits, 8);
  Write(bytes, sizeof bytes);
}

// Five names have a tag of their own and are stored as that single byte. The match ignores case,
// so the spelling is not kept: "TRUE" comes back from ReadIdent as "True".
void TValueWriter::WriteIdent(const std::string& value) {
  if (SameTextAscii(value, "False")) {
    WriteValue(vaFalse);
  } else if (SameTextAscii(value, "True")) {
    WriteValue(vaTrue);
  } else if (SameTextAscii(value, "Null")) {
    WriteValue(vaNull);
  } else if (SameTextAscii(value, "nil")) {
    WriteValue(vaNil);
  } else {
    WriteValue(vaIdent);
    WriteStr(value);
  }
}

// Up to 255 bytes the length takes one byte, beyond that four: 255 is written as vaString FF, 256
// as vaLString 00 01 00 00. The bytes are stored as they are, without conversion.
void TValueWriter::WriteString(const std::string& value) {
  const int32_t length = CheckedLength(value.size());
  if (length <= 255) {
    const uint8_t head[2] = {vaString, static_cast<uint8_t>(length)};
    Write(head, 2);
  } else {
    uint8_t head[5];
    head[0] = vaLString;
    PutLE(head + 1, static_cast<uint32_t>(length), 4);
    Write(head, 5);
  }
  Write(value.data(), length);
}

void TValueWriter::WriteWideString(const std::u16string& value) {
  const std::string utf8 = WideToCodePage(value, CP_UTF8);
  const uint64_t units = value.size();
  // UTF-8 is used only when strictly shorter than two bytes per unit. "abc" needs 3 bytes against
  // 6 and qualifies; an empty string (0 against 0) does not and is written as vaWString with count
  // 0.
  if (utf8.size() < 2 * units) {
    // When the system code page gives the same bytes, as for plain ASCII text, the value goes out
    // as an ordinary string, which ReadWideString converts back through that code page.
    if (WideToCodePage(value, CP_ACP) == utf8) {
      WriteString(utf8);
      return;
    }
    const int32_t length = CheckedLength(utf8.size());
    uint8_t head[5];
    head[0] = vaUTF8String;
    PutLE(head + 1, static_cast<uint32_t>(length), 4);
    Write(head, 5);
    Write(utf8.data(), length);
    return;
  }
  const int32_t count = CheckedLength(value.size());
  // The stored count is in 16-bit units, but the payload is twice as many bytes and must fit an
  // int32_t too for the Write below.
  CheckedLength(value.size() * 2);
  uint8_t head[5];
  head[0] = vaWString;
  PutLE(head + 1, static_cast<uint32_t>(count), 4);
  Write(head, 5);
  std::vector<uint8_t> bytes(value.size() * 2);
  for (size_t i = 0; i < value.size(); ++i) PutLE(bytes.data() + 2 * i, value[i], 2);
  Write(bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TValueWriter::WriteChar(char value) { WriteString(std::string(1, value)); }

// An untagged length byte and the text. Longer text is cut to 255 bytes, and the same cut length
// is used for both writes, so the length byte agrees with what follows.
void TValueWriter::WriteStr(const std::string& value) {
  const uint8_t length = static_cast<uint8_t>(std::min<size_t>(value.size(), 255));
  Write(&length, 1);
  Write(value.data(), length);
}

void TValueWriter::WriteBinary(const void* data, int32_t count) {
  uint8_t head[5];
  head[0] = vaBinary;
  PutLE(head + 1, static_cast<uint32_t>(count), 4);
  Write(head, 5);
  Write(data, count);
}

void TValueWriter::WriteListBegin() { WriteValue(vaList); }
void TValueWriter::WriteListEnd() { WriteValue(vaNull); }

// The high nibble F marks the byte as a prefix and the low nibble carries the flags: flags 1 gives
// F1. Without flags nothing is written, and ReadPrefix reports 0 when it finds no such byte.
void TValueWriter::WritePrefix(uint8_t flags, int32_t childPos) {
  if (flags == 0) return;
  const uint8_t prefix = static_cast<uint8_t>(0xF0 | (flags & 0x0F));
  Write(&prefix, 1);
  if (flags & ffChildPos) WriteInteger(childPos);
}

void TValueWriter::WriteSignature() { Write(FilerSignature, 4); }

// Replaces the lookup root as well, so a different lookup root has to be set after this call.
void TValueWriter::SetRoot(TComponent* value) {
  FRoot = value;
  FLookupRootBase = value;
}

// ---- TValueReader --------------------------------------------------------------

TValueReader::TValueReader(TStream& stream, int32_t bufferSize)
    : FStream(stream), FBuffer(static_cast<size_t>(std::max<int32_t>(bufferSize, 16))) {}

// Call it only when the buffer is used up, since unread bytes would be discarded. The positions
// are reset before the read, so a failure leaves an empty buffer and not stale data; end of stream
// raises EReadError.
void TValueReader::FillBuffer() {
  FBufPos = 0;
  FBufEnd = 0;
  FBufferedEnd = -1;
  const int32_t n = FStream.Read(FBuffer.data(), static_cast<int32_t>(FBuffer.size()));
  if (n <= 0) throw EReadError(SReadError);
  FBufEnd = n;
}

void TValueReader::Read(void* buffer, int32_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    if (FBufPos == FBufEnd) {
      // A request at least as long as the buffer goes straight to the caller's memory. This
      // happens only when no buffered bytes are left, which keeps the order.
      if (count >= static_cast<int32_t>(FBuffer.size())) {
        FStream.ReadBuffer(p, count);
        return;
      }
      FillBuffer();
    }
    const int32_t n = std::min(count, FBufEnd - FBufPos);
    std::memcpy(p, FBuffer.data() + FBufPos, static_cast<size_t>(n));
    FBufPos += n;
    p += n;
    count -= n;
  }
}

// Unread buffered bytes plus what the stream has left; the stream's position is already past the
// buffered part, so nothing counts twice. The stream's size is asked for once and kept, so later
// growth goes unnoticed.
int64_t TValueReader::Remaining() {
  if (FStreamEnd < 0) FStreamEnd = FStream.Size();
  const int64_t inStream = std::max<int64_t>(0, FStreamEnd - FStream.Position());
  return (FBufEnd - FBufPos) + inStream;
}

// Called before memory is allocated for a stored length, so that a corrupt length raises at once
// instead of first allocating up to gigabytes.
void TValueReader::CheckRemaining(int64_t count) {
  if (count < 0 || count > Remaining()) throw EReadError(SReadError);
}

// Moves the stream back over what was read ahead but not consumed, so its next user starts at the
// first unread byte. The stream must allow seeking when such bytes exist.
void TValueReader::FinishReading() {
  const int32_t unused = FBufEnd - FBufPos;
  FBufPos = 0;
  FBufEnd = 0;
  FBufferedEnd = -1;
  if (unused > 0) FStream.Seek(-static_cast<int64_t>(unused), soFromCurrent);
}

// The stream stands at the end of the buffered data, so the unread part is subtracted: stream at
// 4096 with 96 bytes unread gives 4000. With an empty buffer the end is not remembered, as Read
// may then move the stream directly.
int64_t TValueReader::PositionSlow() {
  if (FBufPos < FBufEnd) {
    FBufferedEnd = FStream.Position();
    return FBufferedEnd - (FBufEnd - FBufPos);
  }
  return FStream.Position();
}


int32_t TValueReader::ReadInt32Raw() {
  uint8_t b[4];
  Read(b, 4);
  return static_cast<int32_t>(static_cast<uint32_t>(GetLE(b, 4)));
}

int32_t TValueReader::ReadCount() {
  const int32_t count = ReadInt32Raw();
  if (count < 0) throw EReadError(SReadError);
  return count;
}

void TValueReader::UnknownTag() { throw EReadError(SInvalidPropertyValue); }

uint8_t TValueReader::PeekByte() {
  if (FBufPos == FBufEnd) FillBuffer();
  return FBuffer[static_cast<size_t>(FBufPos)];
}

// Must be called while the tag is still unread, because SkipValue begins by reading it. Skipping
// first leaves the reader behind the unsuitable value when the exception arrives.
void TValueReader::PropValueError() {
  SkipValue();
  throw EReadError(SInvalidPropertyValue);
}

void TValueReader::CheckValue(TValueType value) {
  if (NextValue() != value) PropValueError();
  ReadValue();
}

// Returns count bytes without copying when the buffer holds them all, otherwise through scratch,
// which must have room for count. Use the pointer before the next read, since refilling overwrites
// the buffer.
const uint8_t* TValueReader::NextBytes(int32_t count, uint8_t* scratch) {
  if (FBufEnd - FBufPos >= count) {
    // Wholly in the buffer: read in place.
    const uint8_t* p = FBuffer.data() + FBufPos;
    FBufPos += count;
    return p;
  }
  Read(scratch, count);
  return scratch;
}

// Expects the tag to be consumed and checked by the caller: whatever is not one of the three
// narrow tags is read as eight bytes. The casts to the stored width restore the sign, so 38 FF
// under vaInt16 gives -200.
int64_t TValueReader::ReadIntegerPayload(TValueType tag) {
  uint8_t scratch[8];
  switch (tag) {
    case vaInt8:
      return static_cast<int8_t>(*NextBytes(1, scratch));
    case vaInt16:
      return static_cast<int16_t>(static_cast<uint16_t>(GetLE(NextBytes(2, scratch), 2)));
    case vaInt32:
      return static_cast<int32_t>(static_cast<uint32_t>(GetLE(NextBytes(4, scratch), 4)));
    default:
      return static_cast<int64_t>(GetLE(NextBytes(8, scratch), 8));
  }
}

int32_t TValueReader::ReadInteger() {
  const TValueType tag = NextValue();
  if (tag != vaInt8 && tag != vaInt16 && tag != vaInt32) PropValueError();
  ReadValue();
  return static_cast<int32_t>(ReadIntegerPayload(tag));
}

int64_t TValueReader::ReadInt64() {
  const TValueType tag = NextValue();
  if (tag != vaInt8 && tag != vaInt16 && tag != vaInt32 && tag != vaInt64) PropValueError();
  ReadValue();
  return ReadIntegerPayload(tag);
}

bool TValueReader::ReadBoolean() {
  const TValueType tag = NextValue();
  if (tag != vaTrue && tag != vaFalse) PropValueError();
  ReadValue();
  return tag == vaTrue;
}

double TValueReader::ReadFloat() {
  if (NextValue() == vaExtended) {
    ReadValue();
    uint8_t scratch[10];
    return ExtendedBytesToDouble(NextBytes(10, scratch));
  }
  // A whole number is accepted for a float too. ReadInt64 looks at the same, still unread tag and
  // rejects everything but integers.
  return static_cast<double>(ReadInt64());
}

float TValueReader::ReadSingle() {
  if (NextValue() == vaSingle) {
    ReadValue();
    uint8_t b[4];
    Read(b, 4);
    const uint32_t bits = static_cast<uint32_t>(GetLE(b, 4));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
  return static_cast<float>(ReadInt64());
}

int64_t TValueReader::ReadCurrency() {
  if (NextValue() == vaCurrency) {
    ReadValue();
    uint8_t b[8];
    Read(b, 8);
    return static_cast<int64_t>(GetLE(b, 8));
  }
  const int64_t units = ReadInt64();
  // The largest whole amount that can be multiplied by 10000 without overflow, 922337203685477. An
  // integer 12 in the stream becomes 120000.
  constexpr int64_t limit = std::numeric_limits<int64_t>::max() / 10000;
  if (units > limit || units < -limit) throw EReadError(SInvalidPropertyValue);
  return units * 10000;
}

double TValueReader::ReadDate() {
  if (NextValue() == vaDate) {
    ReadValue();
    uint8_t b[8];
    Read(b, 8);
    const uint64_t bits = GetLE(b, 8);
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  return static_cast<double>(ReadInt64());
}

std::string TValueReader::ReadString() {
  const TValueType tag = NextValue();
  // Wide forms are left to ReadWideString, which in turn hands the narrow forms back here. Each
  // handles its own tags itself, so the two calls cannot go round in circles. Characters outside
  // the system code page may be lost.
  if (tag == vaWString || tag == vaUTF8String) return WideToCodePage(ReadWideString(), CP_ACP);
  if (tag != vaString && tag != vaLString) PropValueError();
  ReadValue();
  int32_t length;
  if (tag == vaString) {
    length = ReadByte();
  } else {
    length = ReadCount();
  }
  // Text already in the buffer needs no check against the stream's size; only longer text pays for
  // it below.
  if (length <= FBufEnd - FBufPos) {
    // Wholly in the buffer: made from it in one step.
    std::string result(reinterpret_cast<const char*>(FBuffer.data()) + FBufPos, static_cast<size_t>(length));
    FBufPos += length;
    return result;
  }
  CheckRemaining(length);
  std::string result(static_cast<size_t>(length), '\0');
  Read(result.data(), length);
  return result;
}

std::u16string TValueReader::ReadWideString() {
  const TValueType tag = NextValue();
  if (tag == vaString || tag == vaLString) return CodePageToWide(ReadString(), CP_ACP);
  if (tag != vaWString && tag != vaUTF8String) PropValueError();
  ReadValue();
  // For UTF-8 this counts bytes, for vaWString 16-bit units.
  const int32_t count = ReadCount();
  if (tag == vaUTF8String) {
    CheckRemaining(count);
    std::string utf8(static_cast<size_t>(count), '\0');
    Read(utf8.data(), count);
    return CodePageToWide(utf8, CP_UTF8);
  }
  // Doubled in 64 bits, since twice a large count does not fit an int32_t.
  CheckRemaining(int64_t{count} * 2);
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * 2);
  Read(bytes.data(), static_cast<int32_t>(bytes.size()));
  std::u16string result(static_cast<size_t>(count), u'\0');
  for (size_t i = 0; i < result.size(); ++i) result[i] = static_cast<char16_t>(GetLE(bytes.data() + 2 * i, 2));
  return result;
}

// Accepts only a short string of exactly one byte, the form WriteChar produces. For another length
// the text is skipped before raising, so the reader stands behind the value.
char TValueReader::ReadChar() {
  if (NextValue() != vaString) PropValueError();
  ReadValue();
  const uint8_t length = ReadByte();
  if (length != 1) {
    SkipBytes(length);
    throw EReadError(SInvalidPropertyValue);
  }
  return static_cast<char>(ReadByte());
}

std::string TValueReader::ReadIdent() {
  switch (NextValue()) {
    case vaIdent:
      ReadValue();
      return ReadStr();
    case vaFalse:
      ReadValue();
      return "False";
    case vaTrue:
      ReadValue();
      return "True";
    case vaNull:
      ReadValue();
      return "Null";
    case vaNil:
      ReadValue();
      return "nil";
    default:
      PropValueError();
  }
}

std::string TValueReader::ReadStr() {
  const uint8_t length = ReadByte();
  std::string result(length, '\0');
  Read(result.data(), length);
  return result;
}

// Element names follow one another as length-prefixed strings, and an empty name ends the set: 1
// 'a' 1 'b' 0 gives two names.
std::vector<std::string> TValueReader::ReadSet() {
  CheckValue(vaSet);
  std::vector<std::string> names;
  for (;;) {
    std::string name = ReadStr();
    if (name.empty()) break;
    names.push_back(std::move(name));
  }
  return names;
}

void TValueReader::SkipSetBody() {
  while (const uint8_t length = ReadByte()) SkipBytes(length);
}

std::vector<uint8_t> TValueReader::ReadBinary() {
  CheckValue(vaBinary);
  const int32_t count = ReadCount();
  CheckRemaining(count);
  std::vector<uint8_t> bytes(static_cast<size_t>(count));
  Read(bytes.data(), count);
  return bytes;
}

void TValueReader::ReadListBegin() { CheckValue(vaList); }
void TValueReader::ReadListEnd() { CheckValue(vaNull); }
bool TValueReader::EndOfList() { return NextValue() == vaNull; }

void TValueReader::ReadPrefix(uint8_t& flags, int32_t& childPos) {
  flags = 0;
  if (FBufPos == FBufEnd) FillBuffer();
  const uint8_t b = FBuffer[static_cast<size_t>(FBufPos)];
  // A byte without the F nibble belongs to the next item and stays unread. childPos is assigned
  // only when its flag is set, so the caller's value otherwise remains.
  if ((b & 0xF0) != 0xF0) return;
  ++FBufPos;
  flags = b & 0x0F;
  if (flags & ffChildPos) childPos = ReadInteger();
}

void TValueReader::ReadSignature() {
  char signature[4];
  Read(signature, 4);
  if (std::memcmp(signature, FilerSignature, 4) != 0) throw EReadError(SInvalidImage);
}

// The limit is tested before counting, so a refused entry must not be paired with LeaveNesting. It
// bounds the recursion of SkipValue on deeply nested input.
void TValueReader::EnterNesting() {
  if (FNesting >= MaxValueNesting) throw EReadError(SReadError);
  ++FNesting;
}

// The whole count is checked first, so a negative or too large one raises before anything is
// consumed. The bytes are then read in pieces: 600 goes as 256, 256 and 88.
void TValueReader::SkipBytes(int64_t count) {
  CheckRemaining(count);
  uint8_t scratch[256];
  while (count > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, sizeof scratch));
    Read(scratch, n);
    count -= n;
  }
}

void TValueReader::SkipCollectionBody() { throw EReadError(SInvalidPropertyValue); }

// Consumes one complete value, tag included, going by the tag alone. Each payload size here must
// match what the writer emits, or everything after the skipped value is misread.
void TValueReader::SkipValue() {
  const TValueType tag = ReadValue();
  switch (tag) {
    case vaNull:
    case vaFalse:
    case vaTrue:
    case vaNil:
      return;
    case vaList: {
      // Entered before the guard exists, so a refusal here does not lower the count. After that
      // the guard lowers it on every way out, including an exception from a nested value.
      EnterNesting();
      struct Leave {
        TValueReader* r;
        ~Leave() { r->LeaveNesting(); }
      } leave{this};
      while (NextValue() != vaNull) SkipValue();
      // Consumes the vaNull that ended the loop; left unread, it would look like the end of the
      // enclosing list.
      ReadValue();
      return;
    }
    case vaInt8:
      SkipBytes(1);
      return;
    case vaInt16:
      SkipBytes(2);
      return;
    case vaInt32:
    case vaSingle:
      SkipBytes(4);
      return;
    case vaExtended:
      SkipBytes(10);
      return;
    case vaCurrency:
    case vaDate:
    case vaInt64:
      SkipBytes(8);
      return;
    case vaString:
    case vaIdent:
      SkipBytes(ReadByte());
      return;
    case vaLString:
    case vaBinary:
    case vaUTF8String:
      SkipBytes(ReadCount());
      return;
    case vaWString:
      // The count is in 16-bit units, unlike the byte counts above, and is doubled in 64 bits to
      // avoid overflow.
      SkipBytes(int64_t{ReadCount()} * 2);
      return;
    case vaSet:
      SkipSetBody();
      return;
    case vaCollection: {
      EnterNesting();
      struct Leave {
        TValueReader* r;
        ~Leave() { r->LeaveNesting(); }
      } leave{this};
      SkipCollectionBody();
      return;
    }
  }
}

}  // namespace rtl
