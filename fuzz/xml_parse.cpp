// The XML text parser through the document: arbitrary bytes are loaded, the
// result written out and parsed again. Only XmlTreeException may leave a load;
// whatever the writer produced from a parsed tree must load again. (The text
// need not be the same: the writer's indentation becomes part of mixed content.)
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzModule.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartXmlUnit();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  xml::IXmlDocument doc(new xml::TXmlDocument());
  try {
    doc->LoadXML(text);
  } catch (const xml::XmlTreeException&) {
    // The nodes read before the error stay; writing them must still be safe.
    (void)doc->Get_XML();
    return 0;
  }
  const std::string written = doc->Get_XML();
  xml::IXmlDocument again(new xml::TXmlDocument());
  again->LoadXML(written);  // anything thrown here is a fault of the writer
  (void)again->Get_XML();
  return 0;
}
