// tVarRecsStorage: an error made to cross a module or machine boundary as a
// message format plus its parameters (so the receiver translates the format
// before filling it in), the text of the exception that was being handled,
// and an error stack of lines "code=message", the storage's own error last.
// The serialiser carries it by its published properties Mes, ErrorStack and
// ExcMessage and the defined property "VarArray" (the variant-record stream
// of its records).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "base/VarRecUt.h"
#include "base/mmstream.h"
#include "rtl/rtti/StringList.h"

namespace base {

inline constexpr char TransferMessageChar = '\x01';
inline constexpr char IllegalParams[] = "** Illegal parameters **";
inline constexpr char IID_IErrorStackStrings[] = "{ADC5D395-8B97-4D0E-845A-B60AFBFBF141}";

// The error stack of an object, without reference counting.
class IErrorStackStrings {
public:
  virtual rtl::TStrings* GetErrorStack() = 0;

protected:
  ~IErrorStackStrings() = default;
};

class tVarRecsStorage : public tAutoCreatePersistent, public IErrorStackStrings {
  RTL_DESCRIBED_CLASS(tVarRecsStorage)
public:
  // An empty storage with an empty error stack.
  tVarRecsStorage();
  ~tVarRecsStorage() override;
  // A storage made for an error of Code with the format Mes and Params.
  static rtl::Owned<tVarRecsStorage> CreateForClient(int32_t Code, const std::string& Mes, TVarRecList Params);
  static rtl::Owned<tVarRecsStorage> CreateForClient(int32_t Code, const std::string& Mes,
                                                     std::initializer_list<TVarRec> Params) {
    return CreateForClient(Code, Mes, TVarRecList(Params.begin(), Params.size()));
  }

  // The format and a deep copy of Params.
  void FillStorage(const std::string& Mes, TVarRecList Params);
  // The translated format filled with the records; a format that does not
  // fit them gives the translated format with IllegalParams after it.
  std::string BuildTranslatedMessage(int32_t Code) const;
  // A deep copy of another storage; other sources are refused.
  void Assign(rtl::TPersistent* Source) override;
  void DefineProperties(rtl::TFiler& Filer) override;
  void ReadData(rtl::TStream& Stream);
  void WriteData(rtl::TStream& Stream) const;

  rtl::TStrings* GetErrorStack() override { return fErrorStack.get(); }
  // Copies the lines of Lines (nil: none).
  void AssignErrorStack(rtl::TStrings* Lines);

  const std::string& Mes() const { return fMes; }
  void SetMes(const std::string& v) { fMes = v; }
  const std::string& ExcMessage() const { return fExcMessage; }
  void SetExcMessage(const std::string& v) { fExcMessage = v; }
  rtl::TStringList* ErrorStack() const { return fErrorStack.get(); }
  const TArrayOfConst& VarRecArray() const { return fVarRecArray; }

private:
  TArrayOfConst fVarRecArray;
  std::string fMes;
  std::string fExcMessage;
  rtl::Owned<rtl::TStringList> fErrorStack;
};

// Registers tVarRecsStorage with the class registry (once).
void InitModule_errors_storage();
void DoneModule_errors_storage();

}  // namespace base
