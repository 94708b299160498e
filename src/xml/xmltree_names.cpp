#include "xml/xmltree_names.h"

#include <cstring>

#include "xml/xmltree_internal.h"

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
  const size_t n = aName.size();
  if (n > FFreeLeft) {
    const size_t size = n > kNameBlock / 4 ? n : kNameBlock;
    FBlocks.reserve(FBlocks.size() + 1);  // so the push below cannot throw and leak
    auto block = std::make_unique_for_overwrite<char[]>(size);
    char* at = block.get();
    FBlocks.push_back(std::move(block));
    if (size != kNameBlock) {
      std::memcpy(at, aName.data(), n);
      return std::string_view(at, n);
    }
    FFree = at;
    FFreeLeft = size;
  }
  char* at = FFree;
  detail::CopyName(at, aName.data(), n);
  FFree += n;
  FFreeLeft -= n;
  return std::string_view(at, n);
}

int32_t TXmlNameTable::Append(std::string_view aName, const TXmlNameIndex::TRoom& aRoom) {
  const auto id = static_cast<int32_t>(FNames.size());
  FNames.push_back(Keep(aName));
  FIndex.Commit(aRoom, id);
  return id;
}

int32_t TXmlNameTable::GetID(std::string_view aName, bool AnyCaseFirst) {
  if (aName.empty()) return -1;
  const uint32_t hash = NameHashKey(aName);
  std::lock_guard lock(cs);
  TXmlNameIndex::TRoom room;
  int32_t id = FIndex.Find(aName, hash, FNames, &room);
  if (id >= 0 || !AnyCaseFirst) return id >= 0 ? id : Append(aName, room);
  const char first = aName.front();
  if ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')) {
    std::string other(aName);
    // Lowered first, then raised: for a name that begins with a letter only
    // one of the two differs from the name itself.
    other[0] = static_cast<char>(first >= 'A' && first <= 'Z' ? first + 32 : first - 32);
    id = FIndex.Find(other, NameHashKey(other), FNames);
    if (id >= 0) return id;
  }
  // A plain look-up changes nothing, so the room found first still holds.
  return Append(aName, room);
}

int32_t TXmlNameTable::GetExactID(std::string_view aName, uint32_t aHash) {
  std::lock_guard lock(cs);
  return GetExactIDUnshared(aName, aHash);
}

int32_t TXmlNameTable::GetExactIDUnshared(std::string_view aName, uint32_t aHash) {
  if (aName.empty()) return -1;
  TXmlNameIndex::TRoom room;
  const int32_t id = FIndex.Find(aName, aHash, FNames, &room);
  return id >= 0 ? id : Append(aName, room);
}

const std::vector<std::vector<int32_t>>& TXmlNameTable::Buckets() const {
  std::lock_guard lock(cs);
  for (; FBucketed < FNames.size(); ++FBucketed)
    FHashTable[NameHashKey(FNames[FBucketed]) % FHashTable.size()].push_back(static_cast<int32_t>(FBucketed));
  return FHashTable;
}

std::string TXmlNameTable::GetName(int32_t anID) const {
  if (anID < 0) return {};
  std::lock_guard lock(cs);
  if (static_cast<size_t>(anID) >= FNames.size()) throw rtl::ERangeError("Range check error");
  return std::string(FNames[static_cast<size_t>(anID)]);
}

void TXmlNameTable::ReplaceContent(std::vector<std::string> aNames, std::vector<std::vector<int32_t>> aBuckets) {
  // Built apart first, so a failure leaves the table as it was.
  TXmlNameViews views;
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
  // A name is found as its bucket finds it: the first of its bytes in bucket
  // order; a name in no bucket is not found at all.
  TXmlNameIndex index;
  for (const auto& bucket : aBuckets)
    for (const int32_t id : bucket) {
      const std::string_view name = views[static_cast<size_t>(id)];
      TXmlNameIndex::TRoom room;
      if (index.Find(name, NameHashKey(name), views, &room) < 0) index.Commit(room, id);
    }
  std::lock_guard lock(cs);
  FNames = std::move(views);
  FBlocks = std::move(blocks);
  FFree = nullptr;
  FFreeLeft = 0;
  FIndex = std::move(index);
  FHashTable = std::move(aBuckets);
  FBucketed = FNames.size();
}

int32_t TXmlNameTable::NameCount() const {
  std::lock_guard lock(cs);
  return static_cast<int32_t>(FNames.size());
}

}  // namespace xml
