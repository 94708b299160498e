// String lists: TStrings, the list of lines with name=value access, and
// TStringList, which stores them and can keep them sorted.
//
// Every comparison (sorting, Find, IndexOf, IndexOfName, duplicates) goes
// through the virtual CompareStrings, so a descendant with a fixed comparison
// sorts and searches by it. Bad indexes raise EStringListError
// "List index out of bounds (<index>)". Lines in Text are joined with CR LF.
// A string list streams its lines as the defined property "Strings".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/rtti/Persistent.h"
#include "rtl/StrUtils.h"

namespace rtl {

class TStrings : public TPersistent {
  RTL_DESCRIBED_CLASS(TStrings)
public:
  virtual int32_t Count() const = 0;
  virtual std::string Get(int32_t index) const = 0;
  virtual void Put(int32_t index, const std::string& value);
  virtual TObject* GetObject(int32_t index) const;
  virtual void PutObject(int32_t index, TObject* object);
  virtual void Insert(int32_t index, const std::string& value) = 0;
  virtual void InsertObject(int32_t index, const std::string& value, TObject* object);
  virtual void Delete(int32_t index) = 0;
  virtual void Clear() = 0;

  virtual int32_t Add(const std::string& value);
  virtual int32_t AddObject(const std::string& value, TObject* object);
  void AddStrings(const TStrings& strings);
  void Append(const std::string& value) { Add(value); }
  virtual int32_t IndexOf(const std::string& value) const;
  // The index of the first line "<name><separator>...", -1 when none.
  virtual int32_t IndexOfName(const std::string& name) const;
  int32_t IndexOfObject(const TObject* object) const;

  // Name and value of a "name=value" line (empty name when there is no separator).
  std::string Names(int32_t index) const;
  std::string ValueFromIndex(int32_t index) const;
  std::string Values(const std::string& name) const;
  // Sets the value of a name; an empty value removes the line.
  void SetValue(const std::string& name, const std::string& value);
  char NameValueSeparator() const noexcept { return FNameValueSeparator; }
  void SetNameValueSeparator(char separator) noexcept { FNameValueSeparator = separator; }

  std::string Text() const;
  void SetText(std::string_view text);  // splits at CR, LF and CR LF

  void BeginUpdate() noexcept { ++FUpdateCount; }
  void EndUpdate() noexcept { if (FUpdateCount > 0) --FUpdateCount; }
  int32_t UpdateCount() const noexcept { return FUpdateCount; }

  bool Equals(const TStrings& other) const;
  void Assign(TPersistent* source) override;
  // "Strings": the lines as a list of strings.
  void DefineProperties(TFiler& filer) override;

  // Negative, 0 or positive. ASCII case-insensitive here.
  virtual int CompareStrings(const std::string& s1, const std::string& s2) const;

protected:
  [[noreturn]] static void IndexError(int32_t index);

private:
  char FNameValueSeparator = '=';
  int32_t FUpdateCount = 0;
};

class TStringList : public TStrings {
  RTL_DESCRIBED_CLASS(TStringList)
public:
  TStringList() = default;

  int32_t Count() const override { return static_cast<int32_t>(FList.size()); }
  std::string Get(int32_t index) const override;
  void Put(int32_t index, const std::string& value) override;
  TObject* GetObject(int32_t index) const override;
  void PutObject(int32_t index, TObject* object) override;
  void Insert(int32_t index, const std::string& value) override;
  void InsertObject(int32_t index, const std::string& value, TObject* object) override;
  void Delete(int32_t index) override;
  void Clear() override { FList.clear(); }
  int32_t AddObject(const std::string& value, TObject* object) override;
  int32_t IndexOf(const std::string& value) const override;
  void Exchange(int32_t index1, int32_t index2);

  // Binary search of a sorted list: true with the index of the first equal
  // line, or false with the index where the value would go.
  virtual bool Find(const std::string& value, int32_t& index) const;
  virtual void Sort();

  bool Sorted() const noexcept { return FSorted; }
  void SetSorted(bool value);
  TDuplicates Duplicates() const noexcept { return FDuplicates; }
  void SetDuplicates(TDuplicates value) noexcept { FDuplicates = value; }
  bool CaseSensitive() const noexcept { return FCaseSensitive; }
  void SetCaseSensitive(bool value);

  // Byte-wise when case-sensitive, ASCII case-insensitive otherwise.
  int CompareStrings(const std::string& s1, const std::string& s2) const override;

private:
  struct Item {
    std::string Str;
    TObject* Obj = nullptr;
  };
  void CheckIndex(int32_t index) const;
  void InsertItem(int32_t index, const std::string& value, TObject* object);

  std::vector<Item> FList;
  bool FSorted = false;
  bool FCaseSensitive = false;
  TDuplicates FDuplicates = dupIgnore;
};

}  // namespace rtl
