// The object serialisation as error parameters and the RPC glue use it: an
// object in the one-stream form (selection mask "*"), written to and read
// from a transport stream. The procedures are the serialiser's
// (WritePersistent and ReadPersistent); a test may put others in their place.
#pragma once

#include "base/stdtypes_transport.h"
#include "rtl/Streams.h"
#include "rtl/rtti/Persistent.h"

namespace base {

// Obj nil: a new object of the class the stream names. Raises on failure.
using tReadPersistentProc = rtl::TPersistent* (*)(rtl::TPersistent* Obj, ITransportStream* Structure,
                                                  ITransportStream* Data);
// Structure nil: the one-stream form into Data. Raises on failure.
using tWritePersistentProc = void (*)(rtl::TPersistent* Obj, ITransportStream* Structure, ITransportStream* Data,
                                      const char* Mask);

// nullptr for either restores the serialiser's own (or none).
void SetPersistentProcs(tReadPersistentProc Reader, tWritePersistentProc Writer);
tReadPersistentProc CurrentReadPersistent();
tWritePersistentProc CurrentWritePersistent();

// The current procedures, in the one-stream form with the mask "*".
void WriteObjectOneStream(rtl::TPersistent* Obj, ITransportStream& Stream);
rtl::TPersistent* ReadObjectOneStream(ITransportStream& Stream);

}  // namespace base

namespace base {

// A platform stream seen through the transport interface (no reference
// counting; the stream must outlive it). Stream errors pass through.
class TStreamTransport final : public ITransportStream {
public:
  explicit TStreamTransport(rtl::TStream& stream) : FStream(stream) {}
  int32_t BASE_STDCALL QueryInterface(const TGUID& iid, void** obj) override;
  int32_t BASE_STDCALL _AddRef() override { return -1; }
  int32_t BASE_STDCALL _Release() override { return -1; }
  int32_t BASE_STDCALL Read(void* Buffer, int32_t Count) override { return FStream.Read(Buffer, Count); }
  int32_t BASE_STDCALL Write(const void* Buffer, int32_t Count) override { return FStream.Write(Buffer, Count); }
  int32_t BASE_STDCALL Seek(int32_t Offset, uint16_t Origin) override {
    return static_cast<int32_t>(FStream.Seek(Offset, Origin));
  }
  void BASE_STDCALL SetSize(int32_t NewSize) override { FStream.SetSize(NewSize); }

private:
  rtl::TStream& FStream;
};

}  // namespace base
