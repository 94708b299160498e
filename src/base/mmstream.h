// Memory streams that also serve as ITransportStream, without reference
// counting (adding and releasing a reference do nothing, so the owner alone
// ends the stream):
//   TMemStream     - its memory is one movable global block, which can be
//                    handed to another module as a handle (SoftDestroy) and
//                    adopted from one (CreateFromHandle);
//   tHeapMemStream - its memory comes from the process heap;
// both grow in 16 KiB steps and report a failed allocation with the memory
// figures of the moment (EReallocException, a stream error). Global
// allocations that fail for want of memory are retried for up to 5 s.
// Also tStringStream, whose writes overwrite in place, and
// tAutoCreatePersistent, the persistent base whose parameterless constructor
// is virtual (its descendants are made from their class alone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/stdtypes_transport.h"
#include "base/streamut.h"
#include "rtl/Exceptions.h"
#include "rtl/rtti/Persistent.h"
#include "rtl/os/GlobalMem.h"

namespace base {

class EReallocException : public rtl::EStreamError {
public:
  using EStreamError::EStreamError;
  const char* ClassName() const noexcept override { return "EReallocException"; }
};

class tAutoCreatePersistent : public rtl::TPersistent {
  RTL_DESCRIBED_CLASS(tAutoCreatePersistent)
public:
  tAutoCreatePersistent() = default;
};

// The memory calls behind the streams, replaceable so that tests can inject
// failures and a clock. Every member must be set.
struct TStreamMemoryApi {
  rtl::os::HGLOBAL (*GlobalAlloc)(uint32_t flags, size_t bytes);
  rtl::os::HGLOBAL (*GlobalReAlloc)(rtl::os::HGLOBAL handle, size_t bytes, uint32_t flags);
  uint32_t (*GetLastError)();
  uint32_t (*GetTickCount)();
  void (*Sleep)(uint32_t milliseconds);
  // Heap reallocation (0 bytes frees and gives nullptr); nullptr on failure.
  void* (*HeapRealloc)(void* memory, size_t bytes);
};
const TStreamMemoryApi& DefaultStreamMemoryApi();
// nullptr restores the default. The api must outlive its use.
void SetStreamMemoryApi(const TStreamMemoryApi* api);

// GlobalAlloc and GlobalReAlloc that retry a failure for want of memory
// (last error 8) every 500 ms for up to 5000 ms; 0 on failure.
rtl::os::HGLOBAL SafeGlobalAlloc(uint32_t uFlags, size_t dwBytes);
rtl::os::HGLOBAL SafeGlobalReAlloc(rtl::os::HGLOBAL hMem, size_t dwBytes, uint32_t uFlags);

// A memory stream that is also an ITransportStream (AsTransport). Reads,
// writes, seeks and size changes through the interface are the stream's own
// 32-bit operations; adding and releasing a reference do nothing and return
// -1. Exceptions of the stream (a failed allocation) pass through the
// interface's calls to the caller.
class TToolMemoryStream : public TMemoryStream {
public:
  TToolMemoryStream() : FTransport(*this) {}
  const char* ClassName() const noexcept override { return "TToolMemoryStream"; }
  ITransportStream* AsTransport() noexcept { return &FTransport; }
  // The interface table: ITransportStream and IUnknown; E_NOINTERFACE otherwise.
  int32_t QueryInterface(const TGUID& iid, void** obj) noexcept;

private:
  class Transport final : public ITransportStream {
  public:
    explicit Transport(TToolMemoryStream& owner) : FOwner(owner) {}
    int32_t BASE_STDCALL QueryInterface(const TGUID& iid, void** obj) override;
    int32_t BASE_STDCALL _AddRef() override { return -1; }
    int32_t BASE_STDCALL _Release() override { return -1; }
    int32_t BASE_STDCALL Read(void* Buffer, int32_t Count) override;
    int32_t BASE_STDCALL Write(const void* Buffer, int32_t Count) override;
    int32_t BASE_STDCALL Seek(int32_t Offset, uint16_t Origin) override;
    void BASE_STDCALL SetSize(int32_t NewSize) override;

  private:
    TToolMemoryStream& FOwner;
  };
  Transport FTransport;
};

class TMemStream : public TToolMemoryStream {
public:
  // Empty; a first allocation is movable (kGmemMoveable).
  TMemStream();
  // Adopts the block (SetHandle); then a size of 0 or more becomes the
  // stream's size (0 frees the block), a negative one keeps the block's full
  // size. A block adopted here and emptied is allocated again with flags 0.
  static TMemStream* CreateFromHandle(rtl::os::HGLOBAL handle, int32_t size);
  // Ends the stream without freeing its block and returns the block's handle,
  // unlocked (0 for no stream or no block). The block may be larger than the
  // data; the data's length travels separately.
  static rtl::os::HGLOBAL SoftDestroy(TMemStream* stream);
  ~TMemStream() override;

  const char* ClassName() const noexcept override { return "TMemStream"; }

  rtl::os::HGLOBAL MemHandle() const noexcept { return Fhandle; }
  // Frees the block owned, then adopts `value` as the stream's block with its
  // full size. Adopting the block already owned changes nothing.
  void SetHandle(rtl::os::HGLOBAL value);
  // The message of a failed allocation of `size` bytes, with the memory figures.
  std::string AllocMemErrorText(int64_t size) const;

  uint16_t HeapAllocFlags = rtl::os::kGmemMoveable;

protected:
  void* Realloc(int32_t& newCapacity) override;

private:
  rtl::os::HGLOBAL Fhandle = 0;
  bool FromSetHandle = false;
};

class tHeapMemStream : public TToolMemoryStream {
public:
  tHeapMemStream() = default;
  ~tHeapMemStream() override;
  const char* ClassName() const noexcept override { return "tHeapMemStream"; }

protected:
  // Capacities are 4 short of a multiple of 16 KiB; a heap stream never
  // shrinks except to 0. A negative capacity is an assertion, as for
  // TMemStream, and leaves the stream as it was.
  void* Realloc(int32_t& newCapacity) override;

private:
  std::string HeapErrorText(int32_t oldCapacity, int32_t newCapacity, const std::string& error) const;
  void* FHeap = nullptr;
};

// A string stream whose writes overwrite in place: a write that ends inside
// the string keeps its tail; one that runs past the end makes the string end
// where the write ends.
class tStringStream : public rtl::TStringStream {
public:
  using TStringStream::TStringStream;
  const char* ClassName() const noexcept override { return "tStringStream"; }
  int32_t Write(const void* buffer, int32_t count) override;
};

}  // namespace base
