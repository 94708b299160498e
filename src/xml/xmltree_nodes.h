// The node model: reference-counted nodes over a name table, the child list,
// attributes as (name ID, Variant) pairs, the typed attribute view, selection
// by name path, cloning and casts.
//
// Counted references: a caller's Ref, a child list's reference on each node,
// a node's on its child list and on its name table. A parent pointer does not
// count. Every edit keeps the tree a tree: a node is never put under itself
// or a descendant, nil children are refused, and a child list that outlives
// its owner leaves no child pointing at the freed owner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rtl/Variant.h"
#include "xml/xmltree_arrays.h"
#include "xml/xmltree_base.h"
#include "xml/xmltree_names.h"

namespace xml {

using rtl::Variant;

inline constexpr int32_t NODE_INVALID = 0;
inline constexpr int32_t NODE_ELEMENT = 1;
inline constexpr int32_t NODE_ATTRIBUTE = 2;
inline constexpr int32_t NODE_TEXT = 3;
inline constexpr int32_t NODE_CDATA_SECTION = 4;
inline constexpr int32_t NODE_ENTITY_REFERENCE = 5;
inline constexpr int32_t NODE_ENTITY = 6;
inline constexpr int32_t NODE_PROCESSING_INSTRUCTION = 7;
inline constexpr int32_t NODE_COMMENT = 8;
inline constexpr int32_t NODE_DOCUMENT = 9;
inline constexpr int32_t NODE_DOCUMENT_TYPE = 10;
inline constexpr int32_t NODE_DOCUMENT_FRAGMENT = 11;
inline constexpr int32_t NODE_NOTATION = 12;

class TXmlNode;
class TXmlNodeList;
class TXmlElement;
class TXmlText;
class TXmlCDATASection;
class TXmlComment;
class TXmlProcessingInstruction;
class TXmlDocument;
class TXmlSource;
class TXmlWriter;
namespace detail { class TXmlTextParser; }

using IXmlNode = rtl::Ref<TXmlNode>;
using IXmlNodeList = rtl::Ref<TXmlNodeList>;
using IXmlElement = rtl::Ref<TXmlElement>;
using IXmlText = rtl::Ref<TXmlText>;
using IXmlCDATASection = rtl::Ref<TXmlCDATASection>;
using IXmlComment = rtl::Ref<TXmlComment>;
using IXmlProcessingInstruction = rtl::Ref<TXmlProcessingInstruction>;
using IXmlDocument = rtl::Ref<TXmlDocument>;

// Name characters: a name begins with A-Z, a-z or "_" and goes on with those,
// digits, "&", "-", "." and ":"; no byte of 128 or above.
bool NameCanBeginWith(char aChar) noexcept;
bool NameCanContain(char aChar) noexcept;
bool IsName(const std::string& s) noexcept;

class TXmlNodeList : public TXmlBase {
public:
  explicit TXmlNodeList(TXmlNode* anOwnerNode);
  ~TXmlNodeList() override;

  int32_t Get_Count() const noexcept { return static_cast<int32_t>(Items().size()); }
  // XmlTreeException (list index error) outside 0 to count - 1.
  IXmlNode Get_Item(int32_t anIndex) const;
  std::string Get_XML() const;

  int32_t IndexOf(const TXmlNode* aNode) const noexcept;
  // At anIndex, or at the end for -1. The node gets the owner as parent and
  // is brought onto the owner's name table. Nil is refused.
  void Insert(TXmlNode* aNode, int32_t anIndex);
  int32_t Remove(TXmlNode* aNode);
  void Delete(int32_t anIndex);
  void Replace(int32_t anIndex, TXmlNode* aNode);
  void Clear();

  TXmlNode* OwnerNode() const noexcept { return FOwnerNode; }
  TXmlNode* ItemAt(int32_t anIndex) const noexcept { return Items()[static_cast<size_t>(anIndex)]; }

  // Appends every node read from the source until it is exhausted or an end
  // tag begins (left on its "/"); aDepth is the element depth of the list's
  // content.
  void ParseXML(TXmlSource& aXML, TXmlNameTable* aNames, bool aPreserveWhiteSpace, int32_t aDepth = 1);

private:
  friend class TXmlNode;
  friend class TXmlElement;
  friend class TXmlWriter;
  friend class TXmlDocument;
  friend class detail::TXmlTextParser;
  void ClearItems();
  void AdoptNode(TXmlNode* aNode);
  void DropParent(TXmlNode* aNode);
  // The nodes: the owner's children while it lives, else the list's own.
  TXmlRefArray<TXmlNode>& Items() const noexcept;

  TXmlNode* FOwnerNode;
  // Used only without an owner: a free-standing list, or one whose owner
  // went while it was held (it then took the children over).
  mutable TXmlRefArray<TXmlNode> FOwn;
};

class TXmlNode : public TXmlBase {
public:
  ~TXmlNode() override;

  // ---- identity, text and value
  IXmlNameTable Get_NameTable() const { return FNames; }
  TXmlNameTable& Names() const noexcept { return *FNames; }
  std::string Get_NodeName() const { return FNames->GetName(Get_NodeNameID()); }
  virtual int32_t Get_NodeNameID() const = 0;
  virtual int32_t Get_NodeType() const = 0;
  virtual std::string Get_Text() const = 0;
  virtual void Set_Text(const std::string& aValue) = 0;
  virtual int32_t Get_DataType() const { return rtl::varString; }
  virtual Variant Get_TypedValue() const { return Variant(Get_Text()); }
  virtual void Set_TypedValue(const Variant& aValue);
  std::string Get_XML() const;

  IXmlNode CloneNode(bool aDeep) const;

  // ---- navigation
  IXmlNode Get_ParentNode() const { return IXmlNode(FParentNode); }
  TXmlNode* ParentNode() const noexcept { return FParentNode; }
  IXmlDocument Get_OwnerDocument() const;
  TXmlDocument* OwnerDocument() const noexcept;
  IXmlNodeList Get_ChildNodes() { return IXmlNodeList(&GetChilds()); }
  TXmlNodeList& GetChilds();
  bool HasChildNodes() const noexcept { return !FKids.empty(); }
  // Whether the node has a child list (made by GetChilds, by a selection, or
  // by the parser for an element written with an end tag), even an empty one.
  bool HasChildList() const noexcept { return FChilds || FKids.Marked() || !FKids.empty(); }

  // ---- child editing
  IXmlNode AppendChild(const IXmlNode& aChild);
  IXmlNode InsertBefore(const IXmlNode& aChild, const IXmlNode& aBefore);
  IXmlNode ReplaceChild(const IXmlNode& aNewChild, const IXmlNode& anOldChild);
  IXmlNode RemoveChild(const IXmlNode& aChild);
  void RemoveAllChilds();
  IXmlElement AppendElement(int32_t aNameID);
  IXmlElement AppendElement(const std::string& aName);
  IXmlText AppendText(const std::string& aData);
  IXmlCDATASection AppendCDATA(const std::string& aData);
  IXmlComment AppendComment(const std::string& aData);
  IXmlProcessingInstruction AppendProcessingInstruction(int32_t aTargetID, const std::string& aData);
  IXmlProcessingInstruction AppendProcessingInstruction(const std::string& aTarget, const std::string& aData);

  // ---- children by name
  TXmlNode* FindFirstChild(int32_t aNameID) const noexcept;
  std::string GetChildText(const std::string& aName, const std::string& aDefault = {});
  std::string GetChildText(int32_t aNameID, const std::string& aDefault = {});
  void SetChildText(const std::string& aName, const std::string& aValue);
  void SetChildText(int32_t aNameID, const std::string& aValue);
  IXmlNode NeedChild(const std::string& aName);
  IXmlNode NeedChild(int32_t aNameID);
  IXmlNode EnsureChild(const std::string& aName);
  IXmlNode EnsureChild(int32_t aNameID);

  // ---- selection (direct children; SelectSingleNode also walks "a/b/c")
  IXmlNodeList SelectNodes(const std::string& anExpression);
  IXmlNode SelectSingleNode(const std::string& anExpression);
  IXmlElement FindElement(const std::string& anElementName, const std::string& anAttrName, const Variant& anAttrValue);

  // ---- attributes
  int32_t Get_AttrCount() const noexcept { return static_cast<int32_t>(FAttrs.size()); }
  int32_t Get_AttrNameID(int32_t anIndex) const { return FAttrs.at(static_cast<size_t>(anIndex)).NameID; }
  std::string Get_AttrName(int32_t anIndex) const { return FNames->GetName(Get_AttrNameID(anIndex)); }
  const TXmlAttrData* FindAttrData(int32_t aNameID) const noexcept;
  void RemoveAttr(const std::string& aName);
  void RemoveAttr(int32_t aNameID);
  void RemoveAllAttrs() noexcept { FAttrs.clear(); }

  bool AttrExists(int32_t aNameID) const noexcept { return FindAttrData(aNameID) != nullptr; }
  bool AttrExists(const std::string& aName);
  int32_t GetAttrType(int32_t aNameID) const noexcept;
  int32_t GetAttrType(const std::string& aName);
  Variant GetVarAttr(int32_t aNameID, const Variant& aDefault = {}) const;
  Variant GetVarAttr(const std::string& aName, const Variant& aDefault = {});
  void SetVarAttr(int32_t aNameID, const Variant& aValue);
  void SetVarAttr(const std::string& aName, const Variant& aValue);
  std::string NeedAttr(int32_t aNameID);
  std::string NeedAttr(const std::string& aName);
  std::string GetAttr(int32_t aNameID, const std::string& aDefault = {}) const;
  std::string GetAttr(const std::string& aName, const std::string& aDefault = {});
  void SetAttr(int32_t aNameID, const std::string& aValue);
  void SetAttr(const std::string& aName, const std::string& aValue);
  bool GetBoolAttr(int32_t aNameID, bool aDefault) const;
  bool GetBoolAttr(const std::string& aName, bool aDefault);
  void SetBoolAttr(int32_t aNameID, bool aValue);
  void SetBoolAttr(const std::string& aName, bool aValue);
  int64_t GetIntAttr(int32_t aNameID, int64_t aDefault) const;
  int64_t GetIntAttr(const std::string& aName, int64_t aDefault);
  void SetIntAttr(int32_t aNameID, int64_t aValue);
  void SetIntAttr(const std::string& aName, int64_t aValue);
  double GetDateTimeAttr(int32_t aNameID, double aDefault) const;
  double GetDateTimeAttr(const std::string& aName, double aDefault);
  void SetDateTimeAttr(int32_t aNameID, double aValue);
  void SetDateTimeAttr(const std::string& aName, double aValue);
  double GetFloatAttr(int32_t aNameID, double aDefault) const;
  double GetFloatAttr(const std::string& aName, double aDefault);
  void SetFloatAttr(int32_t aNameID, double aValue);
  void SetFloatAttr(const std::string& aName, double aValue);
  int32_t GetHexAttr(int32_t aNameID, int32_t aDefault) const;
  int32_t GetHexAttr(const std::string& aName, int32_t aDefault);
  void SetHexAttr(int32_t aNameID, int32_t aValue, int32_t aDigits);
  void SetHexAttr(const std::string& aName, int32_t aValue, int32_t aDigits);
  int32_t GetEnumAttr(int32_t aNameID, const std::vector<std::string>& aValues, int32_t aDefault) const;
  int32_t GetEnumAttr(const std::string& aName, const std::vector<std::string>& aValues, int32_t aDefault);
  int32_t NeedEnumAttr(int32_t aNameID, const std::vector<std::string>& aValues);
  int32_t NeedEnumAttr(const std::string& aName, const std::vector<std::string>& aValues);
  void SortAttrs();
  Variant Get_Values(const std::string& aName);
  void Set_Values(const std::string& aName, const Variant& aValue);

  // ---- casts: the node itself when of that class, nil otherwise
  virtual IXmlElement AsElement();
  virtual IXmlText AsText();
  virtual IXmlCDATASection AsCDATASection();
  virtual IXmlComment AsComment();
  virtual IXmlProcessingInstruction AsProcessingInstruction();

  // The code page values are written in: the owner document's, else that of
  // the default encoding.
  int CodePageForValues() const;
  // Whitespace rule of the owner document, else the library default.
  bool PreservesWhiteSpace() const;

protected:
  explicit TXmlNode(TXmlNameTable* aNames);
  explicit TXmlNode(TXmlTableHold::Borrowed aNames) : FNames(aNames) {}

  virtual void SetNodeNameID(int32_t) {}
  virtual IXmlNode DoCloneNode(bool aDeep, int32_t aDepth) const = 0;
  virtual void WriteXML(TXmlWriter& aWriter, std::string& aOut) const = 0;
  void CopyAttrsTo(TXmlNode& aTarget) const { aTarget.FAttrs = FAttrs; }
  TXmlAttrData* FindAttr(int32_t aNameID) noexcept;
  void AppendNew(TXmlNode* aNode);  // a fresh node of this table, no checks needed

private:
  friend class TXmlNodeList;
  friend class TXmlWriter;
  friend class TXmlElement;
  friend class TXmlDocument;
  friend class detail::TXmlTextParser;
  void CheckNewChild(const TXmlNode* aChild) const;
  void SetNameTable(TXmlNameTable* aNames);
  // Whether nothing of the node lies outside its arena but its children:
  // then, held only by its tree, it goes without its destructor.
  bool ArenaOnly() const noexcept {
    return FAttrs.empty() && !FAttrs.OnHeap() && !FChilds && FNames.IsBorrowed() && !FKids.OnHeap() && !HasOwnValue();
  }
  // Whether the node holds a value of its own outside the arena.
  virtual bool HasOwnValue() const noexcept { return true; }

protected:
  // The name ID of an element or the target ID of a processing instruction
  // (first, so that it fills the space the count leaves before the pointers).
  int32_t FIdent = -1;
  TXmlNode* FParentNode = nullptr;
  TXmlTableHold FNames;
  TXmlAttrArray FAttrs;
  // The children, each held by one count; the list object over them is made
  // only when asked for (GetChilds).
  TXmlRefArray<TXmlNode> FKids;
  IXmlNodeList FChilds;
};

class TXmlElement : public TXmlNode {
public:
  TXmlElement(TXmlNameTable* aNames, int32_t aNameID) : TXmlNode(aNames) { FIdent = aNameID; }
  TXmlElement(TXmlTableHold::Borrowed aNames, int32_t aNameID) : TXmlNode(aNames) { FIdent = aNameID; }

  int32_t Get_NodeNameID() const override { return FIdent; }
  int32_t Get_NodeType() const override { return NODE_ELEMENT; }
  std::string Get_Text() const override { return JoinedText(0); }
  void Set_Text(const std::string& aValue) override;
  int32_t Get_DataType() const override;
  Variant Get_TypedValue() const override;
  void Set_TypedValue(const Variant& aValue) override;
  IXmlElement AsElement() override { return IXmlElement(this); }

  void ReplaceTextByCDATASection(const std::string& aText);
  void ReplaceTextByBynaryData(const void* aData, int32_t aSize, int32_t aMaxLineLength);
  std::string GetTextAsBynaryData() const;

  // The simple value, shown only while the element has no children.
  const Variant& SimpleValue() const noexcept;

protected:
  void SetNodeNameID(int32_t aValue) override { FIdent = aValue; }
  IXmlNode DoCloneNode(bool aDeep, int32_t aDepth) const override;
  void WriteXML(TXmlWriter& aWriter, std::string& aOut) const override;
  bool HasOwnValue() const noexcept override { return FData != nullptr; }

private:
  friend class TXmlWriter;
  std::string JoinedText(int32_t aDepth) const;
  void RemoveTextChildren();
  void SetSimpleValue(const Variant& aValue);

  // Most elements never hold a simple value: it is made when one is set.
  std::unique_ptr<Variant> FData;
};

// Text held as a string: the base of CDATA sections and comments.
class TXmlCharacterData : public TXmlNode {
public:
  std::string Get_Text() const override;
  void Set_Text(const std::string& aValue) override { FData = aValue; }
  const std::string& Data() const noexcept { return FData; }

protected:
  friend class detail::TXmlTextParser;
  TXmlCharacterData(TXmlNameTable* aNames, std::string aData) : TXmlNode(aNames), FData(std::move(aData)) {}
  TXmlCharacterData(TXmlTableHold::Borrowed aNames, std::string aData) : TXmlNode(aNames), FData(std::move(aData)) {}
  std::string FData;
};

class TXmlCDATASection : public TXmlCharacterData {
public:
  TXmlCDATASection(TXmlNameTable* aNames, std::string aData) : TXmlCharacterData(aNames, std::move(aData)) {}
  TXmlCDATASection(TXmlTableHold::Borrowed aNames, std::string aData) : TXmlCharacterData(aNames, std::move(aData)) {}
  int32_t Get_NodeNameID() const override { return Names().XmlCDATASectionNameID(); }
  int32_t Get_NodeType() const override { return NODE_CDATA_SECTION; }
  std::string Get_Text() const override { return FData; }
  IXmlCDATASection AsCDATASection() override { return IXmlCDATASection(this); }

protected:
  IXmlNode DoCloneNode(bool aDeep, int32_t aDepth) const override;
  void WriteXML(TXmlWriter& aWriter, std::string& aOut) const override;
};

class TXmlComment : public TXmlCharacterData {
public:
  TXmlComment(TXmlNameTable* aNames, std::string aData) : TXmlCharacterData(aNames, std::move(aData)) {}
  TXmlComment(TXmlTableHold::Borrowed aNames, std::string aData) : TXmlCharacterData(aNames, std::move(aData)) {}
  int32_t Get_NodeNameID() const override { return Names().XmlCommentNameID(); }
  int32_t Get_NodeType() const override { return NODE_COMMENT; }
  IXmlComment AsComment() override { return IXmlComment(this); }

protected:
  IXmlNode DoCloneNode(bool aDeep, int32_t aDepth) const override;
  void WriteXML(TXmlWriter& aWriter, std::string& aOut) const override;
};

// A text node holds a typed value, not a string. Most texts are strings, so
// a string stays as its bytes: in the node when it is short, else, for a
// parsed node, in its tree's arena (which lives as long as the node does);
// any other value is a Variant of the node's own.
class TXmlText : public TXmlNode {
public:
  TXmlText(TXmlNameTable* aNames, Variant aData) : TXmlNode(aNames) { Assign(std::move(aData)); }
  TXmlText(TXmlTableHold::Borrowed aNames, Variant aData) : TXmlNode(aNames) { Assign(std::move(aData)); }
  // The parser's text of plain bytes, copied into the node or into anArena.
  TXmlText(TXmlTableHold::Borrowed aNames, const char* aData, size_t aSize, TXmlArena& anArena);
  ~TXmlText() override;

  int32_t Get_NodeNameID() const override { return Names().XmlTextNameID(); }
  int32_t Get_NodeType() const override { return NODE_TEXT; }
  std::string Get_Text() const override;
  void Set_Text(const std::string& aValue) override;
  int32_t Get_DataType() const override;
  Variant Get_TypedValue() const override;
  void Set_TypedValue(const Variant& aValue) override;
  IXmlText AsText() override { return IXmlText(this); }

protected:
  IXmlNode DoCloneNode(bool aDeep, int32_t aDepth) const override;
  void WriteXML(TXmlWriter& aWriter, std::string& aOut) const override;
  bool HasOwnValue() const noexcept override { return FForm == kValue && FValue; }

private:
  static constexpr size_t kInline = 8;
  enum TForm : uint8_t { kShort, kInArena, kValue };
  bool IsString() const noexcept { return FForm != kValue; }
  std::string_view Bytes() const noexcept { return {FForm == kShort ? FShort : FBytes, FSize}; }
  void Assign(Variant&& aValue);
  void DropValue() noexcept;

  uint32_t FSize = 0;  // of the bytes
  TForm FForm = kValue;

public:
  bool IsBase64Text = false;

private:
  union {
    char FShort[kInline];
    const char* FBytes;  // in the arena
    Variant* FValue = nullptr;  // nullptr: empty
  };
};

class TXmlProcessingInstruction : public TXmlNode {
public:
  TXmlProcessingInstruction(TXmlNameTable* aNames, int32_t aTargetID, std::string aData)
      : TXmlNode(aNames), FData(std::move(aData)) {
    FIdent = aTargetID;
  }
  TXmlProcessingInstruction(TXmlTableHold::Borrowed aNames, int32_t aTargetID, std::string aData)
      : TXmlNode(aNames), FData(std::move(aData)) {
    FIdent = aTargetID;
  }

  int32_t Get_NodeNameID() const override { return FIdent; }
  int32_t Get_NodeType() const override { return NODE_PROCESSING_INSTRUCTION; }
  std::string Get_Text() const override { return FData; }
  void Set_Text(const std::string& aValue) override { FData = aValue; }
  IXmlProcessingInstruction AsProcessingInstruction() override { return IXmlProcessingInstruction(this); }

protected:
  void SetNodeNameID(int32_t aValue) override { FIdent = aValue; }
  IXmlNode DoCloneNode(bool aDeep, int32_t aDepth) const override;
  void WriteXML(TXmlWriter& aWriter, std::string& aOut) const override;

private:
  friend class detail::TXmlTextParser;
  std::string FData;
};

}  // namespace xml
