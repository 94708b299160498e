// The component-stream value layer: tagged values over a stream.
//
// Every value of a component stream begins with one tag byte (TValueType)
// followed by its payload, little-endian. TValueWriter writes values through a
// 2048-byte output buffer; TValueReader reads them through a 2048-byte input
// buffer and gives back what it buffered beyond the last value it used
// (FinishReading), so a caller can go on reading the stream behind it. Both
// carry the root, owner and parent a component filer works with; the
// serialiser's writer and reader derive from them and add the structure
// stream, the defined-property callbacks and the skipping of collections.
//
// Outside data is read defensively: every count and length is checked against
// the bytes that remain before anything is allocated for it, nested lists are
// limited in depth, and an unknown tag is a read error.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"
#include "rtl/rtti/Persistent.h"

namespace rtl {

class TStream;
class TComponent;

enum TValueType : uint8_t {
  vaNull = 0,
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaExtended = 5,
  vaString = 6,
  vaIdent = 7,
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10,
  vaSet = 11,
  vaLString = 12,
  vaNil = 13,
  vaCollection = 14,
  vaSingle = 15,
  vaCurrency = 16,
  vaDate = 17,
  vaWString = 18,
  vaInt64 = 19,
  vaUTF8String = 20,
};
inline constexpr uint8_t vaLastValueType = vaUTF8String;

// Filer flags of a component's prefix byte.
enum TFilerFlag : uint8_t { ffInherited = 1, ffChildPos = 2, ffInline = 4 };

// The signature before the outermost component of a component form.
inline constexpr char FilerSignature[4] = {'T', 'P', 'F', '0'};

inline constexpr int32_t FilerBufferSize = 2048;
// Deepest nesting of lists and collections a reader follows.
inline constexpr int32_t MaxValueNesting = 256;

// The platform's texts of the filer's errors.
inline constexpr char SReadError[] = "Stream read error";
inline constexpr char SWriteError[] = "Stream write error";
inline constexpr char SInvalidPropertyValue[] = "Invalid property value";
inline constexpr char SInvalidImage[] = "Invalid stream format";

// ---- Portable binary forms ---------------------------------------------------

// The 80-bit extended payload of vaExtended, through the exact codec of
// FloatTypes.h.
void DoubleToExtendedBytes(double value, uint8_t out[10]) noexcept;
// The nearest double; values beyond the double range become infinities.
double ExtendedBytesToDouble(const uint8_t in[10]) noexcept;

// ---- Writing -----------------------------------------------------------------

class TValueWriter : public TWriter {
public:
  explicit TValueWriter(TStream& stream, int32_t bufferSize = FilerBufferSize);
  // Writes out what is still buffered; a failure there is lost, so callers
  // that must know call FlushBuffer first.
  ~TValueWriter() override;

  // A plain value writer has no defined properties to write.
  void DefineProperty(const std::string&, const TReaderProc&, const TWriterProc&, bool) override {}
  void DefineBinaryProperty(const std::string&, const TStreamProc&, const TStreamProc&, bool) override {}

  TStream& Stream() const noexcept { return FStream; }
  // Bytes into the buffer (and through to the stream when it is full).
  void Write(const void* buffer, int32_t count) {
    if (count <= static_cast<int32_t>(FBuffer.size()) - FBufPos && count > 0) {
      std::memcpy(FBuffer.data() + FBufPos, buffer, static_cast<size_t>(count));
      FBufPos += count;
      return;
    }
    WriteThrough(buffer, count);
  }
  virtual void FlushBuffer();
  // The data position, buffered bytes included.
  int64_t GetPosition();

  void WriteValue(TValueType value);
  // The integer rule: the smallest of vaInt8, vaInt16, vaInt32, vaInt64.
  void WriteInteger(int64_t value) override;
  void WriteBoolean(bool value) override;
  // vaExtended.
  void WriteFloat(double value) override;
  void WriteSingle(float value);
  // vaCurrency with the amount times 10000.
  void WriteCurrency(int64_t scaled);
  void WriteDate(double value);
  // The identifier rule: False, True, Null and nil (any case) as their bare
  // tags, any other name as vaIdent with a short string cut to 255 bytes.
  void WriteIdent(const std::string& value) override;
  // The string rule: vaString up to 255 bytes, vaLString beyond.
  void WriteString(const std::string& value) override;
  // The wide rule: ASCII text by the string rule, other text as vaUTF8String
  // when its UTF-8 form is shorter than its UTF-16 form, else vaWString.
  void WriteWideString(const std::u16string& value) override;
  void WriteChar(char value);
  // A short string without tag, cut to 255 bytes.
  void WriteStr(const std::string& value);
  void WriteBinary(const void* data, int32_t count);
  void WriteListBegin() override;
  void WriteListEnd() override;
  void WritePrefix(uint8_t flags, int32_t childPos);
  void WriteSignature();

  // The component tree being written: the root and the lookup root by which
  // component references and method names are resolved.
  TComponent* Root() const noexcept { return FRoot; }
  TComponent* LookupRoot() const noexcept { return FLookupRootBase; }
  virtual void SetRoot(TComponent* value);
  bool IgnoreChildren = false;

private:
  void WriteThrough(const void* buffer, int32_t count);

  TStream& FStream;
  std::vector<uint8_t> FBuffer;
  int32_t FBufPos = 0;
  TComponent* FRoot = nullptr;
  TComponent* FLookupRootBase = nullptr;
};

// ---- Reading -----------------------------------------------------------------

class TValueReader : public TReader {
public:
  explicit TValueReader(TStream& stream, int32_t bufferSize = FilerBufferSize);
  ~TValueReader() override = default;

  // A plain value reader takes no defined properties.
  void DefineProperty(const std::string&, const TReaderProc&, const TWriterProc&, bool) override {}
  void DefineBinaryProperty(const std::string&, const TStreamProc&, const TStreamProc&, bool) override {}

  TStream& Stream() const noexcept { return FStream; }
  // Exactly `count` bytes, or EReadError "Stream read error".
  void Read(void* buffer, int32_t count);
  // Bytes that remain in the buffer and the stream.
  int64_t Remaining();
  // Raises EReadError "Stream read error" unless `count` bytes remain.
  void CheckRemaining(int64_t count);
  // Gives back to the stream what was buffered and not used: the stream then
  // stands just behind the last byte read. Idempotent.
  void FinishReading();
  // The data position, as the stream would stand after FinishReading.
  int64_t GetPosition() {
    // While bytes are buffered the stream stands behind them, so its position
    // is asked once per refill rather than at every call.
    if (FBufPos < FBufEnd && FBufferedEnd >= 0) return FBufferedEnd - (FBufEnd - FBufPos);
    return PositionSlow();
  }

  // The next tag, consumed or not. A byte beyond the last tag raises
  // EReadError "Invalid property value".
  TValueType ReadValue() {
    const uint8_t b = ReadByte();
    if (b > vaLastValueType) UnknownTag();
    return static_cast<TValueType>(b);
  }
  TValueType NextValue() {
    if (FBufPos == FBufEnd) FillBuffer();
    const uint8_t b = FBuffer[static_cast<size_t>(FBufPos)];
    if (b > vaLastValueType) UnknownTag();
    return static_cast<TValueType>(b);
  }
  // The next byte, not consumed, whatever it is (a component's prefix byte
  // is no tag).
  uint8_t PeekByte();
  // The next tag must be `value`: consumed; otherwise the value is skipped
  // and EReadError "Invalid property value" raised.
  void CheckValue(TValueType value);
  // Skips the next value and raises EReadError "Invalid property value".
  [[noreturn]] void PropValueError();

  // vaInt8 (signed), vaInt16, vaInt32.
  int32_t ReadInteger() override;
  // The same and vaInt64.
  int64_t ReadInt64() override;
  bool ReadBoolean() override;
  // vaExtended or an integer tag.
  double ReadFloat() override;
  // vaSingle or an integer tag.
  float ReadSingle();
  // vaCurrency (the scaled amount) or an integer tag (whole units).
  int64_t ReadCurrency();
  // vaDate or an integer tag.
  double ReadDate();
  // vaString, vaLString, vaWString and vaUTF8String; wide text in the ANSI code page.
  std::string ReadString() override;
  std::u16string ReadWideString() override;
  // vaString of one character.
  char ReadChar();
  // vaIdent, or vaFalse/vaTrue/vaNull/vaNil as False, True, Null, nil.
  std::string ReadIdent() override;
  // A short string without tag.
  std::string ReadStr();
  // vaSet: the names up to the empty one.
  std::vector<std::string> ReadSet();
  // The names of a set after its tag, up to the empty one, dropped.
  void SkipSetBody();
  // vaBinary: the bytes.
  std::vector<uint8_t> ReadBinary();
  void ReadListBegin() override;
  void ReadListEnd() override;
  bool EndOfList() override;
  // A prefix byte $F0 plus flags, and the child position when ffChildPos is
  // set; no prefix gives flags 0.
  void ReadPrefix(uint8_t& flags, int32_t& childPos);
  // "TPF0", or EReadError "Invalid stream format".
  void ReadSignature();

  // Consumes one value and what belongs to it.
  virtual void SkipValue();
  // Skips `count` bytes in chunks of at most 256.
  void SkipBytes(int64_t count);

  TComponent* Root() const noexcept { return FRoot; }
  TComponent* Owner() const noexcept { return FOwner; }
  TComponent* Parent() const noexcept { return FParent; }
  virtual void SetRoot(TComponent* value) { FRoot = value; }
  void SetOwner(TComponent* value) noexcept { FOwner = value; }
  void SetParent(TComponent* value) noexcept { FParent = value; }

protected:
  // A collection value after its tag. A plain value reader has no structure
  // to follow, so it refuses; the serialiser's reader overrides it.
  virtual void SkipCollectionBody();
  // Guards nesting of lists and collections while they are skipped or read.
  void EnterNesting();
  void LeaveNesting() noexcept { --FNesting; }

private:
  uint8_t ReadByte() {
    if (FBufPos == FBufEnd) FillBuffer();
    return FBuffer[static_cast<size_t>(FBufPos++)];
  }
  int64_t PositionSlow();
  [[noreturn]] static void UnknownTag();
  int32_t ReadInt32Raw();
  int32_t ReadCount();  // an Int32 count, negative refused
  int64_t ReadIntegerPayload(TValueType tag);
  // The next `count` bytes: in place in the buffer when they are all there,
  // else read into `scratch`.
  const uint8_t* NextBytes(int32_t count, uint8_t* scratch);
  void FillBuffer();

  TStream& FStream;
  std::vector<uint8_t> FBuffer;
  int32_t FBufPos = 0;
  int32_t FBufEnd = 0;
  // The stream's position just behind the buffered bytes, once asked for
  // (-1 until then); found again after every refill.
  int64_t FBufferedEnd = -1;
  int64_t FStreamEnd = -1;
  int32_t FNesting = 0;
  TComponent* FRoot = nullptr;
  TComponent* FOwner = nullptr;
  TComponent* FParent = nullptr;
};

}  // namespace rtl
