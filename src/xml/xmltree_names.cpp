#include "xml/xmltree_names.h"

#include <algorithm>

namespace xml {

TXmlNameTable::TXmlNameTable(int32_t aHashTableSize)
    : FHashTable(static_cast<size_t>(aHashTableSize > 0 ? aHashTableSize : 1)) {
  FXmlTextNameID = GetID("#text", true);
  FXmlCDATASectionNameID = GetID("#cdata-section", true);
  FXmlCommentNameID = GetID("#comment", true);
  FXmlDocumentNameID = GetID("#document", true);
  FXmlID = GetID("xml", false);
}

uint32_t TXmlNameTable::NameHashKey(std::string_view aName) noexcept {
  uint32_t h = 0;
  for (unsigned char b : aName) h = h * 33u + b;
  return h;
}

int32_t TXmlNameTable::TryFind(std::string_view aName, uint32_t hash) {
  if (FIndexUsable && FIndexed != FNames.size()) FIndexUsable = false;
  if (!FIndexUsable) return FindInBuckets(aName, hash);
  if (FIndex.empty()) return -1;
  const size_t mask = FIndex.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const TIndexSlot& slot = FIndex[i];
    if (slot.ID < 0) return -1;
    if (slot.Hash == hash && FNames[static_cast<size_t>(slot.ID)] == aName) return slot.ID;
  }
}

void TXmlNameTable::IndexName(int32_t anID, uint32_t hash) {
  if ((FIndexed + 1) * 2 > FIndex.size()) {
    std::vector<TIndexSlot> old(std::max<size_t>(64, FIndex.size() * 2), TIndexSlot{0, -1});
    old.swap(FIndex);
    const size_t mask = FIndex.size() - 1;
    for (const TIndexSlot& slot : old) {
      if (slot.ID < 0) continue;
      size_t i = slot.Hash & mask;
      while (FIndex[i].ID >= 0) i = (i + 1) & mask;
      FIndex[i] = slot;
    }
  }
  const size_t mask = FIndex.size() - 1;
  size_t i = hash & mask;
  while (FIndex[i].ID >= 0) i = (i + 1) & mask;
  FIndex[i] = TIndexSlot{hash, anID};
  ++FIndexed;
}

int32_t TXmlNameTable::FindInBuckets(std::string_view aName, uint32_t hash) const {
  const auto& bucket = FHashTable[hash % FHashTable.size()];
  const auto count = static_cast<int32_t>(FNames.size());
  for (int32_t id : bucket)
    if (id >= 0 && id < count && FNames[static_cast<size_t>(id)] == aName) return id;
  return -1;
}

int32_t TXmlNameTable::Append(std::string_view aName, uint32_t hash) {
  const auto id = static_cast<int32_t>(FNames.size());
  FNames.emplace_back(aName);
  FHashTable[hash % FHashTable.size()].push_back(id);
  if (FIndexUsable) IndexName(id, hash);
  return id;
}

int32_t TXmlNameTable::GetID(std::string_view aName, bool AnyCaseFirst) {
  if (aName.empty()) return -1;
  const uint32_t hash = NameHashKey(aName);
  std::lock_guard lock(cs);
  int32_t id = TryFind(aName, hash);
  if (id >= 0) return id;
  if (AnyCaseFirst) {
    const char first = aName.front();
    if ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) {
      std::string other(aName);
      // Lowered first, then raised: for a name that begins with a letter only
      // one of the two differs from the name itself.
      other[0] = static_cast<char>(first >= 'A' && first <= 'Z' ? first + 32 : first - 32);
      id = TryFind(other, NameHashKey(other));
      if (id >= 0) return id;
    }
  }
  return Append(aName, hash);
}

int32_t TXmlNameTable::GetExactID(std::string_view aName, uint32_t aHash) {
  if (aName.empty()) return -1;
  std::lock_guard lock(cs);
  const int32_t id = TryFind(aName, aHash);
  return id >= 0 ? id : Append(aName, aHash);
}

std::string TXmlNameTable::GetName(int32_t anID) const {
  if (anID < 0) return {};
  std::lock_guard lock(cs);
  if (static_cast<size_t>(anID) >= FNames.size()) throw rtl::ERangeError("Range check error");
  return FNames[static_cast<size_t>(anID)];
}

void TXmlNameTable::ReplaceContent(std::vector<std::string> aNames, std::vector<std::vector<int32_t>> aBuckets) {
  std::lock_guard lock(cs);
  FNames = std::move(aNames);
  FHashTable = std::move(aBuckets);
}

int32_t TXmlNameTable::NameCount() const {
  std::lock_guard lock(cs);
  return static_cast<int32_t>(FNames.size());
}

}  // namespace xml
