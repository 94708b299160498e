// Persistent objects: the base of everything the serialiser reads and writes.
//
// A TPersistent copies itself through Assign/AssignTo and can define
// properties of its own beyond the published ones: DefineProperties is called
// with the filer (the serialiser's reader or writer), which offers
// DefineProperty (values written with the writer's value operations) and
// DefineBinaryProperty (raw bytes through a stream). TReader and TWriter are
// the value operations those callbacks use; the serialiser implements them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "rtl/rtti/Object.h"
#include "rtl/rtti/TypInfo.h"

namespace rtl {

class TStream;
class TReader;
class TWriter;

// What a sorted list does with a key it already holds.
enum TDuplicates : uint8_t { dupIgnore = 0, dupAccept = 1, dupError = 2 };

using TReaderProc = std::function<void(TReader&)>;
using TWriterProc = std::function<void(TWriter&)>;
using TStreamProc = std::function<void(TStream&)>;

class TFiler {
public:
  virtual ~TFiler() = default;
  // An empty procedure means "not read" or "not written" by this object.
  virtual void DefineProperty(const std::string& name, const TReaderProc& readData,
                              const TWriterProc& writeData, bool hasData) = 0;
  virtual void DefineBinaryProperty(const std::string& name, const TStreamProc& readData,
                                    const TStreamProc& writeData, bool hasData) = 0;
};

// The value operations a defined property's writer procedure uses.
class TWriter : public TFiler {
public:
  virtual void WriteListBegin() = 0;
  virtual void WriteListEnd() = 0;
  virtual void WriteString(const std::string& value) = 0;
  virtual void WriteWideString(const std::u16string& value) = 0;
  virtual void WriteInteger(int64_t value) = 0;
  virtual void WriteBoolean(bool value) = 0;
  virtual void WriteFloat(double value) = 0;
  virtual void WriteIdent(const std::string& value) = 0;
};

// The value operations a defined property's reader procedure uses.
class TReader : public TFiler {
public:
  virtual void ReadListBegin() = 0;
  virtual void ReadListEnd() = 0;
  virtual bool EndOfList() = 0;
  virtual std::string ReadString() = 0;
  virtual std::u16string ReadWideString() = 0;
  virtual int32_t ReadInteger() = 0;
  virtual int64_t ReadInt64() = 0;
  virtual bool ReadBoolean() = 0;
  virtual double ReadFloat() = 0;
  virtual std::string ReadIdent() = 0;
};

class TPersistent : public TObject {
  RTL_DESCRIBED_CLASS(TPersistent)
public:
  // Copies Source into this object: Source's AssignTo decides. Nil, or a
  // source that does not know this class, raises EConvertError
  // "Cannot assign a <source class or nil> to a <this class>".
  virtual void Assign(TPersistent* source);
  // Defines the object's own non-published properties; nothing by default.
  virtual void DefineProperties(TFiler& filer);
  virtual TPersistent* GetOwner() const { return nullptr; }
  // The class name, after the owner's name path and a dot when there is one.
  virtual std::string GetNamePath() const;

protected:
  virtual void AssignTo(TPersistent* dest);
  [[noreturn]] void AssignError(const TPersistent* source) const;
};

}  // namespace rtl
