// The serialiser's reader over arbitrary bytes, in both forms. The first byte
// chooses: bit 0 the two-stream form (then a 16-bit little-endian structure
// length, the structure, the data; otherwise the rest is one framed stream),
// bit 1 reading into an existing holder instead of making the root from its
// class name, bit 2 into an existing keyed collection that holds three items
// (the merge, with its deletions), bit 3 with the change check asked for.
// Only the run-time library's exceptions may leave the reader; nothing may
// leak, crash or read out of bounds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ComprwFuzz.h"
#include "base/comprw.h"
#include "base/errors.h"
#include "base/mmstream.h"
#include "base/sortcoll.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"
#include "rtl/Variant.h"
#include "rtl/rtti/ClassBuilder.h"
#include "rtl/rtti/ClassRegistry.h"
#include "rtl/rtti/Collection.h"
#include "rtl/rtti/StringList.h"

namespace {

class FItem : public rtl::TCollectionItem {
  RTL_DESCRIBED_CLASS(FItem)
public:
  int32_t P = 0;
  std::string Q;
};

class FKey : public base::TIntegerID {
  RTL_DESCRIBED_CLASS(FKey)
public:
  FKey() : Sub(new rtl::TCollection(FItem::StaticClass())) {}
  void BeforeDestruction() override {
    rtl::Free(Sub);
    Sub = nullptr;
    TIntegerID::BeforeDestruction();
  }
  int32_t Val = 0;
  rtl::TCollection* Sub;
};

class FKeyed : public base::TSortCollection {
  RTL_DESCRIBED_CLASS(FKeyed)
public:
  FKeyed() {
    SetItemClass(&FKey::StaticClass());
    SetDuplicates(rtl::dupIgnore);
  }
  bool Compare = false;
  bool NeedCompareReadedItems(rtl::TReader*) override { return Compare; }
};

class FPart : public rtl::TPersistent {
  RTL_DESCRIBED_CLASS(FPart)
public:
  int32_t X = 0;
  std::u16string W;
};

class FHolder : public base::tAutoCreatePersistent {
  RTL_DESCRIBED_CLASS(FHolder)
public:
  FHolder()
      : Part(new FPart), Lines(new rtl::TStringList), C(new rtl::TCollection(FItem::StaticClass())), K(new FKeyed) {}
  void BeforeDestruction() override {
    rtl::Free(Part);
    rtl::Free(Lines);
    rtl::Free(C);
    rtl::Free(K);
    Part = nullptr;
    Lines = nullptr;
    C = nullptr;
    K = nullptr;
  }
  int32_t N = 0;
  int64_t Big = 0;
  bool B = false;
  double D = 0;  // TDateTime
  double F = 0;
  std::string S;
  rtl::Variant V;
  FPart* Part;
  rtl::TStringList* Lines;
  rtl::TCollection* C;
  FKeyed* K;
};

const rtl::ClassInfo& FItem::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<FItem, rtl::TCollectionItem>("FItem")
                                         .Property("P", &FItem::P, &FItem::P)
                                         .Property("Q", &FItem::Q, &FItem::Q)
                                         .Build();
  return info;
}
const rtl::ClassInfo& FKey::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<FKey, base::TIntegerID>("FKey")
                                         .Property("Val", &FKey::Val, &FKey::Val)
                                         .Property("Sub", &FKey::Sub)
                                         .Build();
  return info;
}
const rtl::ClassInfo& FKeyed::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<FKeyed, base::TSortCollection>("FKeyed").Build();
  return info;
}
const rtl::ClassInfo& FPart::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<FPart, rtl::TPersistent>("FPart")
                                         .Property("X", &FPart::X, &FPart::X)
                                         .Property("W", &FPart::W, &FPart::W)
                                         .Build();
  return info;
}
const rtl::ClassInfo& FHolder::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<FHolder, base::tAutoCreatePersistent>("FHolder")
                                         .Property("N", &FHolder::N, &FHolder::N)
                                         .Property("Big", &FHolder::Big, &FHolder::Big)
                                         .Property("B", &FHolder::B, &FHolder::B)
                                         .Property("D", &FHolder::D, &FHolder::D, &rtl::TypeInfo_TDateTime())
                                         .Property("F", &FHolder::F, &FHolder::F)
                                         .Property("S", &FHolder::S, &FHolder::S)
                                         .Property("V", &FHolder::V, &FHolder::V)
                                         .Property("Part", &FHolder::Part)
                                         .Property("Lines", &FHolder::Lines)
                                         .Property("C", &FHolder::C)
                                         .Property("K", &FHolder::K)
                                         .Build();
  return info;
}

void Start() {
  static const bool started = [] {
    base::InitModule_comprw();
    rtl::RegisterClass(FHolder::StaticClass());
    rtl::RegisterClass(FKeyed::StaticClass());
    rtl::RegisterClass(FKey::StaticClass());
    return true;
  }();
  (void)started;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  Start();
  if (size == 0) return 0;
  const uint8_t mode = bytes[0];
  std::string in(reinterpret_cast<const char*>(bytes + 1), size - 1);

  rtl::Owned<FHolder> holder(new FHolder);
  rtl::Owned<FKeyed> keyed(new FKeyed);
  keyed->Compare = (mode & 8) != 0;
  for (int32_t id : {1, 5, 9}) keyed->AddNewItem(id);
  rtl::TPersistent* target = nullptr;
  if (mode & 4) {
    target = keyed.get();
  } else if (mode & 2) {
    target = holder.get();
  }

  try {
    if (mode & 1) {
      if (in.size() < 2) return 0;
      const size_t n = std::min<size_t>(static_cast<uint8_t>(in[0]) | (static_cast<uint8_t>(in[1]) << 8), in.size() - 2);
      rtl::TStringStream structure(in.substr(2, n));
      rtl::TStringStream data(in.substr(2 + n));
      fuzz::ReadPersistentChecked(target, &structure, data);
    } else {
      rtl::TStringStream s(in);
      fuzz::ReadPersistentChecked(target, nullptr, s);
    }
  } catch (const rtl::Exception&) {
    // A refused input: a read error, an assertion on a structure out of
    // step, or a reported error; all of the run-time family.
  }
  return 0;
}
