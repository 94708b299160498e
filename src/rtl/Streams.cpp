// TStream's shared operations and the string stream.
#include "rtl/Streams.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "rtl/Exceptions.h"

namespace rtl {

namespace {
// Copies go through a buffer of this size, not the whole count at once.
constexpr int64_t kCopyBufferSize = 61440;
}  // namespace

void TStream::SetSize(int64_t) {}

// Measures by seeking to the end and back, so it moves the position for a moment; a derived class
// that knows its size can override it.
int64_t TStream::GetSize() {
  const int64_t position = Seek(0, soFromCurrent);
  const int64_t size = Seek(0, soFromEnd);
  Seek(position, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  // A count of 0 never reaches Read. On a short read, the bytes that did arrive are already in the
  // buffer when this throws.
  if (count != 0 && Read(buffer, count) != count) throw EReadError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError("Stream write error");
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  // Reached with a negative count or an empty source.
  if (count <= 0) return 0;
  std::vector<char> buffer(static_cast<size_t>(std::min(count, kCopyBufferSize)));
  int64_t left = count;
  while (left > 0) {
    // A count of 100000 goes as 61440 bytes and then 38560.
    const auto n = static_cast<int32_t>(std::min(left, static_cast<int64_t>(buffer.size())));
    // A source that ends early raises here, after the earlier blocks have already been written to
    // this stream.
    source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= n;
  }
  return count;
}

// ---- TStringStream ------------------------------------------------------------

int32_t TStringStream::Read(void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // Seek, SetSize and Write keep FPosition within 0 and the string's size, so the pointer
  // arithmetic below stays inside the string.
  const int64_t available = GetSize() - FPosition;
  const auto n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(count, available)));
  if (n > 0) std::memcpy(buffer, FDataString.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int32_t TStringStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  // With "abcdef" and position 4, writing 4 bytes replaces "ef" and grows the string to 8.
  const auto end = static_cast<size_t>(FPosition) + static_cast<size_t>(count);
  if (end > FDataString.size()) FDataString.resize(end);
  std::memcpy(FDataString.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = static_cast<int64_t>(end);
  return count;
}

int64_t TStringStream::Seek(int64_t offset, uint16_t origin) {
  int64_t position;
  switch (origin) {
    case soFromBeginning: position = offset; break;
    case soFromCurrent: position = FPosition + offset; break;
    case soFromEnd: position = GetSize() + offset; break;
    default: return FPosition;
  }
  // Out-of-range targets are clamped without an error, so the returned position can differ from
  // the one asked for.
  FPosition = std::clamp<int64_t>(position, 0, GetSize());
  return FPosition;
}

void TStringStream::SetSize(int64_t newSize) {
  if (newSize < 0 || static_cast<uint64_t>(newSize) > FDataString.max_size()) throw ERangeError("Range check error");
  FDataString.resize(static_cast<size_t>(newSize));
  // Shrinking must pull the position back, or the next Write would start beyond the string's end.
  if (FPosition > newSize) FPosition = newSize;
}

std::string TStringStream::ReadString(int32_t count) {
  // Sized to what is left before reading, so a huge count allocates no more than the rest of the
  // string and a negative one gives an empty result.
  std::string out(static_cast<size_t>(std::max<int64_t>(0, std::min<int64_t>(count, GetSize() - FPosition))), '\0');
  out.resize(static_cast<size_t>(Read(out.data(), static_cast<int32_t>(out.size()))));
  return out;
}

void TStringStream::WriteString(const std::string& text) {
  // Stream counts are 32-bit, so longer text is refused before the cast below could change its
  // length.
  if (text.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) throw EWriteError("Stream write error");
  WriteBuffer(text.data(), static_cast<int32_t>(text.size()));
}

}  // namespace rtl
