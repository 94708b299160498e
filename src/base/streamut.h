// Stream utilities: TTransportStream, which lets any user of the platform's
// stream class read and write through an ITransportStream, and the memory
// stream whose growth rule the base library's memory streams start from.
#pragma once

#include <cstdint>

#include "base/stdtypes_transport.h"
#include "rtl/Streams.h"

namespace base {

// Forwards every read, write, seek and size change to its host. It holds a
// reference on the host from construction to its end.
class TTransportStream : public rtl::TStream {
public:
  explicit TTransportStream(ITransportStream* host);
  ~TTransportStream() override;

  const char* ClassName() const noexcept override { return "TTransportStream"; }

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Write(const void* buffer, int32_t count) override;
  // Offsets and sizes outside the 32-bit range of the host raise ERangeError.
  int64_t Seek(int64_t offset, uint16_t origin) override;
  void SetSize(int64_t newSize) override;

  ITransportStream* Host() const noexcept { return FHost; }

private:
  ITransportStream* FHost;
};

// A memory stream that grows by half again when it is written past its size.
class TMemoryStream : public rtl::TMemoryStream {
public:
  const char* ClassName() const noexcept override { return "TMemoryStream"; }

protected:
  void* Realloc(int32_t& newCapacity) override;
};

}  // namespace base
