/*
 * Implements growable memory streams over a global-memory block or the process heap. The base
 * stream asks for room through the virtual Realloc, which rounds the capacity, calls the allocator
 * and returns the memory. Allocation, error code, clock and sleep go through one replaceable
 * function table shared by the streams; locking, unlocking and freeing of global blocks call the
 * system directly. An adopted block stays unlocked until the next Realloc, and FromSetHandle marks
 * that interval.
 */
#include "base/mmstream.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "rtl/rtti/ClassBuilder.h"
#include "rtl/Format.h"
#include "rtl/os/Os.h"

namespace base {

namespace os = rtl::os;

namespace {

constexpr int64_t kBlock = 16384;
constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
constexpr uint32_t kRetryStepMs = 500;
constexpr uint32_t kRetryForMs = 5000;

// For values of 0 or more: Up(1) and Up(16384) give 16384, Up(16385) gives 32768, Down(20000)
// gives 16384.
int64_t Up(int64_t x) { return (x + kBlock - 1) / kBlock * kBlock; }
int64_t Down(int64_t x) { return x / kBlock * kBlock; }

// Capacity arithmetic is done in 64 bits; a result beyond the 32-bit signed
// range is the platform's integer overflow, raised before any allocation.
int32_t Fit32(int64_t value) {
  if (value > kMax32) throw rtl::EIntOverflow("Integer overflow");
  return static_cast<int32_t>(value);
}

void* DefaultHeapRealloc(void* memory, size_t bytes) {
  // realloc with 0 bytes differs between C libraries, so freeing is spelt out. Callers tell this
  // nullptr from a failure by the size they asked for.
  if (bytes == 0) {
    std::free(memory);
    return nullptr;
  }
  return std::realloc(memory, bytes);
}

const TStreamMemoryApi kDefaultApi = {
    &os::GlobalAlloc, &os::GlobalReAlloc, &os::LastOsError, &os::TickCount, &os::SleepMs, &DefaultHeapRealloc,
};

// Replacement functions must fit the direct calls elsewhere: their handles go to os::GlobalLock
// and os::GlobalFree, their heap memory to std::free.
std::atomic<const TStreamMemoryApi*> gApi{&kDefaultApi};

const TStreamMemoryApi& Api() { return *gApi.load(std::memory_order_acquire); }

template <class Try>
os::HGLOBAL Retried(Try attempt) {
  const TStreamMemoryApi& api = Api();
  os::HGLOBAL h = attempt();
  if (h != 0 || api.GetLastError() != os::kErrorNotEnoughMemory) return h;
  const uint32_t start = api.GetTickCount();
  // At least one retry is made; with exact 500 ms sleeps there are ten. The unsigned difference
  // stays right when the tick counter wraps: from 0xFFFFFF00 to 0x00000100 is 512 ms.
  do {
    api.Sleep(kRetryStepMs);
    h = attempt();
    if (h != 0 || api.GetLastError() != os::kErrorNotEnoughMemory) break;
  } while (static_cast<uint32_t>(api.GetTickCount() - start) < kRetryForMs);
  return h;
}

}  // namespace

const TStreamMemoryApi& DefaultStreamMemoryApi() { return kDefaultApi; }

void SetStreamMemoryApi(const TStreamMemoryApi* api) {
  gApi.store(api ? api : &kDefaultApi, std::memory_order_release);
}

os::HGLOBAL SafeGlobalAlloc(uint32_t uFlags, size_t dwBytes) {
  return Retried([&] { return Api().GlobalAlloc(uFlags, dwBytes); });
}

os::HGLOBAL SafeGlobalReAlloc(os::HGLOBAL hMem, size_t dwBytes, uint32_t uFlags) {
  return Retried([&] { return Api().GlobalReAlloc(hMem, dwBytes, uFlags); });
}

// ---- tAutoCreatePersistent -----------------------------------------------------------

const rtl::ClassInfo& tAutoCreatePersistent::StaticClass() {
  static const rtl::ClassInfo info =
      rtl::ClassBuilder<tAutoCreatePersistent, rtl::TPersistent>("tAutoCreatePersistent").Build();
  return info;
}

// ---- TToolMemoryStream ---------------------------------------------------------------

int32_t TToolMemoryStream::QueryInterface(const TGUID& iid, void** obj) noexcept {
  // Both interfaces give the same pointer and no reference is counted, so it is valid only while
  // the stream lives.
  if (iid == IID_ITransportStream || iid == IID_IUnknown) {
    *obj = AsTransport();
    return S_OK;
  }
  *obj = nullptr;
  return E_NOINTERFACE;
}

int32_t TToolMemoryStream::Transport::QueryInterface(const TGUID& iid, void** obj) {
  return FOwner.QueryInterface(iid, obj);
}

int32_t TToolMemoryStream::Transport::Read(void* Buffer, int32_t Count) { return FOwner.Read(Buffer, Count); }

int32_t TToolMemoryStream::Transport::Write(const void* Buffer, int32_t Count) {
  return FOwner.Write(Buffer, Count);
}

int32_t TToolMemoryStream::Transport::Seek(int32_t Offset, uint16_t Origin) {
  return static_cast<int32_t>(FOwner.Seek(int64_t{Offset}, Origin));
}

void TToolMemoryStream::Transport::SetSize(int32_t NewSize) { FOwner.SetSize(int64_t{NewSize}); }

// ---- TMemStream ----------------------------------------------------------------------

TMemStream::TMemStream() = default;

TMemStream::~TMemStream() {
  // Only a stream deleted without Free still owns its block here.
  if (Fhandle != 0) {
    // A block still marked FromSetHandle was not yet locked by this stream, so there is no lock to
    // undo.
    if (!FromSetHandle) os::GlobalUnlock(Fhandle);
    os::GlobalFree(Fhandle);
  }
}

TMemStream* TMemStream::CreateFromHandle(os::HGLOBAL handle, int32_t size) {
  rtl::Owned<TMemStream> stream(new TMemStream);
  stream->HeapAllocFlags = 0;
  stream->SetHandle(handle);
  if (size >= 0) stream->SetSize(int64_t{size});
  return stream.release();
}

os::HGLOBAL TMemStream::SoftDestroy(TMemStream* stream) {
  if (!stream) return 0;
  const os::HGLOBAL handle = stream->Fhandle;
  if (handle != 0 && !stream->FromSetHandle) os::GlobalUnlock(handle);
  // The handle is forgotten before Free, since Realloc(0) and the destructor would otherwise free
  // the block being handed over.
  stream->Fhandle = 0;
  stream->FromSetHandle = false;
  rtl::Free(stream);
  return handle;
}

void TMemStream::SetHandle(os::HGLOBAL value) {
  // Adopting the block already owned would free it first and then adopt
  // freed memory: keep it as it is.
  if (value != 0 && value == Fhandle) return;
  // The order matters: Clear must run while Fhandle is still the old block, and the flag must be
  // set before SetSize, whose Realloc then locks the adopted block instead of allocating.
  Clear();
  Fhandle = value;
  FromSetHandle = true;
  SetSize(static_cast<int64_t>(os::GlobalSize(value)));
}

std::string TMemStream::AllocMemErrorText(int64_t size) const {
  // The error code first: reading the memory figures may change it.
  const uint32_t error = Api().GetLastError();
  const os::MemoryStatus ms = os::GlobalMemoryStatus();
  const auto avail = static_cast<int64_t>(ms.AvailVirtual);
  const auto occupied = static_cast<int64_t>(ms.TotalVirtual - ms.AvailVirtual);
  // Realloc has not returned yet, so this is still the old capacity: above 0 means a failed
  // resize.
  const int32_t capacity = Capacity();
  if (capacity > 0) {
    return rtl::Format("Stream Memory realloc (from %d to %d) Error=%d, AvailVirtual=%d, VirtualOccupied=%d",
                       {capacity, size, error, avail, occupied});
  }
  return rtl::Format("Stream Memory alloc (%d) Error=%d, AvailVirtual=%d, VirtualOccupied=%d",
                     {size, error, avail, occupied});
}

void* TMemStream::Realloc(int32_t& newCapacity) {
  if (FromSetHandle) {
    // The adopted block becomes the stream's memory at its full size.
    FromSetHandle = false;
    return Fhandle != 0 ? os::GlobalLock(Fhandle) : nullptr;
  }
  RTL_ASSERT(newCapacity >= 0, "Assertion failure");
  if (newCapacity == 0) {
    if (Fhandle != 0) {
      os::GlobalUnlock(Fhandle);
      os::GlobalFree(Fhandle);
      Fhandle = 0;
    }
    return nullptr;
  }
  const int64_t r = newCapacity;
  const int64_t c = Capacity();
  // n is the request rounded up, g one and a half times the request rounded down. Fit32 checks
  // both, so a request above 1431655765 throws although n alone may fit.
  const int64_t n = Fit32(Up(r));
  const int64_t g = Down(Fit32(r + r / 2));
  // Keeps a block of exactly n bytes, or a larger one not above g: with c = 81920 a request of
  // 60000 has n = 65536 and g = 81920, so nothing moves. With c = 65536 a request of 20000 has n =
  // 32768 and g = 16384, and the block shrinks to 32768.
  if (!(n > c || (c > g && n < c))) {
    newCapacity = static_cast<int32_t>(c);
    return Memory();
  }
  int64_t target = n;
  if (Fhandle == 0) {
    Fhandle = SafeGlobalAlloc(HeapAllocFlags, static_cast<size_t>(n));
    if (Fhandle == 0) throw EReallocException(AllocMemErrorText(n));
  } else {
    // Growth takes the spare room of g: from c = 65536 a request of 70000 has n = 81920 and g =
    // 98304, so 98304 is allocated.
    if (n > c && n < g) target = g;
    os::GlobalUnlock(Fhandle);
    const os::HGLOBAL h = SafeGlobalReAlloc(Fhandle, static_cast<size_t>(target), os::kGmemMoveable);
    if (h == 0) {
      // The text is built before the relock, which could replace the error code it reports.
      // SetPointer is needed because the relocked block may have another address.
      const std::string text = AllocMemErrorText(target);
      // The old block stays owned, locked once and unchanged.
      SetPointer(os::GlobalLock(Fhandle), static_cast<int32_t>(GetSize()));
      throw EReallocException(text);
    }
    Fhandle = h;
  }
  auto* memory = static_cast<char*>(os::GlobalLock(Fhandle));
  // New bytes read as zeros, so that a block handed to another module never
  // carries stale memory.
  if (memory && target > c) std::memset(memory + c, 0, static_cast<size_t>(target - c));
  newCapacity = static_cast<int32_t>(target);
  return memory;
}

// ---- tHeapMemStream ------------------------------------------------------------------

tHeapMemStream::~tHeapMemStream() { std::free(FHeap); }

std::string tHeapMemStream::HeapErrorText(int32_t oldCapacity, int32_t newCapacity, const std::string& error) const {
  const os::MemoryStatus ms = os::GlobalMemoryStatus();
  const os::HeapStatus hs = os::GetHeapStatus();
  const auto avail = static_cast<int64_t>(ms.AvailVirtual);
  const auto occupied = static_cast<int64_t>(ms.TotalVirtual - ms.AvailVirtual);
  const auto allocated = static_cast<int64_t>(hs.TotalAllocated);
  const auto addrSpace = static_cast<int64_t>(hs.TotalAddrSpace);
  std::string text = ClassName();
  if (oldCapacity > 0) {
    text += rtl::Format(
        " memory realloc (from %d to %d) Error=\"%s\", AvailVirtual=%d, VirtualOccupied=%d, Heap Allocated=%d, "
        "Heap AddrSpace=%d",
        {oldCapacity, newCapacity, error, avail, occupied, allocated, addrSpace});
  } else {
    text += rtl::Format(
        " memory alloc (%d) Error=\"%s\", AvailVirtual=%d, VirtualOccupied=%d, Heap Allocated=%d, Heap AddrSpace=%d",
        {newCapacity, error, avail, occupied, allocated, addrSpace});
  }
  return text;
}

void* tHeapMemStream::Realloc(int32_t& newCapacity) {
  // As for the global-memory stream: a negative capacity is a caller's fault,
  // refused before anything changes.
  RTL_ASSERT(newCapacity >= 0, "Assertion failure");
  const int32_t c = Capacity();
  int32_t target;
  if (newCapacity > c) {
    // The 4 is added before rounding and taken off after, so 16380 stays 16380 and 16381 becomes
    // 32764. A stream that already holds memory grows by about half: with c = 131068 a request of
    // 131069 needs 147452 but gets 180220.
    int64_t t = Up(int64_t{newCapacity} + 4) - 4;
    if (c > 0) t = std::max<int64_t>(t, Down(int64_t{c} + c / 2 + 4) - 4);
    target = Fit32(t);
  } else if (newCapacity > 0) {
    target = c;  // never shrinks
  } else {
    target = 0;
  }
  if (target != c) {
    // FHeap is replaced only after success: a failed reallocation leaves the old block valid, so
    // the stream still owns its data when the exception leaves.
    void* memory = Api().HeapRealloc(FHeap, static_cast<size_t>(target));
    if (!memory && target != 0) throw EReallocException(HeapErrorText(c, target, "Out of memory"));
    if (memory && target > c) std::memset(static_cast<char*>(memory) + c, 0, static_cast<size_t>(target - c));
    FHeap = memory;
  }
  newCapacity = target;
  return FHeap;
}

// ---- tStringStream -------------------------------------------------------------------

int32_t tStringStream::Write(const void* buffer, int32_t count) {
  // The platform's write already overwrites in place and ends the string at
  // the write's end only where it runs past the end; an empty write is 0.
  if (count <= 0) return 0;
  return TStringStream::Write(buffer, count);
}

}  // namespace base
