// Shared by the fuzz targets: the XML unit started once for the whole run, as
// the plug-in starts it, the buffer size an input's first byte chooses for
// the stream readers, and a guard that lets only the named exception type
// leave a call (anything else escapes and libFuzzer reports it).
#pragma once

#include <cstdint>

#include "rtl/Exceptions.h"
#include "xml/xmltree.h"

namespace fuzz {

inline void StartXmlUnit() {
  static const bool started = [] {
    xml::InitModule_xmltree();
    return true;
  }();
  (void)started;
}

// A stream reader's buffer of 1 to 16 bytes, so every item crosses refills.
inline int32_t SmallBufferSize(uint8_t choice) { return 1 + choice % 16; }

template <class... Allowed>
struct Tolerated;
template <>
struct Tolerated<> {
  template <class Fn>
  static void Run(Fn&& fn) { fn(); }
};
template <class First, class... Rest>
struct Tolerated<First, Rest...> {
  template <class Fn>
  static void Run(Fn&& fn) {
    try {
      Tolerated<Rest...>::Run(fn);
    } catch (const First&) {
    }
  }
};

// Runs fn; an exception of one of the Allowed types ends it quietly.
template <class... Allowed, class Fn>
void Tolerate(Fn&& fn) {
  Tolerated<Allowed...>::Run(fn);
}

}  // namespace fuzz
