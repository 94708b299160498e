// The XML suites run with the unit started, as the plug-in runs it.
#include <gtest/gtest.h>

#include "xml/xmltree.h"

namespace {
class XmlModule : public ::testing::Environment {
public:
  void SetUp() override { xml::InitModule_xmltree(); }
  void TearDown() override { xml::DoneModule_xmltree(); }
};
const auto* const kModule = ::testing::AddGlobalTestEnvironment(new XmlModule);
}  // namespace
