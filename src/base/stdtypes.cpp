#include "base/stdtypes.h"

#include <algorithm>
#include <cstring>

namespace base {

const uint8_t* tInterfacedException::ClassNamePtr() const {
  // Filled on first use: the dynamic class is not known in the constructor.
  const char* name = ClassName();
  const size_t n = std::min<size_t>(std::strlen(name), 255);
  FClassName[0] = static_cast<uint8_t>(n);
  std::memcpy(FClassName.data() + 1, name, n);
  return FClassName.data();
}

}  // namespace base
