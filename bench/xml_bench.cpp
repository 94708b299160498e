// Parsing and writing order-like documents of about 1 MB and 10 MB with the
// XML library, and parsing (and writing) the same bytes with pugixml and
// libxml2 in the same run. Throughput is reported as bytes per second.
#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <pugixml.hpp>
#include <string>

#include "rtl/CodePages.h"
#include "xml/xmltree.h"

namespace {

// An order with many items, modifiers, notes with entities and CDATA, and
// Cyrillic names in windows-1251, repeated until the text has the size asked.
std::string OrderDocument(size_t targetBytes) {
  const std::string dish = rtl::Utf8ToAnsi("Борщ «Украинский» со сметаной");
  std::string s = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n<Order id=\"100234\" card=\"7701234567\" "
                  "table=\"12\" guests=\"4\" created=\"2024-03-05T14:07:09\">\r\n";
  for (int i = 0; s.size() < targetBytes; ++i) {
    s += "  <Item id=\"" + std::to_string(i) + "\" code=\"D" + std::to_string(1000 + i % 97) +
         "\" name=\"" + dish + "\" qty=\"" + std::to_string(1 + i % 3) + "\" price=\"" +
         std::to_string(120 + i % 50) + ".50\">\r\n";
    s += "    <Modifiers><Mod id=\"1\" name=\"No onion\"/><Mod id=\"2\" name=\"Extra &amp; hot\"/></Modifiers>\r\n";
    s += "    <Note>Serve &lt;after&gt; soup, \"quickly\"</Note>\r\n";
    if (i % 10 == 0) s += "    <Raw><![CDATA[<b>kitchen</b> & bar]]></Raw><!-- checked -->\r\n";
    s += "  </Item>\r\n";
  }
  s += "</Order>\r\n";
  return s;
}

const std::string& Doc(int64_t megabytes) {
  static const std::string one = OrderDocument(1u << 20);
  static const std::string ten = OrderDocument(10u << 20);
  return megabytes == 1 ? one : ten;
}

void XmltreeParse(benchmark::State& state) {
  const std::string& text = Doc(state.range(0));
  for (auto _ : state) {
    xml::IXmlDocument doc = xml::LoadXmlDocumentFromXML(text);
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void XmltreeWrite(benchmark::State& state) {
  xml::IXmlDocument doc = xml::LoadXmlDocumentFromXML(Doc(state.range(0)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = doc->Get_XML();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void PugixmlParse(benchmark::State& state) {
  const std::string& text = Doc(state.range(0));
  for (auto _ : state) {
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_latin1);
    if (!r) state.SkipWithError("pugixml refused the document");
    benchmark::DoNotOptimize(doc.first_child());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

struct StringWriter : pugi::xml_writer {
  std::string out;
  void write(const void* data, size_t size) override { out.append(static_cast<const char*>(data), size); }
};

void PugixmlWrite(benchmark::State& state) {
  const std::string& text = Doc(state.range(0));
  pugi::xml_document doc;
  doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_latin1);
  size_t bytes = 0;
  for (auto _ : state) {
    StringWriter w;
    doc.save(w, "\t", pugi::format_default, pugi::encoding_latin1);
    bytes = w.out.size();
    benchmark::DoNotOptimize(w.out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

void Libxml2Parse(benchmark::State& state) {
  const std::string& text = Doc(state.range(0));
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "order.xml", nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    if (!doc) state.SkipWithError("libxml2 refused the document");
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void Libxml2Write(benchmark::State& state) {
  const std::string& text = Doc(state.range(0));
  xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "order.xml", nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
  size_t bytes = 0;
  for (auto _ : state) {
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpFormatMemoryEnc(doc, &out, &size, "windows-1251", 1);
    bytes = size_t(size);
    xmlFree(out);
  }
  xmlFreeDoc(doc);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}

}  // namespace

BENCHMARK(XmltreeParse)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlParse)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Libxml2Parse)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(XmltreeWrite)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(PugixmlWrite)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(Libxml2Write)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  xml::InitModule_xmltree();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  xml::DoneModule_xmltree();
  return 0;
}
