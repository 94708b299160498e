// The XML library's exception and the base of its counted objects.
#pragma once

#include <cstdint>

#include "rtl/Exceptions.h"
#include "rtl/Ref.h"
#include "xml/xmltree_arena.h"

namespace xml {

// Every parse, format and conversion error of the library: a fixed text, no position.
class XmlTreeException : public rtl::Exception {
public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "XmlTreeException"; }
};

// Base of name tables, node lists and nodes: one intrusive reference count.
// Made with plain new they live on the heap; the parser makes its nodes with
// new (anArena) instead. Either way the last release frees them right.
class TXmlBase : public rtl::TRefCounted {
public:
  TXmlBase* GetObject() noexcept { return this; }

  static void* operator new(size_t n) { return TXmlAllocation::New(n); }
  static void* operator new(size_t n, TXmlArena& anArena) { return TXmlAllocation::New(n, anArena); }
  static void operator delete(void* p) noexcept { TXmlAllocation::Delete(p); }
  static void operator delete(void* p, TXmlArena&) noexcept { TXmlAllocation::Unmake(p); }
};

// No tree the library builds, reads or walks is deeper than this many levels
// of elements, so no recursion over a tree from outside can exhaust the stack.
inline constexpr int32_t MaxXmlNestingDepth = 1000;
inline constexpr const char* sXmlTooDeep = "XML nesting is deeper than 1000 levels";

}  // namespace xml
