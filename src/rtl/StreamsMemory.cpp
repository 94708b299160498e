// The memory streams: reading and seeking over a block, and the growable
// stream whose capacity changes all pass through the virtual Realloc.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

namespace rtl {

namespace {

constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max();
constexpr int64_t kMemoryDelta = 8192;

[[noreturn]] void ThrowRange() { throw ERangeError("Range check error"); }

}  // namespace

// ---- TCustomMemoryStream ------------------------------------------------------

int32_t TCustomMemoryStream::Read(void* buffer, int32_t count) {
  if (FPosition < 0 || count <= 0) return 0;
  const int32_t available = FSize - FPosition;
  if (available <= 0) return 0;
  const int32_t n = std::min(count, available);
  std::memcpy(buffer, static_cast<const char*>(FMemory) + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int32_t TCustomMemoryStream::Write(const void*, int32_t) { return 0; }

int64_t TCustomMemoryStream::Seek(int64_t offset, uint16_t origin) {
  int64_t position;
  switch (origin) {
    case soFromBeginning: position = offset; break;
    case soFromCurrent: position = int64_t{FPosition} + offset; break;
    case soFromEnd: position = int64_t{FSize} + offset; break;
    default: return FPosition;
  }
  if (position < std::numeric_limits<int32_t>::min() || position > kMaxSize) ThrowRange();
  FPosition = static_cast<int32_t>(position);
  return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream& stream) {
  if (FSize != 0) stream.WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream file(fileName, fmCreate);
  SaveToStream(file);
}

// ---- TMemoryStream ----------------------------------------------------------------

TMemoryStream::~TMemoryStream() {
  // Only a stream deleted without Free still holds memory here.
  std::free(FHeapMemory);
}

void TMemoryStream::BeforeDestruction() {
  Clear();
  TCustomMemoryStream::BeforeDestruction();
}

void* TMemoryStream::Realloc(int32_t& newCapacity) {
  if (newCapacity > 0) {
    const int64_t rounded = (int64_t{newCapacity} + kMemoryDelta - 1) / kMemoryDelta * kMemoryDelta;
    // The last block below 2^31 is cut short rather than overflowing.
    newCapacity = static_cast<int32_t>(std::min(rounded, kMaxSize));
  } else {
    newCapacity = 0;
  }
  if (newCapacity == FCapacity && Memory() == FHeapMemory) return FHeapMemory;
  if (newCapacity == 0) {
    std::free(FHeapMemory);
    FHeapMemory = nullptr;
    return nullptr;
  }
  void* memory = std::realloc(FHeapMemory, static_cast<size_t>(newCapacity));
  if (!memory) throw EOutOfMemory("Out of memory while expanding memory stream");
  const int32_t had = Memory() == FHeapMemory ? FCapacity : 0;
  if (newCapacity > had) std::memset(static_cast<char*>(memory) + had, 0, static_cast<size_t>(newCapacity - had));
  FHeapMemory = memory;
  return memory;
}

void TMemoryStream::SetCapacity(int32_t newCapacity) {
  int32_t capacity = newCapacity;
  void* memory = Realloc(capacity);
  // A capacity below the size cuts the data to it: a size beyond the memory
  // would let a later read run past it (or read from no memory at all).
  const auto size = static_cast<int32_t>(std::min<int64_t>(GetSize(), capacity));
  SetPointer(memory, size);
  FCapacity = capacity;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0 || newSize > kMaxSize) ThrowRange();
  const int32_t oldPosition = PositionValue();
  SetCapacity(static_cast<int32_t>(newSize));
  if (FCapacity < newSize) throw EStreamError("Memory stream capacity below its size");
  SetPointer(Memory(), static_cast<int32_t>(newSize));
  if (oldPosition > newSize) SetPositionValue(static_cast<int32_t>(newSize));
}

int32_t TMemoryStream::Write(const void* buffer, int32_t count) {
  const int32_t position = PositionValue();
  if (position < 0 || count <= 0) return 0;
  const int64_t end = int64_t{position} + count;
  if (end > kMaxSize) return 0;
  const auto size = static_cast<int32_t>(GetSize());
  if (end > size) {
    if (end > FCapacity) SetCapacity(static_cast<int32_t>(end));
    if (end > FCapacity) return 0;  // a Realloc that gave less than asked
    // Bytes between the old end and a position beyond it read as zeros.
    if (position > size) std::memset(static_cast<char*>(Memory()) + size, 0, static_cast<size_t>(position - size));
    SetPointer(Memory(), static_cast<int32_t>(end));
  }
  std::memcpy(static_cast<char*>(Memory()) + position, buffer, static_cast<size_t>(count));
  SetPositionValue(static_cast<int32_t>(end));
  return count;
}

void TMemoryStream::Clear() {
  SetCapacity(0);
  SetPointer(Memory(), 0);
  SetPositionValue(0);
}

void TMemoryStream::LoadFromStream(TStream& stream) {
  stream.SetPosition(0);
  const int64_t count = stream.Size();
  SetSize(count);
  if (count != 0) stream.ReadBuffer(Memory(), static_cast<int32_t>(count));
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(file);
}

}  // namespace rtl
