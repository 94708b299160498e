// The platform's stream classes, on which the base library's memory streams
// and the XML library build: the abstract TStream, memory streams whose
// capacity changes all go through one virtual Realloc, file streams over
// rtl::os::File, and a string stream.
//
// Streams belong to the rtl::TObject family: end them with Free() (or hold
// them in Owned<>), so that a memory stream's BeforeDestruction can return its
// memory through the Realloc of its dynamic type.
#pragma once

#include <cstdint>
#include <string>

#include "rtl/rtti/Object.h"
#include "rtl/os/Os.h"

namespace rtl {

// Seek origins.
inline constexpr uint16_t soFromBeginning = 0;
inline constexpr uint16_t soFromCurrent = 1;
inline constexpr uint16_t soFromEnd = 2;

class TStream : public TObject {
public:
  const char* ClassName() const noexcept override { return "TStream"; }

  // Counts of bytes actually moved; a negative count moves nothing.
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  // Returns the new position.
  virtual int64_t Seek(int64_t offset, uint16_t origin) = 0;
  // Does nothing for a stream that cannot change its size.
  virtual void SetSize(int64_t newSize);
  virtual int64_t GetSize();

  int64_t Size() { return GetSize(); }
  int64_t Position() { return Seek(0, soFromCurrent); }
  void SetPosition(int64_t position) { Seek(position, soFromBeginning); }

  // All or nothing: EReadError "Stream read error" / EWriteError "Stream write error".
  void ReadBuffer(void* buffer, int32_t count);
  void WriteBuffer(const void* buffer, int32_t count);

  // Copies `count` bytes from the source's position; a count of 0 copies the
  // whole source from its start. Returns the number of bytes copied.
  int64_t CopyFrom(TStream& source, int64_t count);
};

// A stream over a block of memory it does not manage: reading and seeking;
// writing moves nothing (TMemoryStream adds it). Size, position and capacity
// are 32-bit signed, as the platform has them.
class TCustomMemoryStream : public TStream {
public:
  const char* ClassName() const noexcept override { return "TCustomMemoryStream"; }

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // A position outside the 32-bit range raises ERangeError; an unknown
  // origin leaves the position as it is.
  int64_t Seek(int64_t offset, uint16_t origin) override;
  int64_t GetSize() override { return FSize; }

  void* Memory() const noexcept { return FMemory; }
  void SaveToStream(TStream& stream);
  void SaveToFile(const std::string& fileName);

protected:
  void SetPointer(void* memory, int32_t size) noexcept {
    FMemory = memory;
    FSize = size;
  }
  int32_t PositionValue() const noexcept { return FPosition; }
  void SetPositionValue(int32_t position) noexcept { FPosition = position; }

private:
  void* FMemory = nullptr;
  int32_t FSize = 0;
  int32_t FPosition = 0;
};

// A growable memory stream. Every change of capacity goes through the virtual
// Realloc: a write that ends beyond the capacity asks for exactly the end of
// that write, SetSize asks for the new size, Clear and destruction ask for 0.
// The pointer Realloc returns becomes the memory and the value it leaves in
// its argument the capacity. This class's own Realloc rounds up to 8192-byte
// blocks on the heap, with the new bytes zeroed.
//
// Writing after a seek past the end zero-fills the gap. The destructor frees
// only heap memory of this class's own Realloc that a never-Free'd stream
// still holds; a class with its own Realloc frees its memory in its own
// destructor.
class TMemoryStream : public TCustomMemoryStream {
public:
  TMemoryStream() = default;
  ~TMemoryStream() override;

  const char* ClassName() const noexcept override { return "TMemoryStream"; }
  void BeforeDestruction() override;

  int32_t Write(const void* buffer, int32_t count) override;
  // A size outside 0..2^31-1 raises ERangeError. A position beyond the new
  // size moves to its end.
  void SetSize(int64_t newSize) override;

  int32_t Capacity() const noexcept { return FCapacity; }
  // The size never exceeds the capacity: a capacity below the size cuts the
  // data to it.
  void SetCapacity(int32_t newCapacity);
  void Clear();
  void LoadFromStream(TStream& stream);
  void LoadFromFile(const std::string& fileName);

protected:
  // Returns the memory for a capacity of `newCapacity` (nullptr for 0) and
  // may change `newCapacity` to the capacity it actually provides. It must
  // leave the stream as it was when it raises.
  virtual void* Realloc(int32_t& newCapacity);

private:
  int32_t FCapacity = 0;
  void* FHeapMemory = nullptr;  // what this class's Realloc allocated
};

// A stream over an open file, which it owns and closes.
class THandleStream : public TStream {
public:
  explicit THandleStream(os::File file) : FFile(std::move(file)) {}

  const char* ClassName() const noexcept override { return "THandleStream"; }

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, uint16_t origin) override;
  // Moves the position to the new size, then cuts or extends the file there;
  // a refusal raises EOSError with the system's text.
  void SetSize(int64_t newSize) override;

  os::File& Handle() noexcept { return FFile; }

protected:
  THandleStream() = default;
  os::File FFile;
};

// File open modes: one access mode, or'ed with one share mode. fmCreate makes
// a new empty file (read and write access) and takes a share mode as well.
// The compatibility share mode (0) shares nothing, as on the platform; a
// denied reader is kept out by denying everything.
inline constexpr uint16_t fmCreate = 0xFF00;
inline constexpr uint16_t fmOpenRead = 0x0000;
inline constexpr uint16_t fmOpenWrite = 0x0001;
inline constexpr uint16_t fmOpenReadWrite = 0x0002;
inline constexpr uint16_t fmShareCompat = 0x0000;
inline constexpr uint16_t fmShareExclusive = 0x0010;
inline constexpr uint16_t fmShareDenyWrite = 0x0020;
inline constexpr uint16_t fmShareDenyRead = 0x0030;
inline constexpr uint16_t fmShareDenyNone = 0x0040;

class TFileStream : public THandleStream {
public:
  // Raises EFCreateError "Cannot create file \"<name>\". <system text>" or
  // EFOpenError "Cannot open file \"<name>\". <system text>".
  TFileStream(const std::string& fileName, uint16_t mode);

  const char* ClassName() const noexcept override { return "TFileStream"; }
  const std::string& FileName() const noexcept { return FFileName; }

private:
  std::string FFileName;
};

// A stream over a string. Writing overwrites in place from the position and
// extends the string where it runs past the end; seeking stays within the
// string.
class TStringStream : public TStream {
public:
  explicit TStringStream(std::string data = {}) : FDataString(std::move(data)) {}

  const char* ClassName() const noexcept override { return "TStringStream"; }

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  int64_t Seek(int64_t offset, uint16_t origin) override;
  void SetSize(int64_t newSize) override;
  int64_t GetSize() override { return static_cast<int64_t>(FDataString.size()); }

  // Up to `count` bytes from the position on.
  std::string ReadString(int32_t count);
  void WriteString(const std::string& text);
  const std::string& DataString() const noexcept { return FDataString; }

private:
  std::string FDataString;
  int64_t FPosition = 0;
};

}  // namespace rtl
