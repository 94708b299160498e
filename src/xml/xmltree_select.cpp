// Selection of child elements by name, by name path and by attribute value.
#include "rtl/VarConv.h"
#include "xml/xmltree_nodes.h"

namespace xml {

IXmlNodeList TXmlNode::SelectNodes(const std::string& anExpression) {
  if (!IsName(anExpression)) throw XmlTreeException("Select node by expression is not implemented in XmlTree");
  IXmlNodeList result(new TXmlNodeList(nullptr));
  FKids.Mark();  // the node now has a child list, even an empty one
  const int32_t id = FNames->GetID(anExpression, true);
  for (TXmlNode* c : FKids)
    if (c->Get_NodeType() == NODE_ELEMENT && c->Get_NodeNameID() == id) result->Insert(c, -1);
  return result;
}

IXmlNode TXmlNode::SelectSingleNode(const std::string& anExpression) {
  if (IsName(anExpression)) {
    FKids.Mark();  // the node now has a child list, even an empty one
    const int32_t id = FNames->GetID(anExpression, true);
    for (TXmlNode* c : FKids)
      if (c->Get_NodeType() == NODE_ELEMENT && c->Get_NodeNameID() == id) return IXmlNode(c);
    return nullptr;
  }
  // A path: each segment is a name (one step down), empty (stay) or anything
  // else (no match). No backtracking to a later sibling.
  IXmlNode current(this);
  std::string rest = anExpression;
  while (!rest.empty()) {
    std::string segment;
    const size_t slash = rest.find('/');
    if (slash != std::string::npos) {
      segment = rest.substr(0, slash);
      rest.erase(0, slash + 1);
    } else {
      segment = std::move(rest);
      rest.clear();
      if (!IsName(segment)) return nullptr;
    }
    if (segment.empty()) continue;
    if (!IsName(segment)) return nullptr;
    current = current->SelectSingleNode(segment);
    if (!current) return nullptr;
  }
  return current;
}

IXmlElement TXmlNode::FindElement(const std::string& anElementName, const std::string& anAttrName,
                                  const Variant& anAttrValue) {
  if (!HasChildList()) return nullptr;
  const int32_t elementID = FNames->GetID(anElementName, true);
  const int32_t attrID = FNames->GetID(anAttrName, true);
  for (TXmlNode* c : FKids) {
    if (c->Get_NodeType() != NODE_ELEMENT || c->Get_NodeNameID() != elementID) continue;
    const TXmlAttrData* a = c->FindAttrData(attrID);
    if (!a) continue;
    try {
      if (rtl::VariantSameValue(a->Value, anAttrValue)) return c->AsElement();
    } catch (const rtl::Exception&) {
      // Values that cannot be compared do not match.
    }
  }
  return nullptr;
}

}  // namespace xml
