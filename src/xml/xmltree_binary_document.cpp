// The document's binary XML paths: loading from a string or a reader (the
// stream path of Load), and saving to a string, a stream or a file.
#include "rtl/Streams.h"
#include "xml/xmltree_binary.h"
#include "xml/xmltree_document.h"

namespace xml {

namespace {
constexpr int32_t kBinaryTableBuckets = 4096;
}  // namespace

void TXmlDocument::LoadBinaryContent(TBinXmlReader& aReader) {
  // The IDs of the data are those of its own table, so the document takes a
  // fresh table and the data's names replace its content.
  FNames = IXmlNameTable(new TXmlNameTable(kBinaryTableBuckets));
  LoadBinXml(*FNames, aReader);
  LoadBinXml(*this, aReader);
}

void TXmlDocument::LoadBinaryXML(const std::string& aXML) {
  ClearContent();
  TStrXmlReader reader(aXML);
  LoadBinaryContent(reader);
}

std::string TXmlDocument::Get_BinaryXML() {
  TStrXmlWriter writer(0, BinXmlBufferSize);
  SaveBinXml(Names(), writer);
  SaveBinXml(*this, writer);
  writer.FlushBuf();
  return writer.Data();
}

void TXmlDocument::SaveBinary(rtl::TStream& aStream, uint32_t anOptions) {
  TStmXmlWriter writer(aStream, anOptions, BinXmlBufferSize);
  SaveBinXml(Names(), writer);
  SaveBinXml(*this, writer);
  writer.Flush();
}

void TXmlDocument::SaveBinary(const std::string& aFileName, uint32_t anOptions) {
  rtl::TFileStream file(aFileName, rtl::fmCreate | rtl::fmShareExclusive);
  SaveBinary(file, anOptions);
}

}  // namespace xml
