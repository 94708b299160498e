// Shared by the fuzz targets: the XML unit started once for the whole run, as
// the plug-in starts it, and a guard that lets only the named exception type
// leave a call (anything else escapes and libFuzzer reports it).
#pragma once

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
