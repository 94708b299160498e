// The name table: every element, attribute and target name of a tree is a
// dense signed 32-bit ID issued here in first-seen order and never forgotten.
// Buckets are fixed at creation (no rehash); they are what a binary save
// writes, and are brought up to date when asked for. Look-ups go through an
// index whose cost does not grow with the names (xmltree_nameindex.h), and
// may ignore the case of the first letter; interning and reading names are
// serialised by one lock, so several threads may share a table.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "xml/xmltree_base.h"
#include "xml/xmltree_nameindex.h"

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
  // GetExactID without the lock, for a table no other thread can reach yet
  // (the own table of a document while the load that made it runs).
  int32_t GetExactIDUnshared(std::string_view aName, uint32_t aHash);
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

  // The buckets (binary saving, diagnostics); call with no other thread
  // interning. std::bad_alloc when they cannot be brought up to date.
  const std::vector<std::vector<int32_t>>& Buckets() const;
  // Replaces every name and bucket at once (the binary load). The caller has
  // checked the content: at least one bucket, the five fixed names first,
  // every ID inside the names and in the bucket of its name's hash.
  void ReplaceContent(std::vector<std::string> aNames, std::vector<std::vector<int32_t>> aBuckets);

private:
  int32_t Append(std::string_view aName, const TXmlNameIndex::TRoom& aRoom);
  std::string_view Keep(std::string_view aName);

  // Names by ID, as views into FBlocks: a name costs its bytes in a big
  // block, not a heap block of its own, and its view never moves.
  TXmlNameViews FNames;
  std::vector<std::unique_ptr<char[]>> FBlocks;
  char* FFree = nullptr;
  size_t FFreeLeft = 0;
  TXmlNameIndex FIndex;
  // The buckets hold the IDs below FBucketed; the rest are added in ID order
  // when the buckets are asked for, as interning a name would have.
  mutable std::vector<std::vector<int32_t>> FHashTable;
  mutable size_t FBucketed = 0;
  int32_t FXmlTextNameID = -1;
  int32_t FXmlCDATASectionNameID = -1;
  int32_t FXmlCommentNameID = -1;
  int32_t FXmlDocumentNameID = -1;
  int32_t FXmlID = -1;
  mutable std::mutex cs;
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
  bool IsBorrowed() const noexcept { return (FBits & 1u) != 0; }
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
