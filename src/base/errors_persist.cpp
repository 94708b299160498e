// The procedures that serialise error parameters and RPC objects.
#include "base/errors_persist.h"

#include <atomic>

#include "base/comprw.h"
#include "rtl/Exceptions.h"

namespace base {

namespace {

// The serialiser's transport-stream forms.
rtl::TPersistent* SerialiserReader(rtl::TPersistent* Obj, ITransportStream* Structure, ITransportStream* Data) {
  if (!Data) throw rtl::EReadError("Objects cannot be read without a data stream");
  return ReadPersistent(Obj, Structure, Data);
}

void SerialiserWriter(rtl::TPersistent* Obj, ITransportStream* Structure, ITransportStream* Data, const char* Mask) {
  if (!Data) throw rtl::EWriteError("Objects cannot be written without a data stream");
  WritePersistent(Obj, Structure, Data, Mask ? Mask : "*");
}

// Constant initialisation puts the serialiser's procedures in place before any dynamic initialiser
// runs, so early callers never load a null pointer.
constinit std::atomic<tReadPersistentProc> gReader{&SerialiserReader};
constinit std::atomic<tWritePersistentProc> gWriter{&SerialiserWriter};

}  // namespace

// The two stores are separately atomic, not atomic as a pair: a thread working during the swap can
// see the new reader with the old writer.
void SetPersistentProcs(tReadPersistentProc Reader, tWritePersistentProc Writer) {
  gReader.store(Reader ? Reader : &SerialiserReader);
  gWriter.store(Writer ? Writer : &SerialiserWriter);
}

tReadPersistentProc CurrentReadPersistent() { return gReader.load(); }
tWritePersistentProc CurrentWritePersistent() { return gWriter.load(); }

void WriteObjectOneStream(rtl::TPersistent* Obj, ITransportStream& Stream) {
  gWriter.load()(Obj, nullptr, &Stream, "*");
}

// With no object passed in, the reader creates one, and the caller takes ownership of the result.
rtl::TPersistent* ReadObjectOneStream(ITransportStream& Stream) { return gReader.load()(nullptr, nullptr, &Stream); }

// Hands out this same object without counting a reference, so the pointer is valid only as long as
// the adapter lives. An unknown interface clears the caller's pointer.
int32_t TStreamTransport::QueryInterface(const TGUID& iid, void** obj) {
  if (!obj) return E_NOINTERFACE;
  if (iid == IID_IUnknown || iid == IID_ITransportStream) {
    *obj = static_cast<ITransportStream*>(this);
    return S_OK;
  }
  *obj = nullptr;
  return E_NOINTERFACE;
}

}  // namespace base
