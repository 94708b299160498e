/*
 * Implements a list of text lines in two layers: an abstract base that builds its operations from
 * a few virtual primitives, and a vector-backed list that overrides them. In the base, adding goes
 * from Add to AddObject to InsertObject, so a descendant changes the behaviour by overriding a
 * single step. The vector-backed list overrides AddObject to choose the position by binary search
 * once it is sorted. That search is right only while the items stay ordered by the current
 * CompareStrings, so switching sorting on or changing case sensitivity sorts again.
 */
#include "rtl/rtti/StringList.h"

#include <algorithm>

#include "rtl/rtti/ClassBuilder.h"
#include "rtl/StrUtils.h"

namespace rtl {

namespace {
constexpr const char* kLineBreak = "\r\n";
}  // namespace

// ---- TStrings --------------------------------------------------------------------

const ClassInfo& TStrings::StaticClass() {
  static const ClassInfo info = ClassBuilder<TStrings, TPersistent>("TStrings").Build();
  return info;
}

void TStrings::IndexError(int32_t index) {
  throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

// Generic replacement for descendants without an in-place store. The object is fetched first,
// because Delete drops the line it belongs to.
void TStrings::Put(int32_t index, const std::string& value) {
  TObject* object = GetObject(index);
  Delete(index);
  InsertObject(index, value, object);
}

// By default a list keeps no objects: reads give null and writes are dropped. A descendant that
// stores objects overrides both.
TObject* TStrings::GetObject(int32_t) const { return nullptr; }
void TStrings::PutObject(int32_t, TObject*) {}

// Relies on Insert placing the line exactly at index, since the object is then attached by that
// same index.
void TStrings::InsertObject(int32_t index, const std::string& value, TObject* object) {
  Insert(index, value);
  PutObject(index, object);
}

int32_t TStrings::Add(const std::string& value) { return AddObject(value, nullptr); }

int32_t TStrings::AddObject(const std::string& value, TObject* object) {
  const int32_t index = Count();
  InsertObject(index, value, object);
  return index;
}

// Objects are passed on as pointers, so both lists then refer to the same ones. Each line goes
// through AddObject, so a sorted target places it and applies its duplicate rule.
void TStrings::AddStrings(const TStrings& strings) {
  for (int32_t i = 0; i < strings.Count(); ++i) AddObject(strings.Get(i), strings.GetObject(i));
}

int32_t TStrings::IndexOf(const std::string& value) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (CompareStrings(Get(i), value) == 0) return i;
  }
  return -1;
}

int32_t TStrings::IndexOfName(const std::string& name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    const std::string s = Get(i);
    const size_t p = s.find(FNameValueSeparator);
    // Only the text before the first separator is compared, and a line without a separator cannot
    // match, even if its whole text equals name.
    if (p != std::string::npos && CompareStrings(s.substr(0, p), name) == 0) return i;
  }
  return -1;
}

int32_t TStrings::IndexOfObject(const TObject* object) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (GetObject(i) == object) return i;
  }
  return -1;
}

std::string TStrings::Names(int32_t index) const {
  const std::string s = Get(index);
  const size_t p = s.find(FNameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(0, p);
}

// Splits at the first separator only: "a=b=c" gives the value "b=c", and Names gives "a".
std::string TStrings::ValueFromIndex(int32_t index) const {
  const std::string s = Get(index);
  const size_t p = s.find(FNameValueSeparator);
  return p == std::string::npos ? std::string() : s.substr(p + 1);
}

// An empty result can mean a missing name or a line with nothing after the separator; IndexOfName
// tells them apart.
std::string TStrings::Values(const std::string& name) const {
  const int32_t i = IndexOfName(name);
  return i >= 0 ? ValueFromIndex(i) : std::string();
}

void TStrings::SetValue(const std::string& name, const std::string& value) {
  int32_t i = IndexOfName(name);
  if (!value.empty()) {
    const std::string line = name + FNameValueSeparator + value;
    if (i < 0) {
      Add(line);
    } else {
      // Put keeps the line's position and object. On a sorted TStringList it throws, whereas the
      // Add above is allowed there.
      Put(i, line);
    }
  } else if (i >= 0) {
    Delete(i);
  }
}

std::string TStrings::Text() const {
  std::string result;
  for (int32_t i = 0; i < Count(); ++i) {
    result += Get(i);
    result += kLineBreak;
  }
  return result;
}

// Each pass takes one line and then one line break. "a\r\n\r\nb" gives "a", "" and "b", while
// "a\r\n" gives just "a", because the loop ends once the text is used up. Text therefore reads
// back without an extra blank line.
void TStrings::SetText(std::string_view text) {
  BeginUpdate();
  Clear();
  size_t i = 0;
  while (i < text.size()) {
    const size_t start = i;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
    Add(std::string(text.substr(start, i - start)));
    // CR is tested before LF so that the pair counts as one break; in the other order CR LF would
    // yield an additional empty line.
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
  }
  EndUpdate();
}

bool TStrings::Equals(const TStrings& other) const {
  if (Count() != other.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i) {
    // Compares the strings exactly, not through CompareStrings, so lines differing only in case
    // are unequal. Objects are not compared.
    if (Get(i) != other.Get(i)) return false;
  }
  return true;
}

void TStrings::Assign(TPersistent* source) {
  if (auto* strings = dynamic_cast<TStrings*>(source)) {
    // Without this test, Clear would empty the source before it was copied.
    if (strings == this) return;
    BeginUpdate();
    Clear();
    // Takes over the separator along with the lines. Sorting and duplicate settings are not
    // copied, so the target's own still apply.
    FNameValueSeparator = strings->FNameValueSeparator;
    AddStrings(*strings);
    EndUpdate();
    return;
  }
  TPersistent::Assign(source);
}

void TStrings::DefineProperties(TFiler& filer) {
  // The callbacks capture this, so they must run while the list exists. Reading replaces the
  // current lines and uses Add, so a sorted list puts them in its own order. Only lines are
  // written, not objects, and an empty list reports that it has no data.
  filer.DefineProperty(
      "Strings",
      [this](TReader& reader) {
        reader.ReadListBegin();
        BeginUpdate();
        Clear();
        while (!reader.EndOfList()) Add(reader.ReadString());
        EndUpdate();
        reader.ReadListEnd();
      },
      [this](TWriter& writer) {
        writer.WriteListBegin();
        for (int32_t i = 0; i < Count(); ++i) writer.WriteString(Get(i));
        writer.WriteListEnd();
      },
      Count() > 0);
}

int TStrings::CompareStrings(const std::string& s1, const std::string& s2) const {
  return CompareText(s1, s2);
}

// ---- TStringList -----------------------------------------------------------------

const ClassInfo& TStringList::StaticClass() {
  static const ClassInfo info = ClassBuilder<TStringList, TStrings>("TStringList").Build();
  return info;
}

void TStringList::CheckIndex(int32_t index) const {
  if (index < 0 || index >= Count()) IndexError(index);
}

std::string TStringList::Get(int32_t index) const {
  CheckIndex(index);
  return FList[static_cast<size_t>(index)].Str;
}

void TStringList::Put(int32_t index, const std::string& value) {
  // New text in place could break the order that Find depends on.
  if (FSorted) throw EStringListError("Operation not allowed on sorted string list");
  CheckIndex(index);
  FList[static_cast<size_t>(index)].Str = value;
}

TObject* TStringList::GetObject(int32_t index) const {
  CheckIndex(index);
  return FList[static_cast<size_t>(index)].Obj;
}

void TStringList::PutObject(int32_t index, TObject* object) {
  CheckIndex(index);
  FList[static_cast<size_t>(index)].Obj = object;
}

// Calls the overridden InsertObject, which goes straight to InsertItem; the base version would
// call Insert again without end.
void TStringList::Insert(int32_t index, const std::string& value) { InsertObject(index, value, nullptr); }

void TStringList::InsertObject(int32_t index, const std::string& value, TObject* object) {
  if (FSorted) throw EStringListError("Operation not allowed on sorted string list");
  // An index equal to Count is valid here and appends, unlike in CheckIndex.
  if (index < 0 || index > Count()) IndexError(index);
  InsertItem(index, value, object);
}

// Does no checks of its own: InsertObject has validated the index, and AddObject takes it from
// Count or Find.
void TStringList::InsertItem(int32_t index, const std::string& value, TObject* object) {
  FList.insert(FList.begin() + index, Item{value, object});
}

void TStringList::Delete(int32_t index) {
  CheckIndex(index);
  FList.erase(FList.begin() + index);
}

int32_t TStringList::AddObject(const std::string& value, TObject* object) {
  int32_t index = Count();
  // Find sets index even when it returns false, so a new value lands at its sorted place. Unsorted
  // lists skip the search and append, and the duplicate setting has no effect on them.
  if (FSorted && Find(value, index)) {
    switch (FDuplicates) {
      case dupIgnore:
        // The existing line keeps its own object; the one passed in is not stored.
        return index;
      case dupError:
        throw EStringListError("String list does not allow duplicates");
      case dupAccept:
        break;
    }
  }
  // With dupAccept the new line goes in front of its equals, since Find gives the first of them.
  InsertItem(index, value, object);
  return index;
}

int32_t TStringList::IndexOf(const std::string& value) const {
  if (!FSorted) return TStrings::IndexOf(value);
  int32_t index = 0;
  return Find(value, index) ? index : -1;
}

void TStringList::Exchange(int32_t index1, int32_t index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  std::swap(FList[static_cast<size_t>(index1)], FList[static_cast<size_t>(index2)]);
}

// Searches the half-open range from lo to hi. For "d" in "a", "c", "e": mid 1 holds "c", so lo
// becomes 2; mid 2 holds "e", so hi becomes 2, giving index 2 and false.
bool TStringList::Find(const std::string& value, int32_t& index) const {
  int32_t lo = 0;
  int32_t hi = Count();
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (CompareStrings(FList[static_cast<size_t>(mid)].Str, value) < 0) {
      lo = mid + 1;
    } else {
      // An equal line also moves hi down, which is what leads to the first of several equals.
      hi = mid;
    }
  }
  index = lo;
  return lo < Count() && CompareStrings(FList[static_cast<size_t>(lo)].Str, value) == 0;
}

void TStringList::Sort() {
  // Stable, so lines that compare equal, such as "A" and "a" without case sensitivity, keep their
  // relative order.
  std::stable_sort(FList.begin(), FList.end(),
                   [this](const Item& a, const Item& b) { return CompareStrings(a.Str, b.Str) < 0; });
}

// Sorts only on the change from unsorted to sorted. Switching it off leaves the lines in their
// present order.
void TStringList::SetSorted(bool value) {
  if (value && !FSorted) Sort();
  FSorted = value;
}

void TStringList::SetCaseSensitive(bool value) {
  if (value == FCaseSensitive) return;
  FCaseSensitive = value;
  // The two comparisons order lines differently, so a sorted list must be rearranged before the
  // next Find.
  if (FSorted) Sort();
}

int TStringList::CompareStrings(const std::string& s1, const std::string& s2) const {
  return FCaseSensitive ? CompareStr(s1, s2) : CompareText(s1, s2);
}

}  // namespace rtl
