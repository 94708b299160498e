// The procedures that serialise error parameters and RPC objects.
#include "base/errors_persist.h"

#include <atomic>

#include "rtl/Exceptions.h"

namespace base {

namespace {

rtl::TPersistent* NoReader(rtl::TPersistent*, ITransportStream*, ITransportStream*) {
  throw rtl::EReadError("Objects cannot be read: no object serialiser is registered");
}

void NoWriter(rtl::TPersistent*, ITransportStream*, ITransportStream*, const char*) {
  throw rtl::EWriteError("Objects cannot be written: no object serialiser is registered");
}

constinit std::atomic<tReadPersistentProc> gReader{&NoReader};
constinit std::atomic<tWritePersistentProc> gWriter{&NoWriter};

}  // namespace

void SetPersistentProcs(tReadPersistentProc Reader, tWritePersistentProc Writer) {
  gReader.store(Reader ? Reader : &NoReader);
  gWriter.store(Writer ? Writer : &NoWriter);
}

tReadPersistentProc CurrentReadPersistent() { return gReader.load(); }
tWritePersistentProc CurrentWritePersistent() { return gWriter.load(); }

void WriteObjectOneStream(rtl::TPersistent* Obj, ITransportStream& Stream) {
  gWriter.load()(Obj, nullptr, &Stream, "*");
}

rtl::TPersistent* ReadObjectOneStream(ITransportStream& Stream) { return gReader.load()(nullptr, nullptr, &Stream); }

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
