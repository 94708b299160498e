// TNetWriter: writes one object, with everything reachable through its
// published properties, as a structure stream and a data stream. The data go
// through the value writer's buffer; the structure is written directly, and
// for collections it is recorded once for the first item and checked for
// every later one (a nested collection first filled in a later item gets its
// names inserted into the recorded list). The property list selected for a
// class is built once per write. A writer lives for one WritePersistent call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/comprw_format.h"
#include "base/comprw_mask.h"
#include "base/mmstream.h"
#include "rtl/rtti/ValueStream.h"

namespace rtl {
class TCollection;
class TCustomMemoryStream;
class TComponent;
}  // namespace rtl

namespace base {

class TIdentItem;
class TSortCollection;
class TNetWriter;

// Decides per keyed item whether it is written.
class INetWriterFilter {
public:
  virtual ~INetWriterFilter() = default;
  // Receives the filter that this one replaces.
  virtual void SavePrevFilter(std::shared_ptr<INetWriterFilter> APrevFilter) = 0;
  // May clear ToWrite (True on entry). Col is nil for a lone item written as root.
  virtual void OnNeedWriteSortColItem(TNetWriter& Writer, TSortCollection* Col, TIdentItem* Item, bool& ToWrite) = 0;
};

// The filter every writer starts with: the item's own CanBeTransfered decides.
class TTransferNetWriterFilterClass : public INetWriterFilter {
public:
  void SavePrevFilter(std::shared_ptr<INetWriterFilter>) override {}
  void OnNeedWriteSortColItem(TNetWriter& Writer, TSortCollection* Col, TIdentItem* Item, bool& ToWrite) override;
};

// The per-write cache of the property list selected for each class met.
class IPropListStorage {
public:
  virtual ~IPropListStorage() = default;
  virtual bool GetPropListFor(const rtl::ClassInfo* InstanceClass,
                              const std::vector<const rtl::PropInfo*>*& PropList) = 0;
  virtual const std::vector<const rtl::PropInfo*>& AddPropList(const rtl::ClassInfo* InstanceClass,
                                                               std::vector<const rtl::PropInfo*> PropList) = 0;
};

struct TPropListInfo {
  const rtl::ClassInfo* ClassType = nullptr;
  std::vector<const rtl::PropInfo*> PropList;
};

class TMultiClassPropListStorage : public IPropListStorage {
public:
  // Compares class identity with every record.
  bool GetPropListFor(const rtl::ClassInfo* InstanceClass,
                      const std::vector<const rtl::PropInfo*>*& PropList) override;
  // Appends a record without looking for an existing one.
  const std::vector<const rtl::PropInfo*>& AddPropList(const rtl::ClassInfo* InstanceClass,
                                                       std::vector<const rtl::PropInfo*> PropList) override;

private:
  std::vector<std::unique_ptr<TPropListInfo>> FRecords;
};

class TNetWriter : public rtl::TValueWriter {
public:
  // AStructureStream receives the structure, s the data. Mask "*": no mask;
  // the empty text: a mask that admits nothing; otherwise the parsed mask.
  static std::unique_ptr<TNetWriter> CreateForTwoStreams(rtl::TStream* AStructureStream, rtl::TStream& s,
                                                         const std::string& Mask);
  // The one-stream form into s: a size placeholder at s's position, the
  // structure behind it, the data appended when the writer is destroyed.
  static std::unique_ptr<TNetWriter> CreateForOneStream(rtl::TStream& s, const std::string& Mask);
  // Destroy() unless it ran; failures are lost here.
  ~TNetWriter() override;

  // Writes c (nothing for nil). The structure stream must stand at its end.
  void WritePersistent(rtl::TPersistent* c);
  // Flushes the data, frees the mask and, in the one-stream form, completes
  // the frame (also when flushing failed); the first failure is raised.
  void Destroy();
  // Writes the structure length into the frame and appends the data.
  rtl::TStream* FinalizeOneStream();

  // The filer's callbacks for the object's own properties.
  void DefineProperty(const std::string& Name, const rtl::TReaderProc& ReadData, const rtl::TWriterProc& WriteData,
                      bool HasData) override;
  void DefineBinaryProperty(const std::string& Name, const rtl::TStreamProc& ReadData,
                            const rtl::TStreamProc& WriteData, bool HasData) override;
  void SetRoot(rtl::TComponent* Value) override;

  // A nil filter is ignored; a new one learns the one it replaces.
  void SetNetWriterFilter(std::shared_ptr<INetWriterFilter> ANetWriterFilter);
  bool NeedWriteSortColItem(TSortCollection* Col, TIdentItem* Item);

  // Structure primitives, at the structure stream's position.
  void WriteStructureStr(const std::string& Value);
  void WritePropName(const std::string& PropName);
  void WritePropListEnd();
  void InsertStructureBytes(int32_t Bytes);
  void IncLevel();
  void DecLevel();

  // Property selection.
  virtual bool NeedWriteInstanceProperty(const rtl::TObject& Instance, const rtl::PropInfo& PropInfo);
  virtual bool NeedWriteReadOnlyProperty(const rtl::ClassInfo& InstanceClass, const rtl::PropInfo& PropInfo);
  virtual bool NeedWriteProperty(const rtl::ClassInfo& InstanceClass, const std::string& InstanceClassName,
                                 const rtl::PropInfo& PropInfo);
  bool PropInMask(const std::string& PropName, const std::string& InstanceClassName) const;
  virtual bool WriteEnums() const { return false; }
  const std::vector<const rtl::PropInfo*>& FillPropList(const rtl::ClassInfo& InstanceClass);
  // Every published property of the class, in property-index order.
  virtual std::vector<const rtl::PropInfo*> DefaultGetPropList(const rtl::ClassInfo& InstanceClass);
  // Keeps, in place and in order, the properties NeedWriteProperty selects.
  virtual void DoGetPropList(const rtl::ClassInfo& InstanceClass, std::vector<const rtl::PropInfo*>& PropList);
  virtual std::unique_ptr<IPropListStorage> CreateSortCollPropListStorage();
  virtual const rtl::ClassInfo& GetInstanceClass(const rtl::TObject& Instance) { return Instance.ClassType(); }

  // Writing.
  void WriteProperties(rtl::TPersistent& Instance);
  virtual void IntWriteProperties(rtl::TPersistent& Instance, IPropListStorage& Storage);
  void WriteProperty(rtl::TPersistent& Instance, const rtl::PropInfo& PropInfo);
  virtual int32_t getOrdPropValue(const rtl::TObject& AInstance, const rtl::PropInfo& APropInfo);
  virtual std::string getStrPropValue(const rtl::TObject& AInstance, const rtl::PropInfo& APropInfo);
  virtual void WriteStringValue(const rtl::TObject& Instance, const rtl::PropInfo& PropInfo, const std::string& Value);
  void WriteDescendent(rtl::TComponent* Root);
  void WriteComponent(rtl::TComponent* Component);

  // Collections.
  void WriteCollection(rtl::TCollection* Value);
  virtual void WriteSortCollection(TSortCollection* Value);
  void WritePseudoCollection(TIdentItem* Value);
  void WriteEmptyCollection();
  std::unique_ptr<TMask> CollectionSubmask() const;
  int32_t SortColCount(TSortCollection* Col) const;
  virtual TIdentItem* SortColItemByIndex(TSortCollection* Col, int32_t ItemIndex);

  uint8_t Level() const noexcept { return level; }
  bool IsRecording() const noexcept { return ToWriteStructure; }
  rtl::TStream* GetStructureStream() const noexcept { return StructureStream; }
  const TMask* GetCurrentMask() const noexcept { return CurrentMask.get(); }
  rtl::TComponent* GetLookupRoot() const noexcept { return FLookupRoot; }

protected:
  TNetWriter(rtl::TStream* AStructureStream, rtl::TStream& s, const std::string& Mask);

private:
  void WritePersistentToInternalStream(rtl::TPersistent* c);
  void WriteStructureName(const char* Value, size_t Size);
  void WriteObjectProperty(rtl::TPersistent& Instance, const rtl::PropInfo& PropInfo);
  void WriteOrdinalProperty(rtl::TPersistent& Instance, const rtl::PropInfo& PropInfo);
  void WriteComponentData(rtl::TComponent* Component);
  void WriteCollectionProperty(const std::string& Name, rtl::TCollection* Value);
  void WriteSortCollectionProperty(const std::string& Name, TSortCollection* Value);
  // Recording of the item structure starts over when it was recorded empty.
  void SwitchToRecordingIfEmpty(int64_t StruPos);
  uint8_t ReadStructureByte();
  bool ItemMaskAdmitsNothing(const TMask* ItemMask) const;
  bool Tracing() const noexcept { return FTracing; }

  std::string FPropPath;
  rtl::TComponent* FLookupRoot = nullptr;
  std::unique_ptr<tHeapMemStream> OwnInternalStream;
  int64_t OneStreamStartPosition = 0;
  rtl::TStream* OneStream = nullptr;
  std::shared_ptr<INetWriterFilter> FNetWriterFilter;
  std::unique_ptr<TMask> CurrentMask;
  std::unique_ptr<IPropListStorage> PropListStorage;
  bool ToWriteStructure = true;
  bool WriteAllProperties = DefWriteAllProperties;
  rtl::TStream* StructureStream = nullptr;
  rtl::TCustomMemoryStream* FStructureMemory = nullptr;  // the structure stream, when it is one in memory
  uint8_t level = 0;
  bool FTracing = false;
  bool FDestroyed = false;
};

}  // namespace base
