/*
 * Adapts a 32-bit host stream to the platform's 64-bit stream class, and gives memory streams
 * spare room as they grow.
 */
#include "base/streamut.h"

#include <limits>

#include "rtl/Exceptions.h"

namespace base {

namespace {
int32_t Checked32(int64_t value) {
  // Checked before the host is called, so a refused offset or size leaves the host stream as it
  // was.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    throw rtl::ERangeError("Range check error");
  }
  return static_cast<int32_t>(value);
}
}  // namespace

TTransportStream::TTransportStream(ITransportStream* host) : FHost(host) {
  if (FHost) FHost->_AddRef();
}

TTransportStream::~TTransportStream() {
  if (FHost) FHost->_Release();
}

int32_t TTransportStream::Read(void* buffer, int32_t count) { return FHost->Read(buffer, count); }

int32_t TTransportStream::Write(const void* buffer, int32_t count) { return FHost->Write(buffer, count); }

int64_t TTransportStream::Seek(int64_t offset, uint16_t origin) { return FHost->Seek(Checked32(offset), origin); }

void TTransportStream::SetSize(int64_t newSize) { FHost->SetSize(Checked32(newSize)); }

void* TMemoryStream::Realloc(int32_t& newCapacity) {
  const int64_t size = GetSize();
  // A first allocation, or a request no larger than the current size, passes through as asked.
  // With 100 bytes held, a request for 120 becomes 180; the sum is 64-bit, so the limit is tested
  // before narrowing.
  if (size > 0 && newCapacity > size) {
    const int64_t grown = int64_t{newCapacity} + newCapacity / 2;
    if (grown > std::numeric_limits<int32_t>::max()) throw rtl::EIntOverflow("Integer overflow");
    newCapacity = static_cast<int32_t>(grown);
  }
  return rtl::TMemoryStream::Realloc(newCapacity);
}

}  // namespace base
