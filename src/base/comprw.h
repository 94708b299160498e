// comprw: the object serialiser. An object, with everything reachable through
// its published properties, travels as a structure stream (class and property
// names) and a data stream (one tagged value per name), either as two streams
// or framed into one (an Int32 structure length, the structure, the data; a
// nil object is the Int32 0 alone). WritePersistent writes, ReadPersistent
// reads (creating the root from the class registry or reading into a given
// object, merging keyed collections); the mask says which properties are
// written ("*" all of them, the empty text none).
#pragma once

#include <string>

#include "base/comprw_format.h"
#include "base/comprw_mask.h"
#include "base/comprw_writer.h"
#include "base/stdtypes_transport.h"
#include "rtl/rtti/Persistent.h"

namespace rtl {
class TStream;
}

namespace base {

// Writes c. A nil AStructureStream selects the one-stream form into s;
// otherwise AStructureStream receives the structure and s the data. A nil c
// writes the Int32 0 (one-stream form) or nothing (two-stream form). The
// structure stream must stand at its end.
void WritePersistent(rtl::TPersistent* c, rtl::TStream* AStructureStream, rtl::TStream& s, const std::string& AMask);
// The one-stream frame of c under the mask "*".
void WritePersistent(rtl::TPersistent* c, std::string& res);
// The form handed to the RPC kernel: a nil structure interface selects the
// one-stream form; the data interface is never nil.
void WritePersistent(rtl::TPersistent* c, ITransportStream* AStructureStream, ITransportStream* s, const char* Mask);

// Reads an object. AObjectToUpdate nil: the root is made from the class
// registry by its streamed name; otherwise the values are read into it. A nil
// AStructureStream selects the one-stream form (s holds the whole frame).
// Returns the object read, or nil for a nil frame. On return s stands just
// behind the last byte the object used.
rtl::TPersistent* ReadPersistent(rtl::TPersistent* AObjectToUpdate, rtl::TStream* AStructureStream, rtl::TStream& s);
// The one-stream frame held in Data.
rtl::TPersistent* ReadPersistent(rtl::TPersistent* AObjectToUpdate, const std::string& Data);
// The form handed to the RPC kernel; s must be given.
rtl::TPersistent* ReadPersistent(rtl::TPersistent* AObjectToUpdate, ITransportStream* AStructureStream,
                                 ITransportStream* s);

}  // namespace base
