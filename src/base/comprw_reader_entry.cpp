// The ways into the reader: two streams or one framed stream, a string
// holding one frame, and the transport-stream form the RPC kernel is handed.
#include "base/comprw.h"
#include "base/comprw_reader.h"
#include "base/mmstream.h"
#include "base/streamut.h"
#include "rtl/Exceptions.h"

namespace base {

rtl::TPersistent* ReadPersistent(rtl::TPersistent* AObjectToUpdate, rtl::TStream* AStructureStream, rtl::TStream& s) {
  std::string frameStructure;
  if (!AStructureStream) {
    // The frame: an Int32 structure length, the structure, then the data.
    const int32_t n = ReadOneStreamFrameSize(s);
    if (n < 1) return nullptr;
    frameStructure.resize(static_cast<size_t>(n));
    s.ReadBuffer(frameStructure.data(), n);
  }
  TNetReader reader(s);
  if (AStructureStream) {
    reader.SetStructureStream(AStructureStream);
  } else {
    reader.SetStructureBytes(std::move(frameStructure));
  }
  rtl::TPersistent* result = reader.ReadRoot(AObjectToUpdate);
  reader.Finish();
  return result;
}

rtl::TPersistent* ReadPersistent(rtl::TPersistent* AObjectToUpdate, const std::string& Data) {
  rtl::Owned<tStringStream> stream(new tStringStream(Data));
  return ReadPersistent(AObjectToUpdate, nullptr, *stream);
}

rtl::TPersistent* ReadPersistent(rtl::TPersistent* AObjectToUpdate, ITransportStream* AStructureStream,
                                 ITransportStream* s) {
  if (!s) throw rtl::EReadError(rtl::SReadError);
  rtl::Owned<TTransportStream> structure(AStructureStream ? new TTransportStream(AStructureStream) : nullptr);
  rtl::Owned<TTransportStream> data(new TTransportStream(s));
  return ReadPersistent(AObjectToUpdate, structure.get(), *data);
}

}  // namespace base
