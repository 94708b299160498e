/*
 * Edits, reads, copies and frees an in-memory XML tree. An edit that takes an existing node first
 * rules out cycles with CheckNewChild, then goes through the child list, which stores the node,
 * points it at its parent and moves its subtree to the owner's name table. Nodes made here take
 * the short path through AppendNew. While its owner lives, a list object works on the owner's
 * FKids, so node and list see the same children. Text reads climb the parent pointers to the
 * document for white space and code page, so a result can change when a node is moved.
 */
#include <cstring>
#include <map>
#include <utility>

#include "rtl/CodePages.h"
#include "rtl/VarConv.h"
#include "xml/xmltree_document.h"
#include "xml/xmltree_internal.h"
#include "xml/xmltree_values.h"

namespace xml {

namespace detail {

// Converted once, on the first call; the reference stays valid afterwards because the string is
// static.
const std::string& ListIndexErrorText() {
  static const std::string text = rtl::Utf8ToAnsi("Ошибка получения элемента списка: индекс выходит за пределы");
  return text;
}

// Blanks are all bytes up to 32, so tabs, line ends and control bytes go too. The casts keep bytes
// from 128 up from counting as negative and being trimmed. For " \tab\n", b stops at 2 and e at 4,
// giving "ab"; an all-blank string ends with b == e and gives the empty string.
std::string TrimBlanks(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
  return s.substr(b, e - b);
}

}  // namespace detail

namespace {
const char* const sNilChild = "A nil node cannot be a child";
const char* const sOwnAncestor = "A node cannot be put under itself or one of its descendants";
}  // namespace

// ---- name characters

bool NameCanBeginWith(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool NameCanContain(char c) noexcept {
  // The colon directly follows '9' in ASCII, so the range '0' to ':' covers the digits and the
  // colon.
  return NameCanBeginWith(c) || (c >= '0' && c <= ':') || c == '&' || c == '-' || c == '.';
}

bool IsName(const std::string& s) noexcept {
  if (s.empty() || !NameCanBeginWith(s[0])) return false;
  for (size_t i = 1; i < s.size(); ++i)
    if (!NameCanContain(s[i])) return false;
  return true;
}

// ---- node list

TXmlNodeList::TXmlNodeList(TXmlNode* anOwnerNode) : FOwnerNode(anOwnerNode) {}

// Its own nodes go with FOwn; an owner's children are the owner's.
TXmlNodeList::~TXmlNodeList() = default;

// The one place that decides where the nodes are stored. Call it afresh in each operation: the
// answer changes when the owner is destroyed.
TXmlRefArray<TXmlNode>& TXmlNodeList::Items() const noexcept { return FOwnerNode ? FOwnerNode->FKids : FOwn; }

IXmlNode TXmlNodeList::Get_Item(int32_t anIndex) const {
  if (anIndex < 0 || anIndex >= Get_Count()) throw XmlTreeException(detail::ListIndexErrorText());
  return Items()[static_cast<size_t>(anIndex)];
}

// Compares pointers, not content; a node that stands in the list twice gives its first position.
int32_t TXmlNodeList::IndexOf(const TXmlNode* aNode) const noexcept {
  const TXmlRefArray<TXmlNode>& items = Items();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == aNode) return static_cast<int32_t>(i);
  return -1;
}

// A list without an owner leaves the node's parent and table alone. The node is not taken out of a
// list it already stands in; only its parent pointer moves to the new owner.
void TXmlNodeList::AdoptNode(TXmlNode* aNode) {
  if (!FOwnerNode) return;
  aNode->FParentNode = FOwnerNode;
  if (aNode->FNames.get() != FOwnerNode->FNames.get()) aNode->SetNameTable(FOwnerNode->FNames.get());
}

void TXmlNodeList::DropParent(TXmlNode* aNode) {
  if (FOwnerNode) aNode->FParentNode = nullptr;
}

// The caller must have ruled out a cycle, as AppendChild and InsertBefore do through
// CheckNewChild. Any index outside 0 to count, not just -1, means the end.
void TXmlNodeList::Insert(TXmlNode* aNode, int32_t anIndex) {
  if (!aNode) throw XmlTreeException(sNilChild);
  if (anIndex < 0 || anIndex > Get_Count()) anIndex = Get_Count();
  Items().insert(static_cast<size_t>(anIndex), aNode);
  AdoptNode(aNode);
}

int32_t TXmlNodeList::Remove(TXmlNode* aNode) {
  const int32_t i = IndexOf(aNode);
  if (i >= 0) Delete(i);
  return i;
}

void TXmlNodeList::Delete(int32_t anIndex) {
  if (anIndex < 0 || anIndex >= Get_Count()) return;
  // The list's reference is handed to this method rather than dropped, so the node is still alive
  // for DropParent; the Release that follows may free it.
  TXmlNode* node = Items().take(static_cast<size_t>(anIndex));
  DropParent(node);
  node->Release();
}

void TXmlNodeList::Replace(int32_t anIndex, TXmlNode* aNode) {
  // The range is tested before nil, so a nil node with an index outside the list is ignored
  // without an exception.
  if (anIndex < 0 || anIndex >= Get_Count()) return;
  if (!aNode) throw XmlTreeException(sNilChild);
  if (Items()[static_cast<size_t>(anIndex)] == aNode) return;
  TXmlNode* old = Items().exchange(static_cast<size_t>(anIndex), aNode);
  DropParent(old);
  AdoptNode(aNode);
  // Last, because this may free the old node, whose parent pointer was written just above.
  old->Release();
}

void TXmlNodeList::Clear() { ClearItems(); }

void TXmlNodeList::ClearItems() {
  TXmlRefArray<TXmlNode>& items = Items();
  // A node since inserted elsewhere points at its newer parent and keeps that pointer. This pass
  // must come before clear(), which may free the nodes.
  for (TXmlNode* node : items)
    if (FOwnerNode && node->FParentNode == FOwnerNode) node->FParentNode = nullptr;
  items.clear();
}

// ---- node

TXmlNode::TXmlNode(TXmlNameTable* aNames) : FNames(aNames) {}

namespace {
// Freeing a deep tree must not recurse once per level: the children whose
// last reference a freed node held wait here, and the outermost destructor
// frees them one by one.
// Each pointer holds the reference its list held.
using TNodeVector = std::vector<TXmlNode*, detail::TArrayAllocator<TXmlNode*>>;
// Null unless an outermost destructor is running in this thread; when set, nested destructors
// queue their children here. Being per thread, it keeps trees freed on different threads apart.
thread_local TNodeVector* tPendingFree = nullptr;
}  // namespace

// Takes one of three ways: a list held elsewhere inherits the children, a nested destructor queues
// them, and the outermost one frees everything in a loop.
TXmlNode::~TXmlNode() {
  TXmlRefArray<TXmlNode>& kids = FKids;
  if (FChilds) {
    // The list's owner pointer is not counted, so it must be cleared before this node goes.
    FChilds->FOwnerNode = nullptr;
    // One count is this node's own FChilds; anything above it is an outside holder.
    if (FChilds->RefCount() != 1) {
      // The holder of the list keeps the nodes, in storage of its own (this
      // node's may be its arena's); none may point here.
      for (TXmlNode* child : kids)
        if (child->FParentNode == this) child->FParentNode = nullptr;
      // Swapping moves the references along with the pointers, so no child's count changes.
      FChilds->FOwn.swap(kids);
      FChilds->FOwn.LeaveArena();
      return;
    }
  }
  if (kids.empty()) return;
  // A child that others hold as well outlives its parent and must not point
  // there; one held only by the tree goes too, and nobody reads it again.
  auto leaveParent = [](TXmlNode* child, const TXmlNode* parent) {
    if (!child->Sole() && child->FParentNode == parent) child->FParentNode = nullptr;
  };
  if (TNodeVector* pending = tPendingFree) {
    while (!kids.empty()) {
      TXmlNode* child = kids.pop_back_taken();
      leaveParent(child, this);
      pending->push_back(child);
    }
    return;
  }
  // The outermost node takes its children from its own list one by one
  // (a wide node's list is not copied); what each frees in turn waits in
  // `items`. A node held only here is destroyed in place, or, when nothing
  // of it lies outside its arena, only its children are taken from it: its
  // memory is left as it is, unwritten, to go with the arena, which is
  // released once for all of them at the end, not once a node.
  TNodeVector items;
  // Set before the first drop, so that every destructor started from the loop queues instead of
  // recursing.
  tPendingFree = &items;
  TXmlArena* arena = nullptr;
  int32_t freed = 0;
  auto drop = [&](TXmlNode* node) {
    TXmlArena* from = TXmlAllocation::ArenaOf(node);
    // The first arena met is the one whose releases are gathered. A node from another arena, from
    // none, or with further holders takes the ordinary Release below.
    if (from && node->Sole() && (from == arena || !arena)) {
      arena = from;
      if (node->ArenaOnly()) {
        // Each child's reference passes to `items` although FKids is not emptied; this node is not
        // read again.
        for (TXmlNode* child : node->FKids) {
          leaveParent(child, node);
          items.push_back(child);
        }
      } else {
        // Ends the object without returning its memory; that is accounted for in `freed`.
        node->~TXmlNode();  // its own children join `items`
      }
      ++freed;
    } else {
      node->Release();
    }
  };
  // Children go last to first, each with its whole subtree before the next. With children A
  // (holding C) and B, B is dropped, then A, which queues C, then C.
  while (!kids.empty()) {
    TXmlNode* child = kids.pop_back_taken();
    leaveParent(child, this);
    drop(child);
    while (!items.empty()) {
      TXmlNode* node = items.back();
      items.pop_back();
      drop(node);
    }
  }
  // Reset before returning: `items` is a local, and the next tree freed on this thread must start
  // a loop of its own.
  tPendingFree = nullptr;
  // Only now, as the arena may hold nodes the loop still had to read. Five nodes dropped in place
  // give a single Release(5).
  if (arena) arena->Release(freed);
}

// Makes the list object on first use. It copies no children and holds no count on this node; the
// destructor cuts the link if the list lives longer.
TXmlNodeList& TXmlNode::GetChilds() {
  if (!FChilds) {
    FChilds = IXmlNodeList(new TXmlNodeList(this));
    FKids.Mark();
  }
  return *FChilds;
}

// Skips CheckNewChild and AdoptNode, so the node must be new, without a parent, and on this node's
// name table. An existing list object shows it at once.
void TXmlNode::AppendNew(TXmlNode* aNode) {
  FKids.push_back(aNode);
  aNode->FParentNode = this;
}

// Starts at the node itself, so a document is its own owner; a subtree outside any document gives
// null. The cost grows with the depth of the node.
TXmlDocument* TXmlNode::OwnerDocument() const noexcept {
  for (const TXmlNode* n = this; n; n = n->FParentNode)
    if (n->Get_NodeType() == NODE_DOCUMENT) return static_cast<TXmlDocument*>(const_cast<TXmlNode*>(n));
  return nullptr;
}

IXmlDocument TXmlNode::Get_OwnerDocument() const { return IXmlDocument(OwnerDocument()); }

int TXmlNode::CodePageForValues() const {
  if (TXmlDocument* doc = OwnerDocument()) return doc->CodePage();
  return EncodingToCodePage(DefaultEncoding);
}

bool TXmlNode::PreservesWhiteSpace() const {
  if (TXmlDocument* doc = OwnerDocument()) return doc->Get_PreserveWhiteSpace();
  return DefaultPreserveWhiteSpace;
}

// The default keeps only the value's text; elements and text nodes override it to keep the type.
void TXmlNode::Set_TypedValue(const Variant& aValue) { Set_Text(rtl::VarToStr(aValue)); }

IXmlNode TXmlNode::CloneNode(bool aDeep) const { return DoCloneNode(aDeep, 0); }

void TXmlNode::CheckNewChild(const TXmlNode* aChild) const {
  if (!aChild) throw XmlTreeException(sNilChild);
  if (aChild == this) throw XmlTreeException(sOwnAncestor);
  // A node without children cannot contain this one, so adding a leaf costs no search.
  if (!aChild->HasChildNodes()) return;
  // Search the new child's whole subtree (a node may stand in two lists, so
  // parent pointers alone do not show every ancestor).
  std::vector<const TXmlNode*> pending{aChild};
  while (!pending.empty()) {
    const TXmlNode* n = pending.back();
    pending.pop_back();
    for (const TXmlNode* c : n->FKids) {
      if (c == this) throw XmlTreeException(sOwnAncestor);
      pending.push_back(c);
    }
  }
}

// An ID means something only in its own table, so each is turned into its name and looked up in
// the new one. If "item" is 7 in the old table and 12 in the new, the first use stores 7 to 12 and
// later ones read the map.
void TXmlNode::SetNameTable(TXmlNameTable* aNames) {
  // One map of IDs for the whole subtree; names are interned exactly. The
  // key holds the whole table pointer: a subtree may mix tables.
  std::map<std::pair<const TXmlNameTable*, int32_t>, int32_t> map;
  auto translate = [&](TXmlNameTable* from, int32_t id) {
    // A negative ID stands for no name and is kept as it is.
    if (id < 0) return id;
    const std::pair<const TXmlNameTable*, int32_t> key{from, id};
    auto it = map.find(key);
    if (it != map.end()) return it->second;
    const int32_t to = aNames->GetID(from->GetName(id), false);
    map.emplace(key, to);
    return to;
  };
  std::vector<TXmlNode*> pending{this};
  while (!pending.empty()) {
    TXmlNode* n = pending.back();
    pending.pop_back();
    TXmlNameTable* from = n->FNames.get();
    if (from != aNames) {
      const int32_t type = n->Get_NodeType();
      // Only these kinds store a name ID of their own here; text, CDATA and comment nodes read a
      // fixed one from their table.
      if (type == NODE_ELEMENT || type == NODE_PROCESSING_INSTRUCTION)
        n->SetNodeNameID(translate(from, n->Get_NodeNameID()));
      for (auto& a : n->FAttrs) a.NameID = translate(from, a.NameID);
      // Comes after the translations, since it may drop the last reference to `from`. The new hold
      // is counted even where the old one was borrowed.
      n->FNames = IXmlNameTable(aNames);
    }
    // Runs even for a node already on the new table, because its descendants may be on another.
    for (TXmlNode* c : n->FKids) pending.push_back(c);
  }
}

IXmlNode TXmlNode::AppendChild(const IXmlNode& aChild) {
  CheckNewChild(aChild.get());
  GetChilds().Insert(aChild.get(), -1);
  return aChild;
}

IXmlNode TXmlNode::InsertBefore(const IXmlNode& aChild, const IXmlNode& aBefore) {
  CheckNewChild(aChild.get());
  TXmlNodeList& list = GetChilds();
  // IndexOf gives -1 when aBefore is not a child of this node, so the new child then goes to the
  // end, as it does for nil.
  list.Insert(aChild.get(), aBefore ? list.IndexOf(aBefore.get()) : -1);
  return aChild;
}

IXmlNode TXmlNode::ReplaceChild(const IXmlNode& aNewChild, const IXmlNode& anOldChild) {
  CheckNewChild(aNewChild.get());
  TXmlNodeList& list = GetChilds();
  const int32_t i = list.IndexOf(anOldChild.get());
  // When the old child is not found nothing changes, yet it is still returned. The caller's
  // reference keeps it alive once the list lets go.
  if (i >= 0) list.Replace(i, aNewChild.get());
  return anOldChild;
}

IXmlNode TXmlNode::RemoveChild(const IXmlNode& aChild) {
  // The test spares a childless node the making of a list object.
  if (!FKids.empty()) GetChilds().Remove(aChild.get());
  return aChild;
}

void TXmlNode::RemoveAllChilds() {
  if (!FKids.empty()) GetChilds().Clear();
}

// The ID must come from this node's own table; it is stored without a check.
IXmlElement TXmlNode::AppendElement(int32_t aNameID) {
  IXmlElement e(new TXmlElement(FNames.get(), aNameID));
  AppendNew(e.get());
  return e;
}

IXmlElement TXmlNode::AppendElement(const std::string& aName) { return AppendElement(FNames->GetID(aName, false)); }

IXmlText TXmlNode::AppendText(const std::string& aData) {
  IXmlText t(new TXmlText(FNames.get(), Variant(aData)));
  AppendNew(t.get());
  return t;
}

IXmlCDATASection TXmlNode::AppendCDATA(const std::string& aData) {
  IXmlCDATASection c(new TXmlCDATASection(FNames.get(), aData));
  AppendNew(c.get());
  return c;
}

IXmlComment TXmlNode::AppendComment(const std::string& aData) {
  IXmlComment c(new TXmlComment(FNames.get(), aData));
  AppendNew(c.get());
  return c;
}

IXmlProcessingInstruction TXmlNode::AppendProcessingInstruction(int32_t aTargetID, const std::string& aData) {
  IXmlProcessingInstruction p(new TXmlProcessingInstruction(FNames.get(), aTargetID, aData));
  AppendNew(p.get());
  return p;
}

IXmlProcessingInstruction TXmlNode::AppendProcessingInstruction(const std::string& aTarget, const std::string& aData) {
  return AppendProcessingInstruction(FNames->GetID(aTarget, false), aData);
}

// The look-up interns a name the table does not have yet; such a new ID matches no attribute.
void TXmlNode::RemoveAttr(const std::string& aName) { RemoveAttr(FNames->GetID(aName, false)); }

void TXmlNode::RemoveAttr(int32_t aNameID) {
  for (auto it = FAttrs.begin(); it != FAttrs.end(); ++it)
    if (it->NameID == aNameID) {
      FAttrs.erase(it);
      return;
    }
}

IXmlElement TXmlNode::AsElement() { return nullptr; }
IXmlText TXmlNode::AsText() { return nullptr; }
IXmlCDATASection TXmlNode::AsCDATASection() { return nullptr; }
IXmlComment TXmlNode::AsComment() { return nullptr; }
IXmlProcessingInstruction TXmlNode::AsProcessingInstruction() { return nullptr; }

// ---- element

const Variant& TXmlElement::SimpleValue() const noexcept {
  // One shared empty value, so that a reference can be returned when nothing is stored.
  static const Variant empty;
  return FData ? *FData : empty;
}

void TXmlElement::SetSimpleValue(const Variant& aValue) {
  // An existing value is overwritten even by an empty one, so FData stays allocated; without one,
  // an empty value allocates nothing.
  if (FData) *FData = aValue;
  else if (!aValue.IsEmpty()) FData = std::make_unique<Variant>(aValue);
}

void TXmlElement::Set_Text(const std::string& aValue) {
  // Children hide the simple value, so they must go for the new text to be seen.
  RemoveAllChilds();
  SetSimpleValue(Variant(aValue));
}

int32_t TXmlElement::Get_DataType() const {
  // An element with no value reports string, whereas an empty text node reports varEmpty.
  if (HasChildNodes() || SimpleValue().IsEmpty()) return rtl::varString;
  return SimpleValue().VType();
}

Variant TXmlElement::Get_TypedValue() const {
  if (HasChildNodes()) return Variant(Get_Text());
  return SimpleValue();
}

void TXmlElement::Set_TypedValue(const Variant& aValue) {
  RemoveAllChilds();
  SetSimpleValue(aValue);
}

std::string TXmlElement::JoinedText(int32_t aDepth) const {
  if (aDepth >= MaxXmlNestingDepth) throw XmlTreeException(sXmlTooDeep);
  if (HasChildNodes()) {
    // Read once for the loop, as each call climbs to the document.
    const bool preserve = PreservesWhiteSpace();
    std::string result;
    for (const TXmlNode* child : FKids) {
      const int32_t type = child->Get_NodeType();
      std::string piece;
      if (type == NODE_TEXT || type == NODE_CDATA_SECTION) piece = child->Get_Text();
      else if (type == NODE_ELEMENT && !IgnoreChildText)
        piece = static_cast<const TXmlElement*>(child)->JoinedText(aDepth + 1);
      else continue;
      if (piece.empty()) continue;
      // Pieces are parted by one space, but never before a CDATA section. Text "a", element "b",
      // CDATA "c" and text "d" give "a bc d" when white space is not preserved.
      if (!result.empty() && !preserve && type != NODE_CDATA_SECTION) result += ' ';
      result += piece;
    }
    return result;
  }
  if (SimpleValue().IsEmpty()) return {};
  return VarToXSTR(SimpleValue(), CodePageForValues());
}

void TXmlElement::RemoveTextChildren() {
  if (FKids.empty()) return;
  TXmlNodeList& list = GetChilds();
  // Backwards, so a deletion does not shift the positions still to be visited.
  for (int32_t i = list.Get_Count() - 1; i >= 0; --i) {
    const int32_t type = list.ItemAt(i)->Get_NodeType();
    if (type == NODE_TEXT || type == NODE_CDATA_SECTION) list.Delete(i);
  }
}

// Replaces the direct text and CDATA children and leaves the others. A section cannot contain
// "]]>", so the text is cut after the first "]": "a]]>b" becomes "a]" and "]>b", which JoinedText
// puts together without a space. Empty text still adds one empty section.
void TXmlElement::ReplaceTextByCDATASection(const std::string& aText) {
  RemoveTextChildren();
  std::string rest = aText;
  for (;;) {
    const size_t pos = rest.find("]]>");
    if (pos == std::string::npos) {
      AppendCDATA(rest);
      return;
    }
    AppendCDATA(rest.substr(0, pos + 1));
    rest.erase(0, pos + 1);
  }
}

void TXmlElement::ReplaceTextByBynaryData(const void* aData, int32_t aSize, int32_t aMaxLineLength) {
  RemoveTextChildren();
  IXmlText t = AppendText(BinToBase64(aData, aSize, aMaxLineLength));
  // Set after the text is in place, because Set_Text and Set_TypedValue clear the flag.
  t->IsBase64Text = true;
}

std::string TXmlElement::GetTextAsBynaryData() const { return Base64ToBin(Get_Text()); }

IXmlNode TXmlElement::DoCloneNode(bool aDeep, int32_t aDepth) const {
  // Bounds the recursion; aDepth grows by one with each level of children.
  if (aDepth >= MaxXmlNestingDepth) throw XmlTreeException(sXmlTooDeep);
  IXmlElement clone(new TXmlElement(FNames.get(), FIdent));
  CopyAttrsTo(*clone);
  if (aDeep && HasChildNodes())
    for (const TXmlNode* child : FKids) {
      IXmlNode c = child->DoCloneNode(true, aDepth + 1);
      clone->AppendNew(c.get());
    }
  return clone;
}

// ---- character data, text, processing instruction

std::string TXmlCharacterData::Get_Text() const {
  // Trimming happens on reading only: FData keeps its blanks and Data() shows them. CDATA sections
  // override this and are never trimmed.
  return PreservesWhiteSpace() ? FData : detail::TrimBlanks(FData);
}

IXmlNode TXmlCDATASection::DoCloneNode(bool, int32_t) const {
  return IXmlNode(new TXmlCDATASection(FNames.get(), FData));
}

IXmlNode TXmlComment::DoCloneNode(bool, int32_t) const { return IXmlNode(new TXmlComment(FNames.get(), FData)); }

TXmlText::TXmlText(TXmlTableHold::Borrowed aNames, const char* aData, size_t aSize, TXmlArena& anArena)
    : TXmlNode(aNames), FSize(static_cast<uint32_t>(aSize)) {
  // Eight bytes still fit in the node; nine go to the arena.
  if (aSize <= kInline) {
    FForm = kShort;
    detail::CopyName(FShort, aData, aSize);
    return;
  }
  if (aSize > UINT32_MAX) {  // beyond what the size holds
    // FForm keeps its default kValue, so the Variant is owned and FSize is not used.
    FValue = new Variant(aData, aSize);
    return;
  }
  auto* bytes = static_cast<char*>(anArena.Allocate(aSize));
  detail::CopyName(bytes, aData, aSize);
  FForm = kInArena;
  FBytes = bytes;
}

TXmlText::~TXmlText() { DropValue(); }

void TXmlText::DropValue() noexcept {
  // Only a Variant belongs to the node; inline bytes need no freeing and arena bytes go with the
  // arena. The node is left in the empty state.
  if (FForm == kValue) delete FValue;
  FForm = kValue;
  FValue = nullptr;
}

void TXmlText::Assign(Variant&& aValue) {
  if (aValue.VType() == rtl::varString && aValue.Str().size() <= kInline) {
    const std::string& s = aValue.Str();
    // `s` refers into aValue, not into this node's union, so it is still valid after the drop. An
    // empty string becomes kShort with size 0, which stays distinct from an empty Variant.
    DropValue();
    FForm = kShort;
    FSize = static_cast<uint32_t>(s.size());
    if (!s.empty()) std::memcpy(FShort, s.data(), s.size());
  } else if (FForm == kValue && FValue) {
    *FValue = std::move(aValue);
  } else {
    // Allocated before the old value is dropped, so a failed allocation leaves the node unchanged.
    // A string over eight bytes lands here or in the existing Variant, never in the arena.
    Variant* value = aValue.IsEmpty() ? nullptr : new Variant(std::move(aValue));
    DropValue();
    FValue = value;
  }
}

std::string TXmlText::Get_Text() const {
  // Unlike character data, string bytes are returned untrimmed, whatever the document's white
  // space rule.
  if (IsString()) return std::string(Bytes());
  return FValue ? VarToXSTR(*FValue, CodePageForValues()) : std::string();
}

int32_t TXmlText::Get_DataType() const {
  if (IsString()) return rtl::varString;
  return FValue ? FValue->VType() : rtl::varEmpty;
}

Variant TXmlText::Get_TypedValue() const {
  if (IsString()) {
    const std::string_view b = Bytes();
    return Variant(b.data(), b.size());
  }
  return FValue ? *FValue : Variant();
}

void TXmlText::Set_Text(const std::string& aValue) {
  Assign(Variant(aValue));
  IsBase64Text = false;
}

void TXmlText::Set_TypedValue(const Variant& aValue) {
  // Assign moves from its argument, so it is given a copy of the caller's value.
  Assign(Variant(aValue));
  IsBase64Text = false;
}

// Uses the constructor with a counted name table; long arena text becomes a Variant, so the copy
// does not depend on this node's arena.
IXmlNode TXmlText::DoCloneNode(bool, int32_t) const { return IXmlNode(new TXmlText(FNames.get(), Get_TypedValue())); }

// The attributes go with the clone: the XML declaration keeps its version and
// encoding there, and a copy without them would be written as another encoding.
IXmlNode TXmlProcessingInstruction::DoCloneNode(bool, int32_t) const {
  IXmlNode clone(new TXmlProcessingInstruction(FNames.get(), FIdent, FData));
  CopyAttrsTo(*static_cast<TXmlNode*>(clone.get()));
  return clone;
}

}  // namespace xml
