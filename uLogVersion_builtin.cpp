// The version information of a build without a version resource: the values
// the Windows build carries in its resource.
#include "interfaces/brskhttp/uLogVersion.h"

namespace brsk {

std::optional<TVersionInfo> ReadSelfVersionInfo() {
  return TVersionInfo{"Brisko HTTP driver", {7, 0, 0, 23}, {1, 0, 0, 0}};
}

}  // namespace brsk
