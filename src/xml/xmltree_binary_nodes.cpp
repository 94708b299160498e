// The name table's section of binary XML, node bodies and child records.
#include <string>
#include <vector>

#include "rtl/CodePages.h"
#include "xml/xmltree_binary.h"

namespace xml {

namespace {

[[noreturn]] void ReadFailure() { throw XmlTreeException(sBinXmlReadError); }

// The position is the name's ID, so the loader expects "#text" as ID 0 and "xml" as ID 4.
const char* const kFixedNames[] = {"#text", "#cdata-section", "#comment", "#document", "xml"};
constexpr int32_t kFixedNameCount = 5;

// Smallest sizes of the records a count announces, for the checks against
// the bytes that remain: a name (its length), an attribute (ID and type
// code), a child (type byte and one more byte), a bucket record (index,
// count and one 4-byte ID).
constexpr int32_t kMinNameBytes = 1;
constexpr int32_t kMinAttrBytes = 2;
constexpr int32_t kMinChildBytes = 2;
constexpr int32_t kMinBucketBytes = 6;

// Converted to the ANSI code page on first use and kept, so later failures reuse the same string.
const std::string& WriteTypeErrorText() {
  static const std::string text = rtl::Utf8ToAnsi("Ошибка записи двоичного XML: некорректный тип узла");
  return text;
}

const std::string& ReadTypeErrorText() {
  static const std::string text = rtl::Utf8ToAnsi("Ошибка чтения двоичного XML: некорректный тип узла");
  return text;
}

// ---- writing

class TBodyWriter {
public:
  explicit TBodyWriter(TBinXmlWriter& aWriter) : w(aWriter) {}

  // Writes the attribute count, an ID and a value for each attribute, the child count, then the
  // child records. TBodyReader::Body reads in the same order, so a change here needs one there. A
  // node with neither attributes nor children takes two zero bytes. aDepth is the level of aNode
  // itself: 0 for the node a save starts from, 1 for its children.
  void Body(TXmlNode& aNode, int32_t aDepth) {
    const int32_t attrs = aNode.Get_AttrCount();
    w.WriteLongint(attrs);
    for (int32_t i = 0; i < attrs; ++i) {
      const int32_t id = aNode.Get_AttrNameID(i);
      w.WriteLongint(id);
      w.WriteVariant(aNode.FindAttrData(id)->Value);
    }
    if (!aNode.HasChildNodes()) {
      w.WriteLongint(0);
      return;
    }
    TXmlNodeList& list = aNode.GetChilds();
    // List does not write the count itself, so each caller has to see that the reader learns it.
    w.WriteLongint(list.Get_Count());
    List(list, aDepth + 1);
  }

  void List(TXmlNodeList& aList, int32_t aDepth) {
    for (int32_t i = 0; i < aList.Get_Count(); ++i) {
      TXmlNode& node = *aList.ItemAt(i);
      const int32_t type = node.Get_NodeType();
      if (type < 0 || type > 255) throw rtl::ERangeError("Range check error");
      w.WriteByte(static_cast<uint8_t>(type));
      switch (type) {
        case NODE_ELEMENT: {
          // Only the kinds that recurse into Body are checked. An element at level 1000 is
          // accepted and may hold text at level 1001, but another element there is refused.
          if (aDepth > MaxXmlNestingDepth) throw XmlTreeException(sXmlTooDeep);
          const auto& element = static_cast<const TXmlElement&>(node);
          w.WriteLongint(element.Get_NodeNameID());
          // The simple value shows only while there are no children.
          w.WriteVariant(element.HasChildNodes() ? Variant() : element.SimpleValue());
          // Same depth as the record, because the body belongs to this node; Body adds the level
          // for the children.
          Body(node, aDepth);
          break;
        }
        // Written as a Variant, so a number in a text node is stored as a number and not as its
        // text.
        case NODE_TEXT: w.WriteVariant(node.Get_TypedValue()); break;
        case NODE_CDATA_SECTION:
        case NODE_COMMENT: w.WriteXmlString(static_cast<const TXmlCharacterData&>(node).Data()); break;
        case NODE_PROCESSING_INSTRUCTION:
          if (aDepth > MaxXmlNestingDepth) throw XmlTreeException(sXmlTooDeep);
          w.WriteLongint(node.Get_NodeNameID());
          w.WriteXmlString(node.Get_Text());
          Body(node, aDepth);
          break;
        default: throw XmlTreeException(WriteTypeErrorText());
      }
    }
  }

private:
  TBinXmlWriter& w;
};

// ---- reading

class TBodyReader {
public:
  // The name count is taken once, so the table must already hold the names of the data when the
  // reader is made.
  TBodyReader(TBinXmlReader& aReader, TXmlNameTable& aNames)
      : r(aReader), names(aNames), nameCount(aNames.NameCount()) {}

  void Body(TXmlNode& aNode, int32_t aDepth) {
    aNode.RemoveAllAttrs();
    const int32_t attrs = r.ReadLongint();
    r.CheckCount(attrs, kMinAttrBytes);
    for (int32_t i = 0; i < attrs; ++i) {
      const int32_t id = NameID();
      Variant value;
      r.ReadVariant(value);
      aNode.SetVarAttr(id, value);
    }
    const int32_t children = r.ReadLongint();
    r.CheckCount(children, kMinChildBytes);
    // A positive count replaces the children, as List clears the list first; with zero the list is
    // not touched.
    if (children > 0) List(aNode.GetChilds(), children, aDepth + 1);
  }

  void List(TXmlNodeList& aList, int32_t aCount, int32_t aDepth) {
    aList.Clear();
    // Body has checked its count already, but LoadBinXml for a list comes here directly with a
    // count from its caller.
    r.CheckCount(aCount, kMinChildBytes);
    for (int32_t i = 0; i < aCount; ++i) {
      const uint8_t type = r.ReadByte();
      switch (type) {
        case NODE_ELEMENT: {
          if (aDepth > MaxXmlNestingDepth) throw XmlTreeException(sXmlTooDeep);
          IXmlElement element(new TXmlElement(&names, NameID()));
          // Attached before its value and body are read, so if those fail the element stays in the
          // tree with what it has received so far.
          aList.Insert(element.get(), -1);
          Variant value;
          r.ReadVariant(value);
          // The writer stores an empty value for an element with children, and then there is
          // nothing to set.
          if (!value.IsEmpty()) element->Set_TypedValue(value);
          Body(*element, aDepth);
          break;
        }
        case NODE_TEXT: {
          IXmlText text(new TXmlText(&names, Variant()));
          aList.Insert(text.get(), -1);
          Variant value;
          r.ReadVariant(value);
          text->Set_TypedValue(value);
          break;
        }
        case NODE_CDATA_SECTION: {
          // The string is read before the node exists, so a failure here adds nothing to the list.
          IXmlNode section(new TXmlCDATASection(&names, r.ReadXmlString()));
          aList.Insert(section.get(), -1);
          break;
        }
        case NODE_PROCESSING_INSTRUCTION: {
          if (aDepth > MaxXmlNestingDepth) throw XmlTreeException(sXmlTooDeep);
          // Read in a statement of its own, because C++ does not fix the order in which
          // constructor arguments are evaluated, and the ID must be taken from the data before the
          // string.
          const int32_t target = NameID();
          IXmlNode pi(new TXmlProcessingInstruction(&names, target, r.ReadXmlString()));
          aList.Insert(pi.get(), -1);
          Body(*pi, aDepth);
          break;
        }
        case NODE_COMMENT: {
          IXmlNode comment(new TXmlComment(&names, r.ReadXmlString()));
          aList.Insert(comment.get(), -1);
          break;
        }
        // The length of an unknown record cannot be told, so the records after it cannot be
        // reached.
        default: throw XmlTreeException(ReadTypeErrorText());
      }
    }
  }

private:
  // A name ID of the data's table: -1 (the empty name) or one of its names.
  int32_t NameID() {
    const int32_t id = r.ReadLongint();
    // With a table of 5 names, -1 to 4 pass and 5 is refused.
    if (id < -1 || id >= nameCount) ReadFailure();
    return id;
  }

  TBinXmlReader& r;
  TXmlNameTable& names;
  const int32_t nameCount;
};

}  // namespace

// ---- name table

void SaveBinXml(const TXmlNameTable& aNames, TBinXmlWriter& aWriter) {
  const int32_t count = aNames.NameCount();
  aWriter.WriteLongint(count);
  // The IDs are not written; a name's place in the sequence is its ID.
  for (int32_t id = 0; id < count; ++id) aWriter.WriteXmlString(aNames.GetName(id));
  const auto& buckets = aNames.Buckets();
  // The total is stored along with the used buckets because a name's bucket is its hash modulo
  // this number.
  aWriter.WriteLongint(static_cast<int32_t>(buckets.size()));
  int32_t used = 0;
  for (const auto& bucket : buckets)
    if (!bucket.empty()) ++used;
  // The number of records precedes them, hence the separate counting pass.
  aWriter.WriteLongint(used);
  std::vector<uint8_t> raw;
  for (size_t index = 0; index < buckets.size(); ++index) {
    const auto& bucket = buckets[index];
    if (bucket.empty()) continue;
    aWriter.WriteLongint(static_cast<int32_t>(index));
    aWriter.WriteLongint(static_cast<int32_t>(bucket.size()));
    // One buffer serves all buckets, and each bucket's IDs go out in a single write, four bytes
    // per ID with the lowest byte first.
    raw.resize(bucket.size() * 4);
    for (size_t i = 0; i < bucket.size(); ++i) {
      const auto u = static_cast<uint32_t>(bucket[i]);
      for (size_t b = 0; b < 4; ++b) raw[i * 4 + b] = static_cast<uint8_t>(u >> (8 * b));
    }
    aWriter.Write(raw.data(), static_cast<int32_t>(raw.size()));
  }
}

void LoadBinXml(TXmlNameTable& aNames, TBinXmlReader& aReader) {
  const int32_t count = aReader.ReadLongint();
  aReader.CheckCount(count, kMinNameBytes);
  if (count < kFixedNameCount) ReadFailure();
  // Grown as names arrive, never reserved from the claimed count.
  std::vector<std::string> names;
  for (int32_t id = 0; id < count; ++id) {
    names.push_back(aReader.ReadXmlString());
    if (id < kFixedNameCount && names.back() != kFixedNames[id]) ReadFailure();
  }

  const int32_t bucketCount = aReader.ReadLongint();
  // Empty buckets take no bytes in the data, so this count cannot be checked against the rest and
  // needs a fixed limit. The lower bound keeps the modulo below from dividing by zero.
  if (bucketCount < 1 || bucketCount > MaxBinXmlBucketCount) ReadFailure();
  std::vector<std::vector<int32_t>> buckets(static_cast<size_t>(bucketCount));
  const int32_t used = aReader.ReadLongint();
  aReader.CheckCount(used, kMinBucketBytes);
  std::vector<uint8_t> raw;
  for (int32_t i = 0; i < used; ++i) {
    const int32_t index = aReader.ReadLongint();
    const int32_t entries = aReader.ReadLongint();
    // Empty buckets are not written, so a record with no entries is refused. A negative number of
    // entries passes here and is caught by CheckCount on the next line.
    if (index < 0 || index >= bucketCount || entries == 0) throw rtl::ERangeError("Range check error");
    aReader.CheckCount(entries, 4);
    raw.resize(static_cast<size_t>(entries) * 4);
    aReader.Read(raw.data(), entries * 4);
    std::vector<int32_t>& bucket = buckets[static_cast<size_t>(index)];
    bucket.assign(static_cast<size_t>(entries), 0);
    for (size_t e = 0; e < bucket.size(); ++e) {
      uint32_t u = 0;
      for (size_t b = 4; b-- > 0;) u = (u << 8) | raw[e * 4 + b];
      const auto id = static_cast<int32_t>(u);
      if (id < 0 || id >= count) ReadFailure();
      // A search by hash would miss a name filed in another bucket. With 4096 buckets, a hash key
      // of 10000 belongs in bucket 10000 % 4096 = 1808.
      if (TXmlNameTable::NameHashKey(names[static_cast<size_t>(id)]) % static_cast<uint32_t>(bucketCount) !=
          static_cast<uint32_t>(index))
        ReadFailure();
      bucket[e] = id;
    }
  }
  // Everything before this worked on local copies, so a failure while reading leaves aNames as it
  // was.
  aNames.ReplaceContent(std::move(names), std::move(buckets));
}

// ---- nodes

void SaveBinXml(TXmlNode& aNode, TBinXmlWriter& aWriter) { TBodyWriter(aWriter).Body(aNode, 0); }

// IDs are checked against the node's own table, so the name table section has to be loaded into it
// first, as LoadBinaryContent does.
void LoadBinXml(TXmlNode& aNode, TBinXmlReader& aReader) { TBodyReader(aReader, aNode.Names()).Body(aNode, 0); }

// Starts at level 1, as if the list belonged to a node at level 0. The count is not written, so
// the caller must keep it for the loading side.
void SaveBinXml(TXmlNodeList& aList, TBinXmlWriter& aWriter) { TBodyWriter(aWriter).List(aList, 1); }

void LoadBinXml(TXmlNodeList& aList, TBinXmlReader& aReader, int32_t aCount, TXmlNameTable& aNames) {
  TBodyReader(aReader, aNames).List(aList, aCount, 1);
}

}  // namespace xml
