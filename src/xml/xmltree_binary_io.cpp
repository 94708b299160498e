// The readers and writers of binary XML and their primitive codings.
#include <algorithm>
#include <cstring>
#include <limits>

#include "rtl/CodePages.h"
#include "rtl/Streams.h"
#include "xml/xmltree_binary.h"
#include "xml/xmltree_document.h"

namespace xml {

namespace {

[[noreturn]] void ReadFailure() { throw XmlTreeException(sBinXmlReadError); }

// Raised for numbers outside what the format or its 32-bit counts can hold, while ReadFailure
// stands for data that ends too early or claims more than remains.
[[noreturn]] void RangeFailure() { throw rtl::ERangeError("Range check error"); }

// A length held by a std::string as the format's signed 32-bit count.
int32_t CountOf(size_t aLength) {
  // 2147483647 still passes and one more raises, so the cast below cannot wrap into a negative
  // length.
  if (aLength > static_cast<size_t>(std::numeric_limits<int32_t>::max())) RangeFailure();
  return static_cast<int32_t>(aLength);
}

// Builds the number from the last byte down, so the result does not depend on the machine's byte
// order: bytes 2C 01 give 0x012C, which is 300. The shifting is done in the unsigned type and the
// sign appears only in the final cast.
template <class T>
T LittleEndian(const uint8_t* p) {
  std::make_unsigned_t<T> u = 0;
  for (size_t i = sizeof(T); i-- > 0;) u = static_cast<decltype(u)>((u << 8) | p[i]);
  return static_cast<T>(u);
}

// The inverse of LittleEndian: 300 goes out as 2C 01.
template <class T>
void PutLittleEndian(T aValue, uint8_t* p) {
  auto u = static_cast<std::make_unsigned_t<T>>(aValue);
  for (size_t i = 0; i < sizeof(T); ++i) {
    p[i] = static_cast<uint8_t>(u & 0xFF);
    u = static_cast<decltype(u)>(u >> 8);
  }
}

// Goes through the virtual Read, so one template serves both readers. Their constructors use it
// too, which works because by then the object's own Read is in place.
template <class T>
T ReadFixed(TBinXmlReader& r) {
  uint8_t bytes[sizeof(T)];
  r.Read(bytes, sizeof(T));
  return LittleEndian<T>(bytes);
}

template <class T>
void WriteFixed(TBinXmlWriter& w, T aValue) {
  uint8_t bytes[sizeof(T)];
  PutLittleEndian(aValue, bytes);
  w.Write(bytes, sizeof(T));
}

}  // namespace

// ---- reader primitives

void TBinXmlReader::CheckCount(int32_t aCount, int32_t aMinBytes) const {
  // The product is taken in 64 bits, since a large count times its item size could overflow 32.
  // With 10 bytes left, 5 items of 2 bytes pass and 6 are refused; a count of zero passes even at
  // the end of the data.
  if (aCount < 0 || static_cast<int64_t>(aCount) * aMinBytes > FRestSize) ReadFailure();
}

uint8_t TBinXmlReader::ReadByte() {
  uint8_t b;
  Read(&b, 1);
  return b;
}

// The first byte selects the form: below 128 it is the value, 255 announces four little-endian
// bytes, and anything between carries the high part with the low byte after it. Bytes 129, 44 give
// (129 - 128) * 256 + 44 = 300. The 255 form can yield negative numbers, so callers have to check
// the range of what they get.
int32_t TBinXmlReader::ReadLongint() {
  const uint8_t b = ReadByte();
  if (b < 128) return b;
  if (b == 255) return ReadFixed<int32_t>(*this);
  const uint8_t c = ReadByte();
  return (b - 128) * 256 + c;
}

std::string TBinXmlReader::ReadAnsiString() {
  const int32_t n = ReadLongint();
  // Has to come before the cast to size_t, which would turn a negative length into a huge one.
  CheckCount(n, 1);
  std::string s(static_cast<size_t>(n), '\0');
  if (n > 0) Read(s.data(), n);
  return s;
}

std::u16string TBinXmlReader::ReadWideString() {
  const int32_t n = ReadLongint();
  // The length counts 16-bit units, not bytes. Once it passes, n * 2 is at most FRestSize and
  // therefore fits the 32-bit size that Read takes.
  CheckCount(n, 2);
  std::vector<uint8_t> bytes(static_cast<size_t>(n) * 2);
  if (n > 0) Read(bytes.data(), n * 2);
  std::u16string s(static_cast<size_t>(n), u'\0');
  for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(LittleEndian<uint16_t>(&bytes[i * 2]));
  return s;
}

std::string TBinXmlReader::ReadXmlString() {
  if (FOptions & BINXML_USE_WIDE_CHARS) return rtl::WideToCodePage(ReadWideString(), rtl::CP_ACP);
  return ReadAnsiString();
}

void TBinXmlReader::ReadVariant(Variant& v) {
  // Each case assigns v only after its payload has been read, so a failure in between leaves v
  // empty and not half filled.
  v = Variant();
  const int32_t code = ReadLongint();
  // Taken as unsigned: a negative code is above 65535 too.
  if (static_cast<uint32_t>(code) > 65535u) RangeFailure();
  switch (code) {
    case rtl::varEmpty: break;
    case rtl::varNull: v = Variant::Null(); break;
    case rtl::varShortInt: v = Variant::ShortInt(ReadFixed<int8_t>(*this)); break;
    case rtl::varByte: v = Variant::Byte(ReadFixed<uint8_t>(*this)); break;
    case rtl::varSmallint: v = Variant::Smallint(ReadFixed<int16_t>(*this)); break;
    // The 16 stored bits are handed on as they are, not reduced to 0 or 1 here, and WriteVariant
    // puts out 16 bits again.
    case rtl::varBoolean: v = Variant::BooleanRaw(ReadFixed<int16_t>(*this)); break;
    case rtl::varWord: v = Variant::Word(ReadFixed<uint16_t>(*this)); break;
    case rtl::varInteger: v = Variant::Integer(ReadFixed<int32_t>(*this)); break;
    case rtl::varSingle: {
      const uint32_t bits = ReadFixed<uint32_t>(*this);
      float f;
      // Copying the bits avoids a numeric conversion from the integer.
      std::memcpy(&f, &bits, sizeof f);
      v = Variant::Single(f);
      break;
    }
    case rtl::varLongWord: v = Variant::LongWord(ReadFixed<uint32_t>(*this)); break;
    case rtl::varDouble:
    case rtl::varDate: {
      const uint64_t bits = ReadFixed<uint64_t>(*this);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      // Both kinds have the same eight-byte payload; only the type code tells them apart.
      v = code == rtl::varDouble ? Variant::Double(d) : Variant::Date(d);
      break;
    }
    case rtl::varCurrency: v = Variant::Currency(ReadFixed<int64_t>(*this)); break;
    case rtl::varInt64: v = Variant::Int64(ReadFixed<int64_t>(*this)); break;
    case rtl::varOleStr: v = Variant::Wide(ReadWideString()); break;
    case rtl::varString: v = Variant::String(ReadAnsiString()); break;
    case rtl::varByteArray: {
      const int32_t n = ReadLongint();
      CheckCount(n, 1);
      std::vector<uint8_t> bytes(static_cast<size_t>(n));
      if (n > 0) Read(bytes.data(), n);
      v = Variant::ByteArray(std::move(bytes));
      break;
    }
    // The payload length follows from the kind, so an unknown code cannot be skipped and reading
    // has to stop.
    default: throw XmlTreeException(sBinXmlReadValueError);
  }
}

// ---- writer primitives

void TBinXmlWriter::WriteHeader() {
  // Calls the virtual Write, so it belongs in the constructor bodies of the derived writers; in
  // the base constructor Write would still be pure virtual.
  Write(BinXmlSignature, BinXmlSignatureSize);
  WriteFixed<uint32_t>(*this, FOptions);
}

// Mirrors ReadLongint: 300 becomes 129, 44. The two-byte form ends at 32511, which is 254, 255,
// because 32512 would need 255 as its first byte and that marks the long form. Negative values
// take the long form as well, so -1 costs five bytes.
void TBinXmlWriter::WriteLongint(int32_t aValue) {
  if (aValue >= 0 && aValue <= 127) {
    WriteByte(static_cast<uint8_t>(aValue));
  } else if (aValue >= 128 && aValue <= 32511) {
    const uint8_t bytes[2] = {static_cast<uint8_t>(128 + aValue / 256), static_cast<uint8_t>(aValue % 256)};
    Write(bytes, 2);
  } else {
    WriteByte(255);
    WriteFixed<int32_t>(*this, aValue);
  }
}

void TBinXmlWriter::WriteAnsiString(std::string_view aValue) {
  // Checked before anything is written, so a string that is too long leaves no partial record
  // behind.
  const int32_t n = CountOf(aValue.size());
  WriteLongint(n);
  if (n > 0) Write(aValue.data(), n);
}

void TBinXmlWriter::WriteWideString(std::u16string_view aValue) {
  const int32_t n = CountOf(aValue.size());
  // The byte size n * 2 must also fit the 32-bit size of Write.
  if (n > std::numeric_limits<int32_t>::max() / 2) RangeFailure();
  WriteLongint(n);
  if (n == 0) return;
  std::vector<uint8_t> bytes(static_cast<size_t>(n) * 2);
  for (size_t i = 0; i < aValue.size(); ++i) PutLittleEndian(static_cast<uint16_t>(aValue[i]), &bytes[i * 2]);
  Write(bytes.data(), n * 2);
}

void TBinXmlWriter::WriteXmlString(std::string_view aValue) {
  if (FOptions & BINXML_USE_WIDE_CHARS)
    WriteWideString(rtl::CodePageToWide(aValue, rtl::CP_ACP));
  else
    WriteAnsiString(aValue);
}

void TBinXmlWriter::WriteVariant(const Variant& v) {
  const rtl::TVarType16 code = v.VType();
  WriteLongint(code);
  switch (code) {
    // These two have no payload; the code alone is the record.
    case rtl::varEmpty:
    case rtl::varNull: break;
    case rtl::varShortInt: WriteFixed<int8_t>(*this, static_cast<int8_t>(v.RawInt())); break;
    case rtl::varByte: WriteFixed<uint8_t>(*this, static_cast<uint8_t>(v.RawInt())); break;
    case rtl::varSmallint:
    case rtl::varBoolean: WriteFixed<int16_t>(*this, static_cast<int16_t>(v.RawInt())); break;
    case rtl::varWord: WriteFixed<uint16_t>(*this, static_cast<uint16_t>(v.RawInt())); break;
    case rtl::varInteger: WriteFixed<int32_t>(*this, static_cast<int32_t>(v.RawInt())); break;
    case rtl::varLongWord: WriteFixed<uint32_t>(*this, static_cast<uint32_t>(v.RawInt())); break;
    case rtl::varSingle: {
      // Narrowed first, because the payload of this kind is the four bytes of a float.
      const float f = static_cast<float>(v.RawReal());
      uint32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      WriteFixed(*this, bits);
      break;
    }
    case rtl::varDouble:
    case rtl::varDate: {
      const double d = v.RawReal();
      uint64_t bits;
      std::memcpy(&bits, &d, sizeof bits);
      WriteFixed(*this, bits);
      break;
    }
    case rtl::varCurrency:
    case rtl::varInt64: WriteFixed<int64_t>(*this, v.RawInt()); break;
    case rtl::varOleStr: WriteWideString(v.Wide()); break;
    case rtl::varString: WriteAnsiString(v.Str()); break;
    case rtl::varByteArray: {
      const std::vector<uint8_t>& bytes = v.Bytes();
      const int32_t n = CountOf(bytes.size());
      WriteLongint(n);
      if (n > 0) Write(bytes.data(), n);
      break;
    }
    default: throw XmlTreeException(sBinXmlWriteValueError);
  }
}

// ---- stream reader

TStmXmlReader::TStmXmlReader(rtl::TStream& aStream, int32_t aBufSize)
    : FStream(aStream), FBuffer(static_cast<size_t>(aBufSize > 0 ? aBufSize : 1)) {
  const int64_t rest = aStream.Size() - aStream.Position();
  if (rest < 0 || rest > std::numeric_limits<int32_t>::max()) RangeFailure();
  // Must be set before the options word is read, since Read refuses anything beyond FRestSize. The
  // buffer is still empty then, so that first read goes straight to the stream and fills the
  // buffer behind it.
  FRestSize = static_cast<int32_t>(rest);
  FOptions = ReadFixed<uint32_t>(*this);
}

// Serves a request from the buffer when it holds enough. Otherwise it hands out what is held,
// reads the remainder directly into the caller's memory and refills. With 10 bytes held and 100
// wanted, 10 are copied and 90 come from the stream, so a large block is not copied through the
// buffer.
void TStmXmlReader::Read(void* aBuf, int32_t aSize) {
  if (aSize < 0 || FRestSize < aSize) ReadFailure();
  auto* out = static_cast<uint8_t*>(aBuf);
  const size_t size = static_cast<size_t>(aSize);
  const size_t held = FBufEnd - FBufPtr;
  if (held >= size) {
    if (size > 0) std::memcpy(out, FBuffer.data() + FBufPtr, size);
    FBufPtr += size;
    FRestSize -= aSize;
    return;
  }
  if (held > 0) std::memcpy(out, FBuffer.data() + FBufPtr, held);
  FStream.ReadBuffer(out + held, static_cast<int32_t>(size - held));
  FRestSize -= aSize;
  // The old buffer is used up here, so FRestSize is exactly what the stream still has to give.
  // Capping the refill by it keeps the read-ahead within the size measured by the constructor.
  const size_t refill = std::min(static_cast<size_t>(FRestSize), FBuffer.size());
  if (refill > 0) FStream.ReadBuffer(FBuffer.data(), static_cast<int32_t>(refill));
  FBufPtr = 0;
  FBufEnd = refill;
}

// ---- string reader

TStrXmlReader::TStrXmlReader(const std::string& aStr) : FString(aStr) {
  if (aStr.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) RangeFailure();
  FRestSize = static_cast<int32_t>(aStr.size());
  uint8_t signature[BinXmlSignatureSize];
  // Data too short for the signature and the options word fails here or on the next line with the
  // read error.
  Read(signature, BinXmlSignatureSize);
  FOptions = ReadFixed<uint32_t>(*this);
}

// FPtr and FRestSize move together, so their sum stays the length of the string.
void TStrXmlReader::Read(void* aBuf, int32_t aSize) {
  if (aSize < 0 || FRestSize < aSize) ReadFailure();
  if (aSize > 0) std::memcpy(aBuf, FString.data() + FPtr, static_cast<size_t>(aSize));
  FPtr += static_cast<size_t>(aSize);
  FRestSize -= aSize;
}

// ---- stream writer

TStmXmlWriter::TStmXmlWriter(rtl::TStream& aStream, uint32_t anOptions, int32_t aBufSize)
    : TBinXmlWriter(anOptions), FStream(aStream), FBuffer(static_cast<size_t>(aBufSize > 0 ? aBufSize : 1)) {
  WriteHeader();
}

TStmXmlWriter::~TStmXmlWriter() {
  try {
    Flush();
  } catch (...) {
    // Only after a failure that is already on its way: the data is incomplete anyway.
  }
}

void TStmXmlWriter::Flush() {
  if (FBufPtr == 0) return;
  const auto count = static_cast<int32_t>(FBufPtr);
  // Reset before the write, so that if the write throws, the destructor's Flush does not send the
  // same bytes again.
  FBufPtr = 0;
  FStream.WriteBuffer(FBuffer.data(), count);
}

void TStmXmlWriter::Write(const void* aBuf, int32_t aSize) {
  if (aSize <= 0) return;
  const size_t size = static_cast<size_t>(aSize);
  // Data that exactly fills the buffer is still held back until the next write or Flush.
  if (FBuffer.size() - FBufPtr >= size) {
    std::memcpy(FBuffer.data() + FBufPtr, aBuf, size);
    FBufPtr += size;
    return;
  }
  // The buffered bytes are older and must go out first. With 65530 of 65536 bytes used and 10
  // arriving, 65530 are written, then the 10 directly, and the buffer is left empty.
  Flush();
  FStream.WriteBuffer(aBuf, aSize);
}

// ---- string writer

TStrXmlWriter::TStrXmlWriter(uint32_t anOptions, int32_t aBufSize)
    : TBinXmlWriter(anOptions), FBuffer(static_cast<size_t>(aBufSize > 0 ? aBufSize : 1)) {
  WriteHeader();
}

void TStrXmlWriter::FlushBuf() {
  if (FBufPtr == 0) return;
  FData.append(reinterpret_cast<const char*>(FBuffer.data()), FBufPtr);
  FBufPtr = 0;
}

void TStrXmlWriter::Write(const void* aBuf, int32_t aSize) {
  if (aSize <= 0) return;
  const size_t size = static_cast<size_t>(aSize);
  if (FBuffer.size() - FBufPtr >= size) {
    std::memcpy(FBuffer.data() + FBufPtr, aBuf, size);
    FBufPtr += size;
    return;
  }
  // At most one growth for the buffered bytes and the new ones together,
  // geometric so that a long document is not copied once per buffer.
  const size_t needed = FData.size() + FBufPtr + size;
  if (FData.capacity() < needed) FData.reserve(std::max(needed, FData.capacity() * 2));
  // The older bytes go in first to keep the order; both appends fit the capacity ensured above.
  FlushBuf();
  FData.append(static_cast<const char*>(aBuf), size);
}

}  // namespace xml
