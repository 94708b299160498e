// Threads interning the same names into one table get the same IDs.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "xml/xmltree.h"

using namespace xml;

TEST(NameTableThreads, SameNamesGetSameIDs) {
  IXmlNameTable table(new TXmlNameTable(64));  // few buckets: long chains, more contention
  constexpr int kThreads = 8, kNames = 500;
  std::vector<std::vector<int32_t>> ids(kThreads, std::vector<int32_t>(kNames));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kNames; ++i) {
        // Every thread walks the names in its own order.
        const int r = (i + t * 37) % kNames;
        const int n = t % 2 ? kNames - 1 - r : r;
        ids[t][n] = table->GetID("name" + std::to_string(n), t % 2 == 0);
        EXPECT_EQ(table->GetName(ids[t][n]), "name" + std::to_string(n));
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(ids[t], ids[0]);
  EXPECT_EQ(table->NameCount(), 5 + kNames);
}

// Loads at once on several threads: each document made by the load interns
// into its own table (without taking its lock), while other threads parse
// into one shared table, which stays locked; every name comes out right.
TEST(NameTableThreads, OwnTablesAndASharedOneAtOnce) {
  constexpr int kThreads = 8, kNames = 2000;
  auto text = [](int t) {
    std::string s = "<r>";
    for (int i = 0; i < kNames; ++i) s += "<n" + std::to_string(i % 3 ? i : t * kNames + i) + "/>";
    return s + "</r>";
  };
  IXmlNameTable shared(new TXmlNameTable(64));
  std::vector<IXmlDocument> docs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      if (t % 2) {
        docs[t] = LoadXmlDocumentFromXML(text(t));
      } else {
        docs[t] = IXmlDocument(new TXmlDocument(shared.get()));
        docs[t]->LoadXML(text(t));
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(docs[t]->Get_NameTable() == shared, t % 2 == 0) << t;
    const IXmlNode r = docs[t]->Get_DocumentElement();
    ASSERT_EQ(r->GetChilds().Get_Count(), kNames) << t;
    for (int i = 0; i < kNames; i += 97)
      EXPECT_EQ(r->GetChilds().Get_Item(i)->Get_NodeName(), "n" + std::to_string(i % 3 ? i : t * kNames + i));
  }
}
