// Parsing and writing order-like documents of about 1 MB and 10 MB with the
// XML library, and the same bytes with pugixml, tinyxml2 and libxml2 in the
// same run. Parsing is measured with the tree freed inside the loop, and as
// parse and teardown apart. Five shapes that punish a cost growing faster
// than the input (one element with a million attributes, a 10 MB comment, a
// 10 MB CDATA section, a million siblings, a million distinct names) are
// parsed too, and names crafted to share one hash. Throughput is reported as bytes per second; the heap a parse
// holds at its peak and the number of allocations it makes are counted by
// the allocator hooks of alloc_count.h. A summary of ratios ends the run.
#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <tinyxml2.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "alloc_count.h"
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

constexpr int kMillion = 1000000;
constexpr size_t kTenMB = 10u << 20;

std::string ManyAttributes() {
  std::string s = "<r";
  for (int i = 0; i < kMillion; ++i) s += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  return s + "/>";
}
std::string BigComment() { return "<r><!--" + std::string(kTenMB, 'c') + "--></r>"; }
std::string BigCData() { return "<r><![CDATA[" + std::string(kTenMB, 'd') + "]]></r>"; }
std::string ManySiblings() {
  std::string s = "<r>";
  for (int i = 0; i < kMillion; ++i) s += "<Item id=\"" + std::to_string(i) + "\"/>";
  return s + "</r>";
}
std::string DistinctNames() {
  std::string s = "<r>";
  for (int i = 0; i < kMillion; ++i) {
    const std::string n = "n" + std::to_string(i);
    s += "<" + n + ">x</" + n + ">";
  }
  return s + "</r>";
}
// Names crafted to share one hash: "ab" and "bA" hash alike, so every string
// of 18 such pairs does (262,144 names, about 10 MB).
std::string NamesOfOneHash() {
  std::string s = "<r>";
  for (int bits = 0; bits < (1 << 18); ++bits) {
    std::string n;
    for (int k = 0; k < 18; ++k) n += (bits >> k) & 1 ? "bA" : "ab";
    s += "<" + n + "/>";
  }
  return s + "</r>";
}

// Documents by argument: 1 and 10 are the order documents of that many MB,
// the others the shapes.
enum Shape : int64_t { kOrder1 = 1, kOrder10 = 10, kAttrs = 101, kComment, kCData, kSiblings, kNames, kOneHash };

const std::string& Doc(int64_t which) {
  static std::map<int64_t, std::string> docs;
  auto it = docs.find(which);
  if (it != docs.end()) return it->second;
  std::string text;
  switch (which) {
    case kOrder1: text = OrderDocument(1u << 20); break;
    case kOrder10: text = OrderDocument(kTenMB); break;
    case kAttrs: text = ManyAttributes(); break;
    case kComment: text = BigComment(); break;
    case kCData: text = BigCData(); break;
    case kSiblings: text = ManySiblings(); break;
    case kOneHash: text = NamesOfOneHash(); break;
    default: text = DistinctNames(); break;
  }
  return docs.emplace(which, std::move(text)).first->second;
}

// ---- the parsers, each as "parse into a tree" and "free the tree"

struct XmltreeParser {
  xml::IXmlDocument doc;
  bool Parse(const std::string& text) {
    doc = xml::LoadXmlDocumentFromXML(text);
    return doc.get() != nullptr;
  }
  void Free() { doc.reset(); }
};

struct PugixmlParser {
  pugi::xml_document* doc = nullptr;
  bool Parse(const std::string& text) {
    doc = new pugi::xml_document;
    return bool(doc->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_latin1));
  }
  void Free() {
    delete doc;
    doc = nullptr;
  }
};

struct Tinyxml2Parser {
  tinyxml2::XMLDocument* doc = nullptr;
  bool Parse(const std::string& text) {
    doc = new tinyxml2::XMLDocument;
    return doc->Parse(text.data(), text.size()) == tinyxml2::XML_SUCCESS;
  }
  void Free() {
    delete doc;
    doc = nullptr;
  }
};

struct Libxml2Parser {
  xmlDocPtr doc = nullptr;
  bool Parse(const std::string& text) {
    doc = xmlReadMemory(text.data(), int(text.size()), "doc.xml", nullptr, XML_PARSE_NONET | XML_PARSE_HUGE);
    return doc != nullptr;
  }
  void Free() {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
};

template <class P>
void ParseAndFree(benchmark::State& state) {
  const std::string& text = Doc(state.range(0));
  for (auto _ : state) {
    P p;
    if (!p.Parse(text)) state.SkipWithError("the parser refused the document");
    p.Free();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

template <class P>
void ParseOnly(benchmark::State& state) {
  const std::string& text = Doc(state.range(0));
  for (auto _ : state) {
    P p;
    if (!p.Parse(text)) state.SkipWithError("the parser refused the document");
    state.PauseTiming();
    p.Free();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

template <class P>
void TeardownOnly(benchmark::State& state) {
  const std::string& text = Doc(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    P p;
    if (!p.Parse(text)) state.SkipWithError("the parser refused the document");
    state.ResumeTiming();
    p.Free();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// ---- writers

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

void Tinyxml2Write(benchmark::State& state) {
  const std::string& text = Doc(state.range(0));
  tinyxml2::XMLDocument doc;
  doc.Parse(text.data(), text.size());
  size_t bytes = 0;
  for (auto _ : state) {
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    bytes = size_t(printer.CStrSize());
    benchmark::DoNotOptimize(printer.CStr());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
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

// ---- heap while parsing: the peak above the start and the allocations made

struct HeapUse {
  double peakMiB = 0;
  size_t allocations = 0;
};

template <class P>
HeapUse MeasureHeap(const std::string& text) {
  P p;
  alloccount::Start();
  p.Parse(text);
  const alloccount::Totals t = alloccount::Stop();
  p.Free();
  return {double(t.peakBytes) / (1 << 20), t.allocations};
}

// ---- the summary: ratios computed from this run's results

class SummaryReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.error_occurred) continue;
      auto it = r.counters.find("bytes_per_second");
      if (it == r.counters.end()) continue;
      double& best = rates[r.run_name.function_name + "/" + r.run_name.args];
      best = std::max(best, double(it->second));
    }
    ConsoleReporter::ReportRuns(runs);
  }
  double Rate(const std::string& name) const {
    auto it = rates.find(name);
    return it == rates.end() ? 0 : it->second;
  }

private:
  std::map<std::string, double> rates;
};

void PrintSummary(const SummaryReporter& rep) {
  auto mbs = [&](const std::string& n) { return rep.Rate(n) / 1e6; };
  std::printf("\n== Summary (best run of each; MB/s) ==\n");
  std::printf("%-34s %9s %9s %9s %9s %8s %8s\n", "", "ours", "pugixml", "tinyxml2", "libxml2", "/pugi", "/tiny");
  auto row = [&](const char* label, const std::string& what, const std::string& arg) {
    const double o = mbs("Xmltree" + what + "/" + arg), p = mbs("Pugixml" + what + "/" + arg),
                 t = mbs("Tinyxml2" + what + "/" + arg), l = mbs("Libxml2" + what + "/" + arg);
    if (o == 0) return;
    std::printf("%-34s %9.1f %9.1f %9.1f %9.1f %8.2f %8.2f\n", label, o, p, t, l, p > 0 ? o / p : 0,
                t > 0 ? o / t : 0);
  };
  row("parse+free 1 MB", "ParseAndFree", "1");
  row("parse+free 10 MB", "ParseAndFree", "10");
  row("parse only 1 MB", "ParseOnly", "1");
  row("parse only 10 MB", "ParseOnly", "10");
  row("teardown only 1 MB", "TeardownOnly", "1");
  row("teardown only 10 MB", "TeardownOnly", "10");
  row("write 1 MB", "Write", "1");
  row("write 10 MB", "Write", "10");

  const double order = mbs("XmltreeParseAndFree/10");
  if (order > 0) {
    std::printf("\n%-34s %9s %14s\n", "shape (parse+free)", "MB/s", "time/byte vs order");
    const std::pair<const char*, int64_t> shapes[] = {{"1,000,000 attributes", kAttrs},
                                                      {"10 MB comment", kComment},
                                                      {"10 MB CDATA", kCData},
                                                      {"1,000,000 siblings", kSiblings},
                                                      {"1,000,000 distinct names", kNames},
                                                      {"262,144 names of one hash", kOneHash}};
    for (const auto& [label, arg] : shapes) {
      const double r = mbs("XmltreeParseAndFree/" + std::to_string(arg));
      if (r > 0) std::printf("%-34s %9.1f %13.2fx  %s\n", label, r, order / r, order / r <= 2 ? "ok" : "over 2x");
    }
  }

  // The aims: parse+free at least 0.5x pugixml and 1.5x tinyxml2, write at
  // least 0.6x pugixml.
  std::printf("\n%-34s %9s %9s\n", "aim", "reached", "");
  auto aim = [&](const char* label, double reached, double wanted) {
    if (reached > 0) std::printf("%-34s %8.2fx %9s\n", label, reached, reached >= wanted ? "ok" : "short");
  };
  auto ratio = [&](const std::string& a, const std::string& b) { return mbs(b) > 0 ? mbs(a) / mbs(b) : 0; };
  for (const char* arg : {"1", "10"}) {
    const std::string n = arg;
    aim(("parse+free " + n + " MB >= 0.5x pugixml").c_str(), ratio("XmltreeParseAndFree/" + n, "PugixmlParseAndFree/" + n), 0.5);
    aim(("parse+free " + n + " MB >= 1.5x tinyxml2").c_str(), ratio("XmltreeParseAndFree/" + n, "Tinyxml2ParseAndFree/" + n), 1.5);
    aim(("write " + n + " MB >= 0.6x pugixml").c_str(), ratio("XmltreeWrite/" + n, "PugixmlWrite/" + n), 0.6);
  }
}

void PrintHeap() {
  const std::string& text = Doc(kOrder10);
  const HeapUse o = MeasureHeap<XmltreeParser>(text), p = MeasureHeap<PugixmlParser>(text),
                t = MeasureHeap<Tinyxml2Parser>(text), l = MeasureHeap<Libxml2Parser>(text);
  std::printf("\n== Heap while parsing the 10 MB order (input not counted) ==\n");
  std::printf("%-12s %12s %14s\n", "", "peak MiB", "allocations");
  const double peakRatio = p.peakMiB > 0 ? o.peakMiB / p.peakMiB : 0;
  std::printf("%-12s %12.1f %14zu  (%.2fx pugixml's peak, aim <= 1.3x: %s)\n", "ours", o.peakMiB, o.allocations,
              peakRatio, peakRatio <= 1.3 ? "ok" : "over");
  std::printf("%-12s %12.1f %14zu\n", "pugixml", p.peakMiB, p.allocations);
  std::printf("%-12s %12.1f %14zu\n", "tinyxml2", t.peakMiB, t.allocations);
  std::printf("%-12s %12.1f %14zu\n", "libxml2", l.peakMiB, l.allocations);
}

}  // namespace

#define PARSERS(B, ...)                                                                    \
  BENCHMARK_TEMPLATE(B, XmltreeParser)->Name("Xmltree" #B)->__VA_ARGS__;                  \
  BENCHMARK_TEMPLATE(B, PugixmlParser)->Name("Pugixml" #B)->__VA_ARGS__;                  \
  BENCHMARK_TEMPLATE(B, Tinyxml2Parser)->Name("Tinyxml2" #B)->__VA_ARGS__;                \
  BENCHMARK_TEMPLATE(B, Libxml2Parser)->Name("Libxml2" #B)->__VA_ARGS__

// The aims are judged on the best of seven runs, as a shared machine's load
// comes and goes.
PARSERS(ParseAndFree, Arg(kOrder1)->Arg(kOrder10)->Unit(benchmark::kMillisecond)->Repetitions(7));
PARSERS(ParseOnly, Arg(kOrder1)->Arg(kOrder10)->Unit(benchmark::kMillisecond)->Repetitions(3));
// A fixed count: a teardown is short against the parse that precedes it
// outside the timing, so a time-based count would run for minutes.
PARSERS(TeardownOnly, Arg(kOrder1)->Arg(kOrder10)->Unit(benchmark::kMillisecond)->Iterations(20)->Repetitions(3));
// As many runs as the order document they are set against, so that neither
// side of a ratio has more chances at a quiet moment of the machine.
BENCHMARK_TEMPLATE(ParseAndFree, XmltreeParser)
    ->Name("XmltreeParseAndFree")
    ->Arg(kAttrs)->Arg(kComment)->Arg(kCData)->Arg(kSiblings)->Arg(kNames)->Arg(kOneHash)
    ->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(XmltreeWrite)->Arg(kOrder1)->Arg(kOrder10)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(PugixmlWrite)->Arg(kOrder1)->Arg(kOrder10)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(Tinyxml2Write)->Arg(kOrder1)->Arg(kOrder10)->Unit(benchmark::kMillisecond)->Repetitions(7);
BENCHMARK(Libxml2Write)->Arg(kOrder1)->Arg(kOrder10)->Unit(benchmark::kMillisecond)->Repetitions(7);

int main(int argc, char** argv) {
  // A run narrowed by a filter (as for profiling) skips the heap counts.
  bool filtered = false;
  for (int i = 1; i < argc; ++i) filtered = filtered || std::string(argv[i]).rfind("--benchmark_filter", 0) == 0;
  xml::InitModule_xmltree();
  xmlInitParser();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter);
  if (!filtered) PrintHeap();
  benchmark::Shutdown();
  xmlCleanupParser();
  xml::DoneModule_xmltree();
  return 0;
}
