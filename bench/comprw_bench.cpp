// Writing and reading a keyed collection of 10,000 items with ten published
// properties each through the serialiser (one-stream form), beside cereal's
// binary archive of the same data in the same run. Reading is measured both
// into a new collection (every item made) and merged into a collection that
// already holds every item (every item matched and updated in place).
#include <benchmark/benchmark.h>

#include <cereal/archives/binary.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "base/comprw.h"
#include "base/sortcoll.h"
#include "rtl/Streams.h"
#include "rtl/rtti/ClassBuilder.h"
#include "rtl/rtti/ClassRegistry.h"

namespace {

constexpr int kItems = 10000;

class TBenchItem : public base::TIntegerID {
  RTL_DESCRIBED_CLASS(TBenchItem)
public:
  int32_t Qty = 0;
  int32_t Price = 0;
  int64_t Total = 0;
  bool Paid = false;
  double Weight = 0;
  double Stamp = 0;  // TDateTime
  std::string Code;
  std::string Title;
  std::string Note;
  int32_t Table = 0;
};

// The constructor fixes the item class, so AddNewItem hands back TBenchItem objects; the
// static_cast in Fixture rests on that.
class TBenchColl : public base::TSortCollection {
  RTL_DESCRIBED_CLASS(TBenchColl)
public:
  TBenchColl() {
    SetItemClass(&TBenchItem::StaticClass());
    SetDuplicates(rtl::dupIgnore);
  }
};

// The local static is built on the first call and shared afterwards. Each property names the same
// field twice, once for reading and once for writing. Stamp also passes its type info, because its
// C++ type is plain double, like Weight, and would not show that it holds a TDateTime.
const rtl::ClassInfo& TBenchItem::StaticClass() {
  using T = TBenchItem;
  static const rtl::ClassInfo info = rtl::ClassBuilder<T, base::TIntegerID>("TBenchItem")
                                         .Property("Qty", &T::Qty, &T::Qty)
                                         .Property("Price", &T::Price, &T::Price)
                                         .Property("Total", &T::Total, &T::Total)
                                         .Property("Paid", &T::Paid, &T::Paid)
                                         .Property("Weight", &T::Weight, &T::Weight)
                                         .Property("Stamp", &T::Stamp, &T::Stamp, &rtl::TypeInfo_TDateTime())
                                         .Property("Code", &T::Code, &T::Code)
                                         .Property("Title", &T::Title, &T::Title)
                                         .Property("Note", &T::Note, &T::Note)
                                         .Property("Table", &T::Table, &T::Table)
                                         .Build();
  return info;
}

const rtl::ClassInfo& TBenchColl::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TBenchColl, base::TSortCollection>("TBenchColl").Build();
  return info;
}

// The same record for cereal.
struct PlainItem {
  int32_t Id = 0, Qty = 0, Price = 0;
  int64_t Total = 0;
  bool Paid = false;
  double Weight = 0, Stamp = 0;
  std::string Code, Title, Note;
  int32_t Table = 0;
  // One template serves both directions, so the fields are read in the order they were written.
  // The binary archive stores no field names, so this order is the format.
  template <class Archive>
  void serialize(Archive& ar) {
    ar(Id, Qty, Price, Total, Paid, Weight, Stamp, Code, Title, Note, Table);
  }
};

// Values depend on i alone, so both collections get equal data. For i = 7: qty 3, price 12057,
// total 36171000, unpaid, weight 1.75, code D1007, empty note, table 7.
void Fill(int i, int32_t& qty, int32_t& price, int64_t& total, bool& paid, double& weight, double& stamp,
          std::string& code, std::string& title, std::string& note, int32_t& table) {
  qty = 1 + i % 5;
  price = 12050 + i % 700;
  total = int64_t{qty} * price * 1000;
  paid = i % 2 == 0;
  weight = 0.25 * (i % 40);
  // A TDateTime counts days, so 1/1440 puts each item one minute after the one before.
  stamp = 45000.0 + i / 1440.0;
  code = "D" + std::to_string(1000 + i % 97);
  title = "Soup of the day with bread and butter";
  // Two items in three have an empty note, so short and empty strings are both exercised.
  note = i % 3 ? "" : "no onion, extra hot";
  table = i % 30;
}

struct Fixture {
  Fixture() {
    // As at start-up: the serialiser's trace code is off.
    base::InitModule_comprw();
    rtl::RegisterClass(TBenchColl::StaticClass());
    rtl::RegisterClass(TBenchItem::StaticClass());
    for (int i = 0; i < kItems; ++i) {
      // Keys run from 1 to kItems without repeats, so the duplicate setting never comes into play
      // here.
      auto* item = static_cast<TBenchItem*>(coll.AddNewItem(i + 1));
      Fill(i, item->Qty, item->Price, item->Total, item->Paid, item->Weight, item->Stamp, item->Code, item->Title,
           item->Note, item->Table);
      PlainItem p;
      p.Id = i + 1;
      Fill(i, p.Qty, p.Price, p.Total, p.Paid, p.Weight, p.Stamp, p.Code, p.Title, p.Note, p.Table);
      plain.push_back(std::move(p));
    }
    base::WritePersistent(&coll, frame);
    std::ostringstream os;
    {
      cereal::BinaryOutputArchive ar(os);
      ar(plain);
    }
    cerealBytes = os.str();
  }
  TBenchColl coll;
  std::vector<PlainItem> plain;
  std::string frame;
  std::string cerealBytes;
};

// Built on the first call. Each benchmark calls this before its timed loop, so the set-up is not
// measured.
Fixture& Data() {
  static Fixture f;
  return f;
}

void NetWrite(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    std::string out;
    base::WritePersistent(&f.coll, out);
    benchmark::DoNotOptimize(out.data());
  }
  // Each format is credited with its own encoded size, so compare the two by time per iteration
  // rather than by bytes per second.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.frame.size()));
}

void NetReadNew(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    // With no target given, the call makes the collection. Its release at the end of the pass
    // falls inside the timing, as does that of the vector in CerealRead.
    rtl::Owned<rtl::TPersistent> got(base::ReadPersistent(nullptr, f.frame));
    benchmark::DoNotOptimize(got.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.frame.size()));
}

void NetReadMerge(benchmark::State& state) {
  Fixture& f = Data();
  TBenchColl into;
  // This untimed read fills the collection, so even the first timed pass finds every key present.
  base::ReadPersistent(&into, f.frame);
  for (auto _ : state) {
    base::ReadPersistent(&into, f.frame);
    benchmark::DoNotOptimize(into.Count());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.frame.size()));
}

void CerealWrite(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    std::ostringstream os;
    {
      cereal::BinaryOutputArchive ar(os);
      ar(f.plain);
    }
    // The copy out of the stream is timed too, since NetWrite also ends with a finished string.
    std::string out = os.str();
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.cerealBytes.size()));
}

void CerealRead(benchmark::State& state) {
  Fixture& f = Data();
  for (auto _ : state) {
    // The stream copies the input on each pass, and that copy is part of the measured time.
    std::istringstream is(f.cerealBytes);
    std::vector<PlainItem> back;
    {
      cereal::BinaryInputArchive ar(is);
      ar(back);
    }
    benchmark::DoNotOptimize(back.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.cerealBytes.size()));
}

BENCHMARK(NetWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(CerealWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(NetReadNew)->Unit(benchmark::kMillisecond);
BENCHMARK(NetReadMerge)->Unit(benchmark::kMillisecond);
BENCHMARK(CerealRead)->Unit(benchmark::kMillisecond);

}  // namespace

// The stock main suffices because Fixture does the module set-up and class registration itself.
BENCHMARK_MAIN();
