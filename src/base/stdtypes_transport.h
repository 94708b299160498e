// ITransportStream: the stream interface that crosses module boundaries (to
// the RPC kernel, to the error library, and between the serialiser and its
// callers). It is a COM-shaped method table: the three base operations
// (query, add reference, release), then Read, Write, Seek and SetSize with
// 32-bit counts and positions. It has no data and no virtual destructor, so
// its layout is the bare table; whoever implements it decides its lifetime.
#pragma once

#include <cstdint>

#if defined(_WIN32) && defined(__i386__)
#define BASE_STDCALL __attribute__((stdcall))
#else
#define BASE_STDCALL
#endif

namespace base {

struct TGUID {
  uint32_t D1;
  uint16_t D2;
  uint16_t D3;
  uint8_t D4[8];
  friend bool operator==(const TGUID&, const TGUID&) = default;
};

inline constexpr TGUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr TGUID IID_ITransportStream = {
    0x0BB9C771, 0xAC48, 0x4546, {0xB4, 0x97, 0x4A, 0x97, 0x5A, 0x57, 0x7A, 0x24}};

inline constexpr int32_t S_OK = 0;
inline constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

class ITransportStream {
public:
  virtual int32_t BASE_STDCALL QueryInterface(const TGUID& iid, void** obj) = 0;
  virtual int32_t BASE_STDCALL _AddRef() = 0;
  virtual int32_t BASE_STDCALL _Release() = 0;
  // Bytes read into Buffer.
  virtual int32_t BASE_STDCALL Read(void* Buffer, int32_t Count) = 0;
  // Bytes written from Buffer.
  virtual int32_t BASE_STDCALL Write(const void* Buffer, int32_t Count) = 0;
  // Origin 0 from the start, 1 from the current position, 2 from the end;
  // returns the new position.
  virtual int32_t BASE_STDCALL Seek(int32_t Offset, uint16_t Origin) = 0;
  virtual void BASE_STDCALL SetSize(int32_t NewSize) = 0;

protected:
  ~ITransportStream() = default;
};

}  // namespace base
