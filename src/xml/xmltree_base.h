// The XML library's exception and the base of its counted objects.
#pragma once

#include <cstdint>

#include "rtl/Exceptions.h"
#include "rtl/Ref.h"

namespace xml {

// Every parse, format and conversion error of the library: a fixed text, no position.
class XmlTreeException : public rtl::Exception {
public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "XmlTreeException"; }
};

// Base of name tables, node lists and nodes: one intrusive reference count.
class TXmlBase : public rtl::TRefCounted {
public:
  TXmlBase* GetObject() noexcept { return this; }
};

// No tree the library builds, reads or walks is deeper than this many levels
// of elements, so no recursion over a tree from outside can exhaust the stack.
inline constexpr int32_t MaxXmlNestingDepth = 1000;
inline constexpr const char* sXmlTooDeep = "XML nesting is deeper than 1000 levels";

}  // namespace xml
