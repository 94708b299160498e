#include "xml/xmltree_nameindex.h"

#include <new>
#include <utility>

#include "rtl/SipHash.h"
#include "rtl/os/LargeBlock.h"
#include "xml/xmltree_names.h"

namespace xml {

TXmlNameIndex::TSlots::TSlots(size_t aCapacity)
    : Capacity(aCapacity),
      Bits(__builtin_ctzll(aCapacity)),
      Data(static_cast<TSlot*>(rtl::os::AllocateZeroedArea(aCapacity * sizeof(TSlot)))) {}

TXmlNameIndex::TSlots::~TSlots() { rtl::os::FreeZeroedArea(Data, Capacity * sizeof(TSlot)); }

void TXmlNameIndex::TSlots::Swap(TSlots& o) noexcept {
  std::swap(Capacity, o.Capacity);
  std::swap(Count, o.Count);
  std::swap(Bits, o.Bits);
  std::swap(Data, o.Data);
}

uint32_t TXmlNameIndex::KeyedTag(std::string_view aName) noexcept {
  return static_cast<uint32_t>(rtl::SipHash13(aName.data(), aName.size(), rtl::ProcessHashKey()));
}

// The first free slot of aTag's probe run; the slots are never full.
TXmlNameIndex::TSlot* TXmlNameIndex::OverflowRoom(TSlots& aSlots, uint32_t aTag) noexcept {
  const size_t mask = aSlots.Capacity - 1;
  size_t i = aTag >> (32 - aSlots.Bits);
  while (aSlots.Data[i].IDPlus1 != 0) i = (i + 1) & mask;
  return &aSlots.Data[i];
}

void TXmlNameIndex::GrowOverflow(TSlots& aSlots) {
  TSlots bigger(aSlots.Capacity ? aSlots.Capacity * 2 : 64);
  for (size_t i = 0; i < aSlots.Capacity; ++i)
    if (aSlots.Data[i].IDPlus1 != 0) *OverflowRoom(bigger, aSlots.Data[i].Tag) = aSlots.Data[i];
  bigger.Count = aSlots.Count;
  aSlots.Swap(bigger);
}

void TXmlNameIndex::Place(TSlots& aMain, TSlots& aOverflow, uint32_t aHash, uint32_t anIDPlus1,
                          const TXmlNameViews& aNames) {
  const size_t mask = aMain.Capacity - 1;
  size_t i = Home(aHash) & mask;
  for (size_t k = 0, alike = 0; k < kWindow; ++k, i = (i + 1) & mask) {
    if (aMain.Data[i].IDPlus1 == 0) {
      aMain.Data[i] = TSlot{aHash, anIDPlus1};
      ++aMain.Count;
      return;
    }
    if (aMain.Data[i].Tag == aHash && ++alike == kAlike) break;
  }
  if (!aOverflow.RoomForOneMore()) GrowOverflow(aOverflow);
  const uint32_t tag = KeyedTag(aNames[anIDPlus1 - 1]);
  *OverflowRoom(aOverflow, tag) = TSlot{tag, anIDPlus1};
  ++aOverflow.Count;
}

// Twice the slots, or four times from kFourfoldFrom on, every name placed
// anew by the window rule (a window may now have room for a name that
// overflowed before). A document that brings names by the hundred thousand
// thus moves each far fewer times, and its windows stay short. Built apart,
// so a failure leaves the index as it was.
void TXmlNameIndex::GrowMain(const TXmlNameViews& aNames) {
  TSlots main(FMain.Capacity ? FMain.Capacity * (FMain.Capacity >= kFourfoldFrom ? 4 : 2) : 64), overflow;
  const size_t mask = main.Capacity - 1;
  for (size_t i = 0; i < FMain.Capacity; ++i) {
    const TSlot s = FMain.Data[i];
    if (s.IDPlus1 == 0) continue;
    // Most names find their home free in the bigger table.
    TSlot& home = main.Data[Home(s.Tag) & mask];
    if (home.IDPlus1 == 0) {
      home = s;
      ++main.Count;
    } else {
      Place(main, overflow, s.Tag, s.IDPlus1, aNames);
    }
  }
  for (size_t i = 0; i < FOverflow.Capacity; ++i) {
    const TSlot s = FOverflow.Data[i];
    if (s.IDPlus1 != 0) Place(main, overflow, TXmlNameTable::NameHashKey(aNames[s.IDPlus1 - 1]), s.IDPlus1, aNames);
  }
  FMain.Swap(main);
  FOverflow.Swap(overflow);
}

int32_t TXmlNameIndex::Find(std::string_view aName, uint32_t aHash, const TXmlNameViews& aNames, TRoom* aRoom) {
  if (aRoom && !FMain.RoomForOneMore()) GrowMain(aNames);
  if (FMain.Capacity == 0) return -1;
  // A name is in its window unless, when it came, the window was full or
  // held kAlike names of its hash before the first free slot; the slots
  // before a free one never change, so a free slot here means the name is
  // nowhere, and kAlike names of its hash mean it went to the overflow.
  const size_t mask = FMain.Capacity - 1;
  size_t i = Home(aHash) & mask;
  for (size_t k = 0, alike = 0; k < kWindow; ++k, i = (i + 1) & mask) {
    TSlot& s = FMain.Data[i];
    if (s.IDPlus1 == 0) {
      if (aRoom) *aRoom = TRoom{&s, aHash, false};
      return -1;
    }
    if (s.Tag != aHash) continue;
    if (aNames[s.IDPlus1 - 1] == aName) return static_cast<int32_t>(s.IDPlus1 - 1);
    if (++alike == kAlike) break;
  }
  if (aRoom && !FOverflow.RoomForOneMore()) GrowOverflow(FOverflow);
  if (FOverflow.Capacity == 0) return -1;
  const uint32_t tag = KeyedTag(aName);
  const size_t omask = FOverflow.Capacity - 1;
  for (size_t j = tag >> (32 - FOverflow.Bits);; j = (j + 1) & omask) {
    TSlot& s = FOverflow.Data[j];
    if (s.IDPlus1 == 0) {
      if (aRoom) *aRoom = TRoom{&s, tag, true};
      return -1;
    }
    if (s.Tag == tag && aNames[s.IDPlus1 - 1] == aName) return static_cast<int32_t>(s.IDPlus1 - 1);
  }
}

void TXmlNameIndex::Commit(const TRoom& aRoom, int32_t anID) noexcept {
  *static_cast<TSlot*>(aRoom.Slot) = TSlot{aRoom.Tag, static_cast<uint32_t>(anID) + 1};
  ++(aRoom.InOverflow ? FOverflow : FMain).Count;
}

}  // namespace xml
