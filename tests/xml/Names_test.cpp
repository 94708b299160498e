// The name table: fixed IDs, the hash and its buckets, first-letter case rules.
#include <gtest/gtest.h>

#include "rtl/Exceptions.h"
#include "xml/xmltree.h"

using namespace xml;

TEST(NameTable, FixedNamesThenDenseIDs) {
  IXmlNameTable t(new TXmlNameTable(4096));
  const char* fixed[] = {"#text", "#cdata-section", "#comment", "#document", "xml"};
  for (int32_t id = 0; id < 5; ++id) EXPECT_EQ(t->GetName(id), fixed[id]);
  EXPECT_EQ(t->XmlTextNameID(), 0);
  EXPECT_EQ(t->XmlID(), 4);
  EXPECT_EQ(t->GetID("first", false), 5);
  EXPECT_EQ(t->GetID("", true), -1);
  EXPECT_EQ(t->GetID("", false), -1);
  EXPECT_EQ(t->NameCount(), 6);
  EXPECT_EQ(t->GetName(-1), "");
  EXPECT_THROW(t->GetName(6), rtl::ERangeError);
}

TEST(NameTable, HashAndBuckets) {
  struct Case { const char* name; uint32_t hash; } cases[] = {
      {"ab", 3299}, {"bA", 3299}, {"Order", 97896924}, {"Status", 3389420644u}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(TXmlNameTable::NameHashKey(c.name), c.hash) << c.name;

  IXmlNameTable t(new TXmlNameTable(4096));
  const std::pair<int, int32_t> fixedBuckets[] = {{808, 0}, {2754, 1}, {1974, 2}, {3458, 3}, {3313, 4}};
  for (const auto& [bucket, id] : fixedBuckets) EXPECT_EQ(t->Buckets()[bucket], std::vector<int32_t>{id}) << bucket;
  // Same full hash, one bucket, told apart by the bytes.
  const int32_t ab = t->GetID("ab", false), bA = t->GetID("bA", false);
  EXPECT_NE(ab, bA);
  EXPECT_EQ(t->Buckets()[3299], (std::vector<int32_t>{ab, bA}));
  EXPECT_EQ(t->GetID("bA", true), bA);
  EXPECT_EQ(t->GetID("Order", false), 7);
  EXPECT_EQ(t->Buckets()[2524], std::vector<int32_t>{7});
}

TEST(NameTable, FirstLetterCaseHistory) {
  IXmlNameTable t(new TXmlNameTable(4096));
  // Each step: name, AnyCaseFirst, expected ID, names afterwards.
  struct Step { const char* name; bool anyCase; int32_t id; int32_t count; } steps[] = {
      {"Order", false, 5, 6}, {"order", true, 5, 6}, {"order", false, 6, 7}, {"order", true, 6, 7},
      {"Order", true, 5, 7},  {"ORDER", true, 7, 8}, {"oRDER", true, 7, 8}, {"_order", true, 8, 9},
      {"_Order", true, 9, 10}, {"#text", true, 0, 10}, {"#Text", true, 10, 11}, {"xML", true, 11, 12},
      {"XML", true, 11, 12}};
  for (const auto& s : steps) {
    EXPECT_EQ(t->GetID(s.name, s.anyCase), s.id) << s.name;
    EXPECT_EQ(t->NameCount(), s.count) << s.name;
  }
}

// Many names: IDs stay dense in first-seen order however long the buckets
// grow, names of one hash are told apart, and every name is found again.
TEST(NameTable, ManyNamesInFewBuckets) {
  IXmlNameTable table(new TXmlNameTable(16));
  constexpr int kNames = 20000;
  for (int i = 0; i < kNames; ++i) ASSERT_EQ(table->GetID("n" + std::to_string(i), false), 5 + i);
  EXPECT_EQ(table->GetID("ab", false), 5 + kNames);
  EXPECT_EQ(table->GetID("bA", false), 6 + kNames);  // the same hash as "ab"
  EXPECT_EQ(table->GetID("ab", true), 5 + kNames);
  for (int i = 0; i < kNames; i += 997) EXPECT_EQ(table->GetID("n" + std::to_string(i), true), 5 + i);
  EXPECT_EQ(table->GetID("N1", true), 6);  // the first letter's case ignored
  EXPECT_EQ(table->NameCount(), 7 + kNames);
  size_t entries = 0;
  for (const auto& bucket : table->Buckets()) entries += bucket.size();
  EXPECT_EQ(entries, size_t(7 + kNames));
}

// Names of every length keep their bytes and IDs while the table grows past
// its storage blocks, by both ways in (GetID and GetExactID with the hash).
TEST(NameTable, NamesOfAnyLengthKeepTheirBytes) {
  IXmlNameTable t(new TXmlNameTable(64));
  const size_t longLengths[] = {1, 23, 24, 4000, 16385, 70000, 200000};
  std::vector<std::string> names;
  for (int i = 0; i < 9000; ++i) {
    names.push_back("e" + std::to_string(i) + std::string(size_t(i % 40), 'x'));
    if (i % 1000 == 0) names.push_back(std::string(longLengths[(i / 1000) % 7], char('A' + i / 1000)));
  }
  for (size_t i = 0; i < names.size(); ++i) {
    const int32_t want = int32_t(5 + i);
    if (i % 2)
      ASSERT_EQ(t->GetID(names[i], false), want) << i;
    else
      ASSERT_EQ(t->GetExactID(names[i], TXmlNameTable::NameHashKey(names[i])), want) << i;
  }
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(t->GetName(int32_t(5 + i)), names[i]) << i;
    ASSERT_EQ(t->GetID(names[i], true), int32_t(5 + i)) << i;
  }
  EXPECT_EQ(t->NameCount(), int32_t(5 + names.size()));
}

// After a wholesale replacement (here as many names as before, so nothing
// but the content tells old from new) only the new names are found, and a
// name of the old content comes back as new, with the next ID, in its bucket.
TEST(NameTable, ReplacedContentThenNewNames) {
  IXmlNameTable t(new TXmlNameTable(16));
  for (int i = 2; i < 4; ++i) t->GetID("old" + std::to_string(i), false);
  std::vector<std::string> names = {"#text", "#cdata-section", "#comment", "#document", "xml", "Order", "Item"};
  std::vector<std::vector<int32_t>> buckets(8);
  for (size_t i = 0; i < names.size(); ++i)
    buckets[TXmlNameTable::NameHashKey(names[i]) % 8].push_back(int32_t(i));
  t->ReplaceContent(names, buckets);
  EXPECT_EQ(t->GetID("Item", false), 6);
  EXPECT_EQ(t->GetExactID("Order", TXmlNameTable::NameHashKey("Order")), 5);
  EXPECT_EQ(t->GetID("order", true), 5);
  EXPECT_EQ(t->GetName(6), "Item");
  const int32_t fresh = t->GetExactID("old3", TXmlNameTable::NameHashKey("old3"));
  EXPECT_EQ(fresh, 7);
  EXPECT_EQ(t->GetID("old3", false), 7);
  EXPECT_EQ(t->NameCount(), 8);
  EXPECT_EQ(t->Buckets()[TXmlNameTable::NameHashKey("old3") % 8].back(), 7);
}

// Names made to share one hash ("ab" and "bA" hash alike, so every string of
// such pairs does): each gets its own dense ID, is found again by both ways
// in, also after the index has grown past them, and they share one bucket in
// ID order.
TEST(NameTable, NamesOfOneHashStayApart) {
  IXmlNameTable t(new TXmlNameTable(4096));
  constexpr int kPairs = 13;
  std::vector<std::string> names;
  for (int bits = 0; bits < (1 << kPairs); ++bits) {
    std::string n;
    for (int k = 0; k < kPairs; ++k) n += (bits >> k) & 1 ? "bA" : "ab";
    names.push_back(n);
  }
  const uint32_t hash = TXmlNameTable::NameHashKey(names.front());
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(TXmlNameTable::NameHashKey(names[i]), hash) << i;
    const int32_t id = i % 2 ? t->GetID(names[i], false) : t->GetExactID(names[i], hash);
    ASSERT_EQ(id, int32_t(5 + i)) << i;
  }
  for (int i = 0; i < 3000; ++i) t->GetID("other" + std::to_string(i), false);  // the index grows
  for (size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(t->GetExactID(names[i], hash), int32_t(5 + i)) << i;
    ASSERT_EQ(t->GetID(names[i], true), int32_t(5 + i)) << i;
  }
  EXPECT_EQ(t->GetID("Ab" + names.front().substr(2), true), 5);  // first letter's case ignored
  EXPECT_EQ(t->NameCount(), int32_t(5 + names.size() + 3000));
  std::vector<int32_t> expected;
  for (size_t i = 0; i < names.size(); ++i) expected.push_back(int32_t(5 + i));
  const auto& bucket = t->Buckets()[hash % 4096];  // an "other" name may share it, after these
  ASSERT_GE(bucket.size(), expected.size());
  EXPECT_EQ(std::vector<int32_t>(bucket.begin(), bucket.begin() + std::ptrdiff_t(expected.size())), expected);
}

// A replaced content whose names crowd one hash: each is found by its ID, a
// name listed twice answers with the ID its bucket lists first, and a name in
// no bucket is not found (it comes back as new).
TEST(NameTable, ReplacedContentOfOneHash) {
  IXmlNameTable t(new TXmlNameTable(4));
  std::vector<std::string> names = {"#text", "#cdata-section", "#comment", "#document", "xml"};
  for (int bits = 0; bits < 256; ++bits) {
    std::string n;
    for (int k = 0; k < 8; ++k) n += (bits >> k) & 1 ? "bA" : "ab";
    names.push_back(n);
  }
  names.push_back(names[7]);    // ID 261, listed before ID 7
  names.push_back("Unlisted");  // ID 262, in no bucket
  std::vector<std::vector<int32_t>> buckets(4);
  for (int32_t id = 0; id < 5; ++id) buckets[TXmlNameTable::NameHashKey(names[size_t(id)]) % 4].push_back(id);
  auto& crowd = buckets[TXmlNameTable::NameHashKey(names[5]) % 4];
  crowd.push_back(261);
  for (int32_t id = 5; id < 261; ++id) crowd.push_back(id);
  t->ReplaceContent(names, buckets);
  for (int32_t id = 5; id < 261; ++id) {
    if (id == 7) continue;
    ASSERT_EQ(t->GetID(names[size_t(id)], false), id) << id;
  }
  EXPECT_EQ(t->GetID(names[7], false), 261);
  EXPECT_EQ(t->GetID("Unlisted", false), 263);
  EXPECT_EQ(t->GetID("#text", false), 0);
}
