// Shared by the serialiser's fuzz targets: one read of a persistent object
// into a given target (or made from its class name when there is none, then
// freed), with the check that the reader never leaves the data stream's
// position past its end.
#pragma once

#include "base/comprw.h"
#include "rtl/Streams.h"
#include "rtl/rtti/Persistent.h"

namespace fuzz {

inline void ReadPersistentChecked(rtl::TPersistent* target, rtl::TStream* structure, rtl::TStream& data) {
  rtl::Owned<rtl::TPersistent> made;
  rtl::TPersistent* got = base::ReadPersistent(target, structure, data);
  if (!target) made.reset(got);
  if (data.Position() > data.Size()) __builtin_trap();
}

}  // namespace fuzz
