// Described classes and byte helpers shared by the reader's tests: a holder
// with a plain and a keyed collection, keyed items that carry a nested plain
// collection, and a keyed collection that records every hook the merge calls
// and can be told to refuse, fail or swallow.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>
#include <vector>

#include "RecordingFaultLog.h"
#include "base/comprw.h"
#include "base/errors.h"
#include "base/mmstream.h"
#include "base/sortcoll.h"
#include "comprw_bytes.h"
#include "rtl/Format.h"
#include "rtl/Streams.h"
#include "rtl/rtti/ClassBuilder.h"
#include "rtl/rtti/ClassRegistry.h"
#include "rtl/rtti/Collection.h"
#include "rtl/rtti/Component.h"
#include "rtl/rtti/IdentToInt.h"
#include "rtl/rtti/ValueStream.h"

namespace reader_test {

// Supplies small described classes whose property tables let the reader and writer walk them,
// helpers that put frames together byte by byte, and a googletest fixture around both. The
// StaticClass functions publish members by name, and SetUp registers classes so that a frame's
// class name can be turned into an object. A test joins names, end markers and data with Frame,
// hands the result to base::ReadPersistent, and then looks at the object's fields, at the hook
// lines in TRKeyed::Log or at the texts in the fixture's Fake.
class TRItem : public rtl::TCollectionItem {
  RTL_DESCRIBED_CLASS(TRItem)
public:
  int32_t P = 0;
  std::string Q;
};

class TRKey : public base::TIntegerID {
  RTL_DESCRIBED_CLASS(TRKey)
public:
  TRKey() : Sub(new rtl::TCollection(TRItem::StaticClass())) {}
  // Objects of these classes may also live on a test's stack.
  ~TRKey() override { rtl::Free(Sub); }
  // Sub is nulled after it is freed because the destructor frees Sub as well and would otherwise
  // release the same collection twice.
  void BeforeDestruction() override {
    rtl::Free(Sub);
    Sub = nullptr;
    TIntegerID::BeforeDestruction();
  }
  int32_t Val = 0;
  std::string Name;
  rtl::TCollection* Sub;
};

// Records the merge's hooks as text lines.
class TRKeyed : public base::TSortCollection {
  RTL_DESCRIBED_CLASS(TRKeyed)
public:
  TRKeyed() {
    SetItemClass(&TRKey::StaticClass());
    SetDuplicates(rtl::dupIgnore);
  }
  ~TRKeyed() override { FreeAll(); }
  std::vector<std::string> Log;
  std::vector<int32_t> BracketAtAdd;  // the thread's InProtocolStack at each AddNewItem
  // INT32_MIN in this and the next two fields means that no identity is picked, so a test must not
  // give an item that identity.
  int32_t RefuseIdent = INT32_MIN;
  int32_t FailAddIdent = INT32_MIN;
  int32_t FailLoadedIdent = INT32_MIN;
  bool Compare = false;
  bool Swallow = false;

  // Takes a position in the collection, not an identity. The cast is unchecked and relies on the
  // item class set in the constructor.
  TRKey* Key(int32_t index) const { return static_cast<TRKey*>(At(index)); }
  // Seeds a test's items. The qualified call goes past the override below, so seeding writes no
  // log line, takes no bracket sample and is not stopped by FailAddIdent. The item stays owned by
  // the collection.
  TRKey* Add(int32_t ident, int32_t val) {
    auto* k = static_cast<TRKey*>(TSortCollection::AddNewItem(ident));
    k->Val = val;
    return k;
  }

  // Throws before it logs, so a refused identity leaves no line: with FailAddIdent 7 the log does
  // not hold "add 7".
  base::TIdentItem* AddNewItem(int32_t id) override {
    if (id == FailAddIdent) throw rtl::EListError("no room for " + std::to_string(id));
    Log.push_back("add " + std::to_string(id));
    BracketAtAdd.push_back(base::GetErrorInfoPtr()->InProtocolStack);
    return TSortCollection::AddNewItem(id);
  }
  // Refuses only changes. A call with wantDelete set is answered true even for RefuseIdent, so
  // such an item can still be deleted.
  bool LoadingCanModify(base::TIdentItem*& item, bool wantDelete) override {
    if (!wantDelete && item->GetIdent() == RefuseIdent) {
      Log.push_back("refuse " + std::to_string(item->GetIdent()));
      return false;
    }
    return true;
  }
  bool NeedCompareReadedItems(rtl::TReader*) override { return Compare; }
  // Logs first and throws second, so a failing hook shows as "loaded 1 new changed" followed by
  // "exception 1".
  void ItemLoaded(base::TIdentItem* item, bool aNew, bool changed) override {
    Log.push_back("loaded " + std::to_string(item->GetIdent()) + (aNew ? " new" : " old") +
                  (changed ? " changed" : " same"));
    if (item->GetIdent() == FailLoadedIdent) throw rtl::Exception("hook failed");
  }
  // The item may be null and is then logged as -1, which reads the same as a real identity of -1.
  // Without Swallow, reRaise keeps the value the caller gave it.
  void LoadingException(base::TIdentItem* item, bool, bool& reRaise) override {
    Log.push_back("exception " + std::to_string(item ? item->GetIdent() : -1));
    if (Swallow) reRaise = false;
  }
  void DeleteNotLoadedItem(int32_t ident) override {
    Log.push_back("delete " + std::to_string(ident));
    TSortCollection::DeleteNotLoadedItem(ident);
  }
  // The suffix " loading" appears when InLoading is still set here. The merge tests expect a plain
  // "end 0", so the flag must be down before this hook runs.
  void Loaded(rtl::TReader* reader, int32_t itemsDeleted) override {
    Log.push_back("end " + std::to_string(itemsDeleted) + (InLoading ? " loading" : ""));
    TSortCollection::Loaded(reader, itemsDeleted);
  }
};

class TRHolder : public base::tAutoCreatePersistent {
  RTL_DESCRIBED_CLASS(TRHolder)
public:
  TRHolder() : C(new rtl::TCollection(TRItem::StaticClass())), K(new TRKeyed) {}
  // If BeforeDestruction has already run, this second run meets null pointers; otherwise it does
  // the freeing.
  ~TRHolder() override { TRHolder::BeforeDestruction(); }
  void BeforeDestruction() override {
    rtl::Free(C);
    C = nullptr;
    rtl::Free(K);
    K = nullptr;
  }
  int32_t N = 0;
  rtl::TCollection* C;
  TRKeyed* K;
  int32_t Tail = 0;
};

class TRFoo : public base::tAutoCreatePersistent {
  RTL_DESCRIBED_CLASS(TRFoo)
public:
  int32_t A = 0;
  std::string S;
  int32_t Color = 0;  // an integer type with named constants
  std::string Blob;   // the binary defined property "Blob"
  std::vector<int32_t> Pair;  // the defined property "Pair": two integers in a list

  // One method serves both directions: the first function of each pair reads and the second
  // writes. The last argument is false for an empty value, when there is nothing to write.
  void DefineProperties(rtl::TFiler& filer) override {
    filer.DefineProperty(
        "Pair",
        [this](rtl::TReader& r) {
          r.ReadListBegin();
          // Cleared only after the list opening was read, so a failure there leaves the old
          // integers. Without it they would stay in front of the new ones.
          Pair.clear();
          while (!r.EndOfList()) Pair.push_back(r.ReadInteger());
          r.ReadListEnd();
        },
        [this](rtl::TWriter& w) {
          w.WriteListBegin();
          for (int32_t v : Pair) w.WriteInteger(v);
          w.WriteListEnd();
        },
        !Pair.empty());
    filer.DefineBinaryProperty(
        "Blob",
        [this](rtl::TStream& in) {
          Blob.assign(static_cast<size_t>(in.Size()), '\0');
          in.ReadBuffer(Blob.data(), static_cast<int32_t>(Blob.size()));
        },
        [this](rtl::TStream& out) { out.WriteBuffer(Blob.data(), static_cast<int32_t>(Blob.size())); },
        !Blob.empty());
  }
};

// The local static gives one object for the whole program. The Color property and the name
// registration both refer to it, which ties the names to that property.
inline const rtl::TypeInfo& ColorType() {
  static const rtl::TypeInfo t = rtl::MakeIntegerType("TRColor", rtl::otSLong, INT32_MIN, INT32_MAX);
  return t;
}
inline constexpr rtl::TIdentMapEntry kColors[] = {{1, "clOne"}, {2, "clTwo"}};

class TRComp : public rtl::TComponent {
  RTL_DESCRIBED_CLASS(TRComp)
public:
  using TComponent::TComponent;
};

inline const rtl::ClassInfo& TRComp::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TRComp, rtl::TComponent>("TRComp").Build();
  return info;
}

inline const rtl::ClassInfo& TRItem::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TRItem, rtl::TCollectionItem>("TRItem")
                                         .Property("P", &TRItem::P, &TRItem::P)
                                         .Property("Q", &TRItem::Q, &TRItem::Q)
                                         .Build();
  return info;
}
// Sub has no setter, so a read fills the existing collection. Ident is published too, so a stream
// may carry it as an ordinary value and change an item's identity while it loads.
inline const rtl::ClassInfo& TRKey::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TRKey, base::TIntegerID>("TRKey")
                                         .Property("Val", &TRKey::Val, &TRKey::Val)
                                         .Property("Name", &TRKey::Name, &TRKey::Name)
                                         .Property("Sub", &TRKey::Sub)
                                         .Property("Ident", &TRKey::GetIdent, &TRKey::SetIdent)
                                         .Build();
  return info;
}
inline const rtl::ClassInfo& TRKeyed::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TRKeyed, base::TSortCollection>("TRKeyed").Build();
  return info;
}
inline const rtl::ClassInfo& TRHolder::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<TRHolder, base::tAutoCreatePersistent>("TRHolder")
                                         .Property("N", &TRHolder::N, &TRHolder::N)
                                         .Property("C", &TRHolder::C)
                                         .Property("K", &TRHolder::K)
                                         .Property("Tail", &TRHolder::Tail, &TRHolder::Tail)
                                         .Build();
  return info;
}
inline const rtl::ClassInfo& TRFoo::StaticClass() {
  // Published as "TFoo", not under the C++ name, so frames and error texts must use that spelling.
  static const rtl::ClassInfo info = rtl::ClassBuilder<TRFoo, base::tAutoCreatePersistent>("TFoo")
                                         .Property("A", &TRFoo::A, &TRFoo::A)
                                         .Property("S", &TRFoo::S, &TRFoo::S)
                                         .Property("Color", &TRFoo::Color, &TRFoo::Color, &ColorType())
                                         .Build();
  return info;
}

// ---- Bytes ------------------------------------------------------------------------

using comprw_bytes::Bytes;
using comprw_bytes::Hex;

// A structure name: its length byte and its bytes.
inline std::string Name(std::string_view name) { return std::string(1, static_cast<char>(name.size())) + std::string(name); }
// The end of a list at `level`.
inline std::string End(int level) { return std::string(1, '\0') + std::string(1, static_cast<char>(level)); }

// Data written with the value layer's writer.
using comprw_bytes::Written;

// The one-stream frame of a structure and its data.
inline std::string Frame(const std::string& structure, const std::string& data) {
  const auto n = static_cast<uint32_t>(structure.size());
  std::string out;
  // Lowest byte first: a structure of 11 bytes is preceded by 0B 00 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
  return out + structure + data;
}

// Error reporting to a recording fake that also keeps every filled text;
// the reader's classes registered for the test's lifetime.
class TextFaultLog : public testing_errors::RecordingFaultLog {
public:
  std::vector<std::pair<int32_t, std::string>> Texts;
  void ProcessFormatErrorRec(tNewErrorInfo& rec, bool& needRaise, rtl::ArrayOfConst params) override {
    // Filled and stored before the base class is called, so the text is kept even if that call
    // throws.
    Texts.emplace_back(rec.Code, rtl::Format(Format(rec), params));
    RecordingFaultLog::ProcessFormatErrorRec(rec, needRaise, params);
  }
  bool Has(int32_t code, const std::string& text) const {
    for (const auto& t : Texts) {
      if (t.first == code && t.second == text) return true;
    }
    return false;
  }
};

class ReaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The previous log is kept for TearDown, since Fake dies with the fixture and must not stay
    // installed.
    FPrevious = base::SetFaultLog(&Fake);
    rtl::RegisterClass(TRFoo::StaticClass());
    rtl::RegisterClass(TRHolder::StaticClass());
    rtl::RegisterClass(TRKeyed::StaticClass());
    rtl::RegisterClass(TRKey::StaticClass());
    rtl::RegisterIntegerConsts(
        ColorType(), [](std::string_view ident, int32_t& v) { return rtl::IdentToInt(ident, v, kColors); },
        [](int32_t v, std::string& ident) { return rtl::IntToIdent(v, ident, kColors); });
  }
  void TearDown() override {
    rtl::UnRegisterIntegerConsts(ColorType());
    rtl::UnRegisterClass(TRKey::StaticClass());
    rtl::UnRegisterClass(TRKeyed::StaticClass());
    rtl::UnRegisterClass(TRHolder::StaticClass());
    rtl::UnRegisterClass(TRFoo::StaticClass());
    base::SetFaultLog(FPrevious);
  }

  TextFaultLog Fake;

private:
  base::IFaultLog* FPrevious = nullptr;
};

// Reads `frame` into `target` (or a new object) and returns what came back.
inline rtl::TPersistent* ReadFrame(rtl::TPersistent* target, const std::string& frame) {
  return base::ReadPersistent(target, frame);
}

}  // namespace reader_test
