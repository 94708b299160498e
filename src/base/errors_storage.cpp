// tVarRecsStorage: filling, translating, copying and carrying an error's
// format, parameters and stack.
#include "base/errors_storage.h"

#include "base/errors.h"
#include "base/errors_faultlog.h"
#include "base/errors_varrec.h"
#include "rtl/Exceptions.h"
#include "rtl/rtti/ClassBuilder.h"
#include "rtl/rtti/ClassRegistry.h"

namespace base {

namespace {
int gInitCount = 0;

void SetErrorStackProp(tVarRecsStorage& s, rtl::TStringList* lines) { s.AssignErrorStack(lines); }
}  // namespace

const rtl::ClassInfo& tVarRecsStorage::StaticClass() {
  static const rtl::ClassInfo info = rtl::ClassBuilder<tVarRecsStorage, tAutoCreatePersistent>("tVarRecsStorage")
                                         .Property("Mes", &tVarRecsStorage::fMes, &tVarRecsStorage::fMes)
                                         .Property("ErrorStack", &tVarRecsStorage::ErrorStack, &SetErrorStackProp)
                                         .Property("ExcMessage", &tVarRecsStorage::fExcMessage,
                                                   &tVarRecsStorage::fExcMessage)
                                         .Build();
  return info;
}

tVarRecsStorage::tVarRecsStorage() : fErrorStack(rtl::MakeOwned<rtl::TStringList>()) {}

tVarRecsStorage::~tVarRecsStorage() { FreeVarRecArray(fVarRecArray); }

// Deep-copies Params by writing them to a memory stream and reading them back, so the stored
// records own their data. The old records are freed first, so Params must not refer to this
// storage's own array. The error stack and exception text stay as they were.
void tVarRecsStorage::FillStorage(const std::string& Mes, TVarRecList Params) {
  FreeVarRecArray(fVarRecArray);
  fMes = Mes;
  tHeapMemStream stream;
  WriteVarRecList(stream, Params);
  stream.SetPosition(0);
  ReadData(stream);
}

rtl::Owned<tVarRecsStorage> tVarRecsStorage::CreateForClient(int32_t Code, const std::string& Mes,
                                                             TVarRecList Params) {
  auto s = rtl::MakeOwned<tVarRecsStorage>();
  s->FillStorage(Mes, Params);
  const std::exception_ptr handled = CurrentHandledException();
  if (handled) s->fExcMessage = ExceptObjectMessage();
  // newMessage is the filled-in text for the stack line only; the storage itself keeps the
  // unformatted Mes for the receiver to translate.
  std::string newMessage = Mes;
  if (!Params.empty()) {
    try {
      newMessage = FormatVarRecs(Mes, Params);
    } catch (const rtl::Exception&) {
      newMessage = Mes;  // a format that does not fit: its own text
    }
  }
  s->fErrorStack = rtl::MakeOwned<rtl::TStringList>();
  bool fromPrevious = false;
  // Rethrowing is how the type of the handled exception is found. A ProcessErrorException hands on
  // the stack its parameter object carries; it counts as the previous error even when it carries
  // none, and the local stack is then not consulted.
  if (handled) {
    try {
      std::rethrow_exception(handled);
    } catch (ProcessErrorException& e) {
      fromPrevious = true;
      if (auto* lines = dynamic_cast<IErrorStackStrings*>(e.GetParamObj()))
        if (rtl::TStrings* stack = lines->GetErrorStack()) s->fErrorStack->AddStrings(*stack);
    } catch (...) {
    }
  }
  if (!fromPrevious) {
    const int32_t c = ErrorsInStack();
    int32_t n = 0;
    while (n < c && ErrorInStackPos(n) == Code) ++n;
    // Leading entries equal to Code are this error itself, which gets its own line at the end.
    // With codes 5, 5, 7, 9 and Code 5, n is 2 and the lines added are 9, then 7. If none match,
    // one entry is still skipped when the first two are equal or the first is 0.
    if (n == 0 && ((c > 1 && ErrorInStackPos(0) == ErrorInStackPos(1)) || (c > 0 && ErrorInStackPos(0) == 0)))
      n = 1;
    for (int32_t i = c - 1; i >= n; --i) {
      const int32_t code = ErrorInStackPos(i);
      s->fErrorStack->Add(rtl::Format("%d=error %d", {code, code}));
    }
    // The exception text is appended only where the message lacks it: "Save failed" and "disk
    // full" give "Save failed: disk full".
    if (!s->fExcMessage.empty() && newMessage.find(s->fExcMessage) == std::string::npos)
      newMessage += ": " + s->fExcMessage;
  }
  s->fErrorStack->Add(rtl::Format("%d=%s", {Code, newMessage}));
  return s;
}

std::string tVarRecsStorage::BuildTranslatedMessage(int32_t Code) const {
  std::string s = fMes;
  // The leading marker character is not part of the format, so the translator must not see it.
  if (!s.empty() && s[0] == TransferMessageChar) s.erase(0, 1);
  // The library's translation, at most 2047 bytes, up to its terminator.
  std::string t = FaultLog().TranslateErrorMessage(Code, s);
  if (t.size() > 2047) t.resize(2047);
  t = std::string(t.c_str());
  try {
    return FormatVarRecs(t, fVarRecArray);
  } catch (...) {
    // The suffix is added only once, even if the translated text already contains it.
    return t.find(IllegalParams) == std::string::npos ? t + IllegalParams : t;
  }
}

void tVarRecsStorage::Assign(rtl::TPersistent* Source) {
  auto* src = dynamic_cast<tVarRecsStorage*>(Source);
  if (!src) {
    tAutoCreatePersistent::Assign(Source);
    return;
  }
  // Without this check FillStorage would free the very records it is about to copy.
  if (src == this) return;
  // Through the record stream, so nothing is shared with the source.
  FillStorage(src->fMes, src->fVarRecArray);
  fExcMessage = src->fExcMessage;
  AssignErrorStack(src->fErrorStack.get());
}

// Adds the records to what the serialiser carries, in the same list form that FillStorage uses.
void tVarRecsStorage::DefineProperties(rtl::TFiler& Filer) {
  tAutoCreatePersistent::DefineProperties(Filer);
  Filer.DefineBinaryProperty(
      "VarArray", [this](rtl::TStream& s) { ReadData(s); }, [this](rtl::TStream& s) { WriteData(s); }, true);
}

void tVarRecsStorage::ReadData(rtl::TStream& Stream) { ReadVarRecList(Stream, fVarRecArray); }

void tVarRecsStorage::WriteData(rtl::TStream& Stream) const { WriteVarRecList(Stream, fVarRecArray); }

// The list is cleared before copying, so Lines must not be this storage's own stack.
void tVarRecsStorage::AssignErrorStack(rtl::TStrings* Lines) {
  if (!fErrorStack) fErrorStack = rtl::MakeOwned<rtl::TStringList>();
  fErrorStack->Clear();
  if (Lines) fErrorStack->AddStrings(*Lines);
}

void InitModule_errors_storage() {
  // Calls nest: after two inits, the first done leaves the class registered and the second removes
  // it.
  if (gInitCount++ > 0) return;
  rtl::RegisterClass(tVarRecsStorage::StaticClass());
}

void DoneModule_errors_storage() {
  if (gInitCount == 0 || --gInitCount > 0) return;
  rtl::UnRegisterClass(tVarRecsStorage::StaticClass());
}

}  // namespace base
