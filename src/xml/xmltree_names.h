// The name table: every element, attribute and target name of a tree is a
// dense signed 32-bit ID issued here in first-seen order and never forgotten.
// Buckets are fixed at creation (no rehash). Look-ups may ignore the case of
// the first letter; interning and reading names are serialised by one lock,
// so several threads may share a table.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xmltree_base.h"

namespace xml {

class TXmlNameTable : public TXmlBase {
public:
  // Buckets fixed for life; the five fixed names take IDs 0 to 4.
  explicit TXmlNameTable(int32_t aHashTableSize);

  // The ID of a name, interned when new; -1 for the empty name (nothing added).
  // With AnyCaseFirst the exact name wins, then the name with its first byte
  // lowered, then raised; only that byte and only A-Z / a-z change.
  int32_t GetID(std::string_view aName, bool AnyCaseFirst);
  // GetID with AnyCaseFirst false for a caller that has the name's hash.
  int32_t GetExactID(std::string_view aName, uint32_t aHash);
  // The empty text for a negative ID; rtl::ERangeError beyond the last ID.
  std::string GetName(int32_t anID) const;
  int32_t NameCount() const;
  int32_t BucketCount() const noexcept { return static_cast<int32_t>(FHashTable.size()); }

  static uint32_t NameHashKey(std::string_view aName) noexcept;

  int32_t XmlTextNameID() const noexcept { return FXmlTextNameID; }
  int32_t XmlCDATASectionNameID() const noexcept { return FXmlCDATASectionNameID; }
  int32_t XmlCommentNameID() const noexcept { return FXmlCommentNameID; }
  int32_t XmlDocumentNameID() const noexcept { return FXmlDocumentNameID; }
  int32_t XmlID() const noexcept { return FXmlID; }

  // Read-only view of the buckets (binary saving, diagnostics); call with no
  // other thread interning.
  const std::vector<std::vector<int32_t>>& Buckets() const noexcept { return FHashTable; }
  // Replaces every name and bucket at once (the binary load). The caller has
  // checked the content: at least one bucket, the five fixed names first,
  // every ID inside the names and in the bucket of its name's hash.
  void ReplaceContent(std::vector<std::string> aNames, std::vector<std::vector<int32_t>> aBuckets);

private:
  int32_t TryFind(std::string_view aName, uint32_t hash);
  int32_t FindOrAppend(std::string_view aName, uint32_t hash);
  int32_t FindInBuckets(std::string_view aName, uint32_t hash) const;
  int32_t Append(std::string_view aName, uint32_t hash);
  void IndexName(int32_t anID, uint32_t hash);
  void GrowIndexFor(size_t aCount);
  void PutInBucket(int32_t anID, uint32_t hash);
  size_t SlotOf(uint32_t hash) const noexcept { return hash & (FIndex.size() - 1); }
  std::string_view Keep(std::string_view aName);

  // Views in chunks of a fixed size: appending never moves or copies the
  // views already there, as a growing array would.
  class TViews {
  public:
    size_t size() const noexcept { return FCount; }
    std::string_view operator[](size_t i) const noexcept { return FChunks[i / kChunk][i % kChunk]; }
    void push_back(std::string_view aView) {
      if (FCount / kChunk == FChunks.size()) {
        FChunks.reserve(FChunks.size() + 1);  // so the push below cannot throw and leak
        FChunks.push_back(std::make_unique<std::string_view[]>(kChunk));
      }
      FChunks[FCount / kChunk][FCount % kChunk] = aView;
      ++FCount;
    }
    void pop_back() noexcept { --FCount; }

  private:
    static constexpr size_t kChunk = 4096;
    std::vector<std::unique_ptr<std::string_view[]>> FChunks;
    size_t FCount = 0;
  };

  // Names by ID, as views into FBlocks: a name costs its bytes in a big
  // block, not a heap block of its own, and its view never moves.
  TViews FNames;
  std::vector<std::unique_ptr<char[]>> FBlocks;
  char* FFree = nullptr;
  size_t FFreeLeft = 0;
  std::vector<std::vector<int32_t>> FHashTable;
  int32_t FXmlTextNameID = -1;
  int32_t FXmlCDATASectionNameID = -1;
  int32_t FXmlCommentNameID = -1;
  int32_t FXmlDocumentNameID = -1;
  int32_t FXmlID = -1;
  mutable std::mutex cs;

  // Beside the fixed buckets, an index over every name this table appended
  // itself (full hash and ID, open addressing, grown as names come), so a
  // look-up costs the same however many names share a bucket. It finds what
  // the bucket walk finds; a table whose names came in some other way (a
  // binary load) is searched by its buckets. A slot is chosen by the low
  // bits of the hash: names alike (n1, n2, ...) have hashes in runs, so their
  // slots lie close together, which measured faster than spreading them.
  struct TIndexSlot {
    uint32_t Hash;
    int32_t ID;  // -1: free
  };
  std::vector<TIndexSlot> FIndex;
  size_t FIndexed = 0;
  bool FIndexUsable = true;
};

using IXmlNameTable = rtl::Ref<TXmlNameTable>;

// A node's hold on its name table: a counted reference, or, for the nodes a
// parse makes, a plain pointer, as their arena holds the table for all of
// them (and lives as long as any of them does).
class TXmlTableHold {
public:
  struct Borrowed {
    TXmlNameTable* Table;
  };
  TXmlTableHold(TXmlNameTable* aTable) noexcept : FBits(reinterpret_cast<uintptr_t>(aTable)) {
    if (aTable) aTable->AddRef();
  }
  TXmlTableHold(Borrowed aBorrowed) noexcept : FBits(reinterpret_cast<uintptr_t>(aBorrowed.Table) | 1u) {}
  TXmlTableHold(const TXmlTableHold&) = delete;
  TXmlTableHold& operator=(const TXmlTableHold&) = delete;
  ~TXmlTableHold() { Drop(); }
  // Takes a counted reference on the new table.
  TXmlTableHold& operator=(const IXmlNameTable& aTable) noexcept {
    TXmlNameTable* p = aTable.get();
    if (p) p->AddRef();
    Drop();
    FBits = reinterpret_cast<uintptr_t>(p);
    return *this;
  }

  TXmlNameTable* get() const noexcept { return reinterpret_cast<TXmlNameTable*>(FBits & ~uintptr_t(1)); }
  TXmlNameTable* operator->() const noexcept { return get(); }
  TXmlNameTable& operator*() const noexcept { return *get(); }
  operator IXmlNameTable() const { return IXmlNameTable(get()); }

private:
  void Drop() noexcept {
    if (FBits && !(FBits & 1u)) get()->Release();
  }
  uintptr_t FBits;  // the table; the low bit set when borrowed
};

}  // namespace xml
