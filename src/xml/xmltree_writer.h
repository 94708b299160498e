// The text writer's state for one Get_XML call: the owner document whose
// layout, code page, indentation level and element-body hook apply, and the
// depth reached, so that no tree can make the writer recurse without bound.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "xml/xmltree_document.h"

namespace xml {

class TXmlWriter {
public:
  explicit TXmlWriter(const TXmlNode& aTop);

  void Write(const TXmlNode& aNode, std::string& aOut);
  void WriteList(const TXmlNodeList& aList, std::string& aOut);
  void WriteKids(const TXmlNode& aNode, std::string& aOut);
  void WriteElement(const TXmlElement& anElement, std::string& aOut);
  void WriteAttrs(const TXmlNode& aNode, std::string& aOut);
  std::string IndentStr() const;
  // The text of a name of the node's table, read from the table once per
  // write; the reference stays valid for the whole write.
  const std::string& Name(const TXmlNode& aNode, int32_t anID);
  void AppendIndent(std::string& aOut, int32_t aLevel);

  TXmlDocument* Doc;
  bool Compact;
  int CodePage;
  int32_t Depth = 0;

private:
  const TXmlNameTable* FNamesOf = nullptr;  // the table FNameByID indexes
  std::vector<const std::string*> FNameByID;
  std::deque<std::string> FNameText;
  std::string FIndent;  // DefaultIndentText repeated, as deep as written
};

// The CDATA text of a value; a "]]>" inside is split across two sections.
std::string GenCDATAXML(const std::string& aValue);
bool HasCRLF(std::string_view s) noexcept;
bool EndWithCRLF(std::string_view s) noexcept;

}  // namespace xml
