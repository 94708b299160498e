// Helpers of the XML suites: the message of an expected XmlTreeException,
// and a dump of a tree (kind, name, attributes with their kinds, values) that
// tells two trees apart wherever a reader would.
#pragma once

#include <functional>
#include <string>

#include "rtl/VarConv.h"
#include "xml/xmltree.h"

namespace xmltest {

inline std::string XmlErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const xml::XmlTreeException& e) {
    return e.what();
  }
  return "(no XmlTreeException)";
}

inline void DumpInto(xml::TXmlNode& n, std::string& out, int depth) {
  out.append(static_cast<size_t>(depth) * 2, ' ');
  out += std::to_string(n.Get_NodeType()) + " " + n.Get_NodeName();
  for (int32_t i = 0; i < n.Get_AttrCount(); ++i) {
    const rtl::Variant v = n.GetVarAttr(n.Get_AttrNameID(i));
    out += " " + n.Get_AttrName(i) + "=" + std::to_string(v.VType()) + ":" + rtl::VarToStr(v);
  }
  if (n.Get_NodeType() != xml::NODE_ELEMENT && n.Get_NodeType() != xml::NODE_DOCUMENT)
    out += " [" + n.Get_Text() + "]";
  out += "\n";
  if (n.HasChildNodes()) {
    xml::IXmlNodeList list = n.Get_ChildNodes();
    for (int32_t i = 0; i < list->Get_Count(); ++i) DumpInto(*list->Get_Item(i), out, depth + 1);
  }
}

inline std::string Dump(xml::TXmlNode& n) {
  std::string out;
  DumpInto(n, out, 0);
  return out;
}

}  // namespace xmltest
