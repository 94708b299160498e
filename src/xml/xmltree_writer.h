// The text writer's state for one Get_XML call: the owner document whose
// layout, code page, indentation level and element-body hook apply, and the
// depth reached, so that no tree can make the writer recurse without bound.
#pragma once

#include <string>

#include "xml/xmltree_document.h"

namespace xml {

class TXmlWriter {
public:
  explicit TXmlWriter(const TXmlNode& aTop);

  void Write(const TXmlNode& aNode, std::string& aOut);
  void WriteList(const TXmlNodeList& aList, std::string& aOut);
  void WriteElement(const TXmlElement& anElement, std::string& aOut);
  void WriteAttrs(const TXmlNode& aNode, std::string& aOut);
  std::string IndentStr() const;

  TXmlDocument* Doc;
  bool Compact;
  int CodePage;
  int32_t Depth = 0;
};

// The CDATA text of a value; a "]]>" inside is split across two sections.
std::string GenCDATAXML(const std::string& aValue);
bool HasCRLF(std::string_view s) noexcept;
bool EndWithCRLF(std::string_view s) noexcept;

}  // namespace xml
