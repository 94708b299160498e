// The serialiser's reader: TNetReader reads back an object written by
// TNetWriter, from a structure stream (class and property names, once per
// structure position) and a data stream (one tagged value per name). It
// creates the root from its registered class name or reads into an object it
// is given, merges keyed collections into the collection already held, and
// skips whatever the object being read does not publish.
//
// Outside data is never trusted: every count and length is checked against
// the bytes that remain before anything is allocated for it, nesting is
// limited, an unknown value tag is a read error, and a new root is freed when
// reading fails. ReadPersistent (comprw.h) is the only way in; a reader lives
// for one call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/comprw_components.h"
#include "base/sortcoll.h"
#include "rtl/Streams.h"
#include "rtl/Variant.h"
#include "rtl/rtti/ValueStream.h"
#include "rtl/rtti/Collection.h"
#include "rtl/rtti/Component.h"
#include "rtl/rtti/Persistent.h"
#include "rtl/rtti/TypInfo.h"

namespace base {

// The per-position descriptor cache: one entry per name of a structure
// position (nil where the name is resolved every time), recorded for objects
// of one class. Owned by the caller that reads many items against one
// position.
struct TPropCache {
  const rtl::ClassInfo* Class = nullptr;
  std::vector<const rtl::PropInfo*> Props;
};

class TNetReader final : public rtl::TValueReader {
public:
  // Reads values from `data` through a buffer of 2048 bytes; the structure
  // stream is set later (SetStructureStream). Nothing is read here.
  explicit TNetReader(rtl::TStream& data);
  ~TNetReader() override;
  TNetReader(const TNetReader&) = delete;
  TNetReader& operator=(const TNetReader&) = delete;

  // Gives back whatever the buffer holds beyond the last byte used: the data
  // stream then stands just behind that byte.
  void Finish() noexcept;

  // The structure: the rest of a stream (which is left just behind the last
  // byte used when reading ends), or the bytes of a one-stream frame.
  void SetStructureStream(rtl::TStream* structure);
  void SetStructureBytes(std::string bytes);
  // Reads one root object as ReadPersistent does, once the frame is taken.
  rtl::TPersistent* ReadRoot(rtl::TPersistent* objectToUpdate);

  // The bits of a set given as element names until the empty name.
  int32_t ReadSetBits(const rtl::TypeInfo& setType);

  // ---- Filer ---------------------------------------------------------------------
  void DefineProperty(const std::string& name, const rtl::TReaderProc& readData,
                      const rtl::TWriterProc& writeData, bool hasData) override;
  void DefineBinaryProperty(const std::string& name, const rtl::TStreamProc& readData,
                            const rtl::TStreamProc& writeData, bool hasData) override;

  // ---- Structure and properties ---------------------------------------------------
  std::string ReadStructureStr();
  void IncLevel();
  void DecLevel();
  void ReadProperties(rtl::TPersistent* instance, TPropCache* propList);
  void ReadProperty(rtl::TPersistent* instance, const rtl::PropInfo*& propInfo);
  const rtl::PropInfo* FindPropInfo(rtl::TPersistent*& instance, bool& error);
  void ReadPropValue(rtl::TPersistent* instance, const rtl::PropInfo& propInfo);
  // True when reading the next value into this property runs none but the
  // reader's own code (a value kind read here, stored into a data member), so
  // nothing can report meanwhile.
  bool ReadsWithoutOtherCode(const rtl::PropInfo& propInfo);
  void ReadVariantProp(rtl::TPersistent* instance, const rtl::PropInfo& propInfo);
  void ReadCollection(rtl::TCollection* collection);
  // ---- Component trees (comprw_components.cpp) ---------------------------------------
  // A component form: into Root, or a new component (whose class must be
  // ExpectedClass or one of its descendants when that is given).
  rtl::TComponent* ReadRootComponent(rtl::TComponent* Root, const rtl::ClassInfo* ExpectedClass = nullptr);
  rtl::TComponent* ReadComponent(rtl::TComponent* Component);
  void ReadData(rtl::TComponent* Instance);
  void ReadDataInner(rtl::TComponent* Instance);
  void SkipComponent(bool SkipHeader);
  const rtl::ClassInfo& FindComponentClass(const std::string& ClassName);
  rtl::TComponent* FindAncestorComponent(const std::string& Name, const rtl::ClassInfo& ComponentClass);
  void SetObjectIdent(rtl::TPersistent* Instance, const rtl::PropInfo* PropInfo, const std::string& Ident);
  void DoFixupReferences();
  void FreeFixups();
  void SetName(rtl::TComponent* Component, std::string& Name);
  void ReferenceName(std::string& Name);
  // Whether reading goes on after a component failed with Message.
  bool Error(const std::string& Message);
  TComponentReaderEvents Events;

  // ---- Skipping (SkipValue is the value layer's) -------------------------------------
  void SkipProperties();
  void SkipSubStructure();

  // ---- Keyed collections -----------------------------------------------------------
  void ReadSortCollection(TSortCollection* collection);
  void LoadSortCollItem(TSortCollection* collection, TIdentItem* item, TPropCache* propList, bool wasNew);
  TIdentItem* ReadPseudoCollection(TIdentItem* item, const rtl::ClassInfo* itemClass);

  bool InlineMode = false;
  rtl::TStream* StructureStream = nullptr;
  uint8_t level = 1;

protected:
  // A collection value met while skipping: its lists in the structure, its
  // items in the data.
  void SkipCollectionBody() override;

private:
  // Moves the data stream to a position read before.
  void SetDataPosition(int64_t position);

  // The structure, held in memory so that every item can go back to the
  // start of its list without touching a stream.
  uint8_t ReadStructureByte() {
    if (FStructPos >= FStruct.size()) StructureEnded();
    return static_cast<uint8_t>(FStruct[FStructPos++]);
  }
  void SkipStructureBytes(int32_t count) {
    if (count <= 0) return;
    if (static_cast<size_t>(count) > FStruct.size() - FStructPos) StructureEnded();
    FStructPos += static_cast<size_t>(count);
  }
  // Raises EReadError "Stream read error": the structure has no more bytes.
  [[noreturn]] static void StructureEnded();
  int64_t StructurePosition();
  void SetStructurePosition(int64_t position);

  // Bounds the recursion that nested values cause.
  class DepthGuard {
  public:
    explicit DepthGuard(TNetReader& r) : FReader(r) { r.EnterNesting(); }
    ~DepthGuard() { FReader.LeaveNesting(); }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;

  private:
    TNetReader& FReader;
  };
  // Raises the level for a nested list, back on the way out.
  class LevelUp {
  public:
    explicit LevelUp(TNetReader& r) : FReader(r), FSaved(r.level) { r.IncLevel(); }
    ~LevelUp() { FReader.level = FSaved; }
    LevelUp(const LevelUp&) = delete;
    LevelUp& operator=(const LevelUp&) = delete;

  private:
    TNetReader& FReader;
    uint8_t FSaved;
  };

  void ReadInlineObject(rtl::TPersistent* instance);
  void ReadClassProp(rtl::TPersistent* instance, const rtl::PropInfo& propInfo);
  void ReadMethodProp(rtl::TPersistent* instance, const rtl::PropInfo& propInfo);
  // A component value: a reference inside a tree, else an embedded tree.
  void ReadComponentProp(rtl::TPersistent* instance, const rtl::PropInfo& propInfo);

  // Component trees.
  rtl::TComponent* FindExistingComponent(const std::string& ClassName, const std::string& Name);
  rtl::TComponent* CreateComponent(const std::string& ClassName, uint8_t Flags);
  void SetCompName(rtl::TComponent* Component, std::string Name);
  void Recover(rtl::TComponent*& Component, bool Created, const std::string& Message);
  void ComponentCreated(rtl::TComponent* Component);
  void FreeCreatedFrom(size_t Mark) noexcept;
  std::string FindUniqueName(const std::string& Name, const rtl::TComponent* Root);
  std::unique_ptr<TPropFixupList> FFixups;
  std::vector<rtl::TComponent*>* FLoaded = nullptr;
  rtl::TComponent* FLookupRoot = nullptr;
  // The components made by the tree being read, in the order made: freed
  // when reading it fails.
  std::vector<rtl::TComponent*> FCreated;
  // The references assigned in that tree, taken back from the components
  // that survive a failure before the components made are freed.
  struct TAssignedReference {
    rtl::TPersistent* Instance;
    const rtl::PropInfo* Prop;
    rtl::TComponent* Component;
  };
  std::vector<TAssignedReference> FAssigned;
  void TakeBackReferences() noexcept;

  std::string FPropName;
  bool FFinished = false;
  bool FHasStructure = false;
  std::string FStruct;
  size_t FStructPos = 0;
  int64_t FStructBase = 0;  // position of FStruct[0] in StructureStream
};

}  // namespace base
