#include "xml/xmltree_names.h"

#include <algorithm>
#include <cstring>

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

namespace {
// Names are kept in blocks of this size; a longer name gets a block of its own.
constexpr size_t kNameBlock = 64 * 1024;
}  // namespace

std::string_view TXmlNameTable::Keep(std::string_view aName) {
  if (aName.size() > FFreeLeft) {
    const size_t size = aName.size() > kNameBlock / 4 ? aName.size() : kNameBlock;
    FBlocks.reserve(FBlocks.size() + 1);  // so the push below cannot throw and leak
    auto block = std::make_unique<char[]>(size);
    char* at = block.get();
    FBlocks.push_back(std::move(block));
    if (size != kNameBlock) {
      std::memcpy(at, aName.data(), aName.size());
      return std::string_view(at, aName.size());
    }
    FFree = at;
    FFreeLeft = size;
  }
  char* at = FFree;
  std::memcpy(at, aName.data(), aName.size());
  FFree += aName.size();
  FFreeLeft -= aName.size();
  return std::string_view(at, aName.size());
}

int32_t TXmlNameTable::TryFind(std::string_view aName, uint32_t hash) {
  if (FIndexUsable && FIndexed != FNames.size()) FIndexUsable = false;
  if (!FIndexUsable) return FindInBuckets(aName, hash);
  if (FIndex.empty()) return -1;
  const size_t mask = FIndex.size() - 1;
  for (size_t i = SlotOf(hash);; i = (i + 1) & mask) {
    const TIndexSlot& slot = FIndex[i];
    if (slot.ID < 0) return -1;
    if (slot.Hash == hash && FNames[static_cast<size_t>(slot.ID)] == aName) return slot.ID;
  }
}

// Sizes the index for aCount names at most half full, moving the slots over.
void TXmlNameTable::GrowIndexFor(size_t aCount) {
  if (aCount * 2 <= FIndex.size()) return;
  size_t size = FIndex.empty() ? 64 : FIndex.size();
  while (aCount * 2 > size) size *= 2;
  std::vector<TIndexSlot> old(size, TIndexSlot{0, -1});
  old.swap(FIndex);
  const size_t mask = FIndex.size() - 1;
  for (const TIndexSlot& slot : old) {
    if (slot.ID < 0) continue;
    size_t i = SlotOf(slot.Hash);
    while (FIndex[i].ID >= 0) i = (i + 1) & mask;
    FIndex[i] = slot;
  }
}

void TXmlNameTable::IndexName(int32_t anID, uint32_t hash) {
  GrowIndexFor(FIndexed + 1);
  const size_t mask = FIndex.size() - 1;
  size_t i = SlotOf(hash);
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

// A name that cannot go into its bucket is not kept either.
void TXmlNameTable::PutInBucket(int32_t anID, uint32_t hash) {
  try {
    FHashTable[hash % FHashTable.size()].push_back(anID);
  } catch (...) {
    FNames.pop_back();
    throw;
  }
}

int32_t TXmlNameTable::Append(std::string_view aName, uint32_t hash) {
  const auto id = static_cast<int32_t>(FNames.size());
  FNames.push_back(Keep(aName));
  PutInBucket(id, hash);
  if (FIndexUsable) IndexName(id, hash);
  return id;
}

// The look-up and, for a new name, the append with one walk of the index:
// the free slot where the walk stopped is where the new name goes.
int32_t TXmlNameTable::FindOrAppend(std::string_view aName, uint32_t hash) {
  if (FIndexUsable && FIndexed != FNames.size()) FIndexUsable = false;
  if (!FIndexUsable) {
    const int32_t id = FindInBuckets(aName, hash);
    return id >= 0 ? id : Append(aName, hash);
  }
  GrowIndexFor(FIndexed + 1);
  const size_t mask = FIndex.size() - 1;
  size_t i = SlotOf(hash);
  for (;; i = (i + 1) & mask) {
    const TIndexSlot& slot = FIndex[i];
    if (slot.ID < 0) break;
    if (slot.Hash == hash && FNames[static_cast<size_t>(slot.ID)] == aName) return slot.ID;
  }
  const auto id = static_cast<int32_t>(FNames.size());
  FNames.push_back(Keep(aName));
  PutInBucket(id, hash);
  FIndex[i] = TIndexSlot{hash, id};
  ++FIndexed;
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
  return FindOrAppend(aName, aHash);
}

std::string TXmlNameTable::GetName(int32_t anID) const {
  if (anID < 0) return {};
  std::lock_guard lock(cs);
  if (static_cast<size_t>(anID) >= FNames.size()) throw rtl::ERangeError("Range check error");
  return std::string(FNames[static_cast<size_t>(anID)]);
}

void TXmlNameTable::ReplaceContent(std::vector<std::string> aNames, std::vector<std::vector<int32_t>> aBuckets) {
  // Copied into blocks of their own first, so a failure leaves the table as it was.
  TViews views;
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t total = 0;
  for (const std::string& n : aNames) total += n.size();
  if (total > 0) blocks.push_back(std::make_unique<char[]>(total));
  char* at = total > 0 ? blocks.front().get() : nullptr;
  for (const std::string& n : aNames) {
    if (!n.empty()) std::memcpy(at, n.data(), n.size());
    views.push_back(std::string_view(at, n.size()));
    at += n.size();
  }
  std::lock_guard lock(cs);
  FNames = std::move(views);
  FBlocks = std::move(blocks);
  FFree = nullptr;
  FFreeLeft = 0;
  FHashTable = std::move(aBuckets);
  // The index knows none of these names; the buckets are searched from now on.
  FIndexUsable = false;
}

int32_t TXmlNameTable::NameCount() const {
  std::lock_guard lock(cs);
  return static_cast<int32_t>(FNames.size());
}

}  // namespace xml
