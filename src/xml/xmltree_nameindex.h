// The name table's index: from a name's bytes to its ID in a time that does
// not grow with the number of names, whatever names the input brings.
//
// A name goes into the main slots within kWindow slots of a home taken from
// its own hash (the one the parser computes on the way), so names alike
// (n1, n2, ...) land close together and a run of new names touches few cache
// lines. Where that window is full, or already holds kAlike names of the same
// hash, the name goes into the overflow slots by a hash keyed with a secret
// of the process: a crowd of names made to share a hash or a window costs a
// bounded scan of the window and a short probe there, never a walk along all
// of them. Both are open addressing at most
// half full; no name is ever removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace xml {

// Views of the names by ID, in chunks: appending never moves the views
// already there, as a growing array would.
class TXmlNameViews {
public:
  size_t size() const noexcept { return FCount; }
  std::string_view operator[](size_t i) const noexcept {
    const TView& v = FChunks[i / kChunk][i % kChunk];
    return std::string_view(v.Data, v.Size);
  }
  void push_back(std::string_view aView) {
    if (FCount / kChunk == FChunks.size()) {
      FChunks.reserve(FChunks.size() + 1);  // so the push below cannot throw and leak
      FChunks.push_back(std::make_unique_for_overwrite<TView[]>(kChunk));  // filled as names come
    }
    FChunks[FCount / kChunk][FCount % kChunk] = TView{aView.data(), aView.size()};
    ++FCount;
  }

private:
  static constexpr size_t kChunk = 4096;
  struct TView {
    const char* Data;
    size_t Size;
  };
  std::vector<std::unique_ptr<TView[]>> FChunks;
  size_t FCount = 0;
};

class TXmlNameIndex {
public:
  TXmlNameIndex() = default;
  TXmlNameIndex(TXmlNameIndex&& o) noexcept { Swap(o); }
  TXmlNameIndex& operator=(TXmlNameIndex&& o) noexcept {
    Swap(o);
    return *this;
  }
  TXmlNameIndex(const TXmlNameIndex&) = delete;
  TXmlNameIndex& operator=(const TXmlNameIndex&) = delete;
  void Swap(TXmlNameIndex& o) noexcept {
    FMain.Swap(o.FMain);
    FOverflow.Swap(o.FOverflow);
  }

  // Where a name not found is to go; valid until the index next changes.
  struct TRoom {
    void* Slot = nullptr;
    uint32_t Tag = 0;
    bool InOverflow = false;
  };

  // The ID of aName (aHash its own hash) among aNames, or -1. With aRoom,
  // the room for it when it is missing: the index is first made big enough
  // for one more name (which may throw std::bad_alloc, the index unchanged).
  int32_t Find(std::string_view aName, uint32_t aHash, const TXmlNameViews& aNames, TRoom* aRoom = nullptr);
  // Puts anID into the room the last Find gave.
  void Commit(const TRoom& aRoom, int32_t anID) noexcept;

  static constexpr size_t kWindow = 64;
  static constexpr size_t kAlike = 4;
  static constexpr size_t kFourfoldFrom = 64 * 1024;  // main slots

private:
  struct TSlot {
    uint32_t Tag;      // the name's own hash (main) or its keyed hash (overflow)
    uint32_t IDPlus1;  // 0: free
  };
  // Slots on zeroed memory, a power of two of them.
  class TSlots {
  public:
    TSlots() = default;
    explicit TSlots(size_t aCapacity);
    ~TSlots();
    TSlots(const TSlots&) = delete;
    TSlots& operator=(const TSlots&) = delete;
    void Swap(TSlots& o) noexcept;
    size_t Capacity = 0;
    size_t Count = 0;
    int Bits = 0;  // log2 of Capacity
    TSlot* Data = nullptr;
    bool RoomForOneMore() const noexcept { return (Count + 1) * 2 <= Capacity; }
  };

  static size_t Home(uint32_t aHash) noexcept { return aHash ^ (aHash >> 21) ^ (aHash >> 11); }
  static uint32_t KeyedTag(std::string_view aName) noexcept;
  static TSlot* OverflowRoom(TSlots& aSlots, uint32_t aTag) noexcept;
  static void GrowOverflow(TSlots& aSlots);
  // Places an ID whose name is not in aMain/aOverflow by the window rule.
  static void Place(TSlots& aMain, TSlots& aOverflow, uint32_t aHash, uint32_t anIDPlus1, const TXmlNameViews& aNames);
  void GrowMain(const TXmlNameViews& aNames);

  TSlots FMain;
  TSlots FOverflow;
};

}  // namespace xml
