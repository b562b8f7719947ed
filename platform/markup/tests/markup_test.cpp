/*
 * Exercises CMarkup: moving the cursor among parent, main and child levels, reading attributes and
 * data, saving and restoring positions, building, saving and reloading a document, parse and load
 * failures, and dropping only the saved positions inside a removed element. Each test uses its own
 * CMarkup, and file tests write into a scratch folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Markup.h"
#include "test_support.h"

namespace {

const char* kZep =
    "<?xml version=\"1.0\"?>\n"
    "<zep>\n"
    "  <CurrentBank><bank bankno=\"2\"/></CurrentBank>\n"
    "  <AtmInfo>\n"
    "    <bank bankno=\"1\" a=\"10\"/>\n"
    "    <bank bankno=\"2\" a=\"20\" b=\"21\"/>\n"
    "  </AtmInfo>\n"
    "  <note>text <b>bold</b></note>\n"
    "  <title>Hello</title>\n"
    "</zep>\n";

TEST(MarkupTest, NavigatesParentMainAndChild) {
  CMarkup xml;
  ASSERT_TRUE(xml.SetDoc(kZep));
  ASSERT_TRUE(xml.FindElem("zep"));
  // With the root as main, FindElem looks among the root's siblings, and there are none.
  EXPECT_FALSE(xml.FindElem("zep"));  // one element at the top
  ASSERT_TRUE(xml.IntoElem());
  ASSERT_TRUE(xml.FindElem("AtmInfo"));
  ASSERT_TRUE(xml.FindChildElem("bank"));
  EXPECT_EQ("1", xml.GetChildAttrib("bankno"));
  ASSERT_TRUE(xml.FindChildElem());
  EXPECT_EQ("2", xml.GetChildAttrib("bankno"));
  EXPECT_FALSE(xml.FindChildElem());
  // Into the AtmInfo element: the child position becomes the main one.
  ASSERT_TRUE(xml.IntoElem());
  EXPECT_EQ("2", xml.GetAttrib("bankno"));
  EXPECT_FALSE(xml.FindElem());
  // Clearing main restarts the walk at the first bank; two calls reach the second one.
  xml.ResetMainPos();
  ASSERT_TRUE(xml.FindElem());
  ASSERT_TRUE(xml.FindElem());
  EXPECT_EQ("bank", xml.GetTagName());
  EXPECT_EQ("bankno", xml.GetAttribName(0));
  // Indices count from 0 in document order: bankno, a, b.
  EXPECT_EQ("b", xml.GetAttribName(2));
  EXPECT_EQ("", xml.GetAttribName(3));
  EXPECT_EQ("", xml.GetAttrib("missing"));
  // The bank just left becomes the child again under AtmInfo.
  ASSERT_TRUE(xml.OutOfElem());
  EXPECT_EQ("AtmInfo", xml.GetTagName());
  EXPECT_EQ("bank", xml.GetChildTagName());
  ASSERT_TRUE(xml.SavePos("atm"));
  ASSERT_TRUE(xml.FindElem("title"));
  EXPECT_EQ("Hello", xml.GetData());
  xml.ResetMainPos();
  ASSERT_TRUE(xml.FindElem("note"));
  // note holds text and a <b> element, so GetData gives nothing.
  EXPECT_EQ("", xml.GetData());  // mixed content with an element has no data
  ASSERT_TRUE(xml.RestorePos("atm"));
  EXPECT_EQ("AtmInfo", xml.GetTagName());
  EXPECT_FALSE(xml.RestorePos("never"));
  // This makes the root main at document level, where the parent is null, so a further OutOfElem
  // fails.
  ASSERT_TRUE(xml.OutOfElem());
  EXPECT_FALSE(xml.OutOfElem());
  xml.ResetPos();
  EXPECT_TRUE(xml.FindElem("zep"));
}

TEST(MarkupTest, WritesAndReloadsADocument) {
  std::string dir = atm_test::MakeScratchDir("markup");
  CMarkup xml;
  // A null text is an empty document and succeeds.
  ASSERT_TRUE(xml.SetDoc(nullptr));
  ASSERT_TRUE(xml.AddElem("Config"));
  EXPECT_FALSE(xml.AddElem("Second"));  // one root
  ASSERT_TRUE(xml.IntoElem());
  ASSERT_TRUE(xml.AddElem("Param", "x"));
  ASSERT_TRUE(xml.SetAttrib("FunctionID", "A"));
  ASSERT_TRUE(xml.SetAttrib("Count", 7));
  // Each AddElem inserts after the current main, giving Param, Param, Gone. Removing Gone puts
  // main back on the second Param.
  ASSERT_TRUE(xml.AddElem("Param"));
  ASSERT_TRUE(xml.AddElem("Gone"));
  ASSERT_TRUE(xml.RemoveElem());
  EXPECT_EQ("Param", xml.GetTagName());
  ASSERT_TRUE(xml.Save((dir + "/out.xml").c_str()));

  CMarkup back;
  ASSERT_TRUE(back.Load((dir + "/out.xml").c_str()));
  ASSERT_TRUE(back.FindElem("Config"));
  // Load leaves no cursor, so the root is found first and its children are walked as child
  // positions.
  ASSERT_TRUE(back.FindChildElem("Param"));
  EXPECT_EQ("A", back.GetChildAttrib("FunctionID"));
  EXPECT_EQ("7", back.GetChildAttrib("Count"));
  EXPECT_EQ("x", back.GetChildData());
  ASSERT_TRUE(back.FindChildElem("Param"));
  EXPECT_FALSE(back.FindChildElem());
}

TEST(MarkupTest, BadDocumentsFailToLoad) {
  std::string dir = atm_test::MakeScratchDir("markup_bad");
  // The end tag does not match the open b, so parsing fails.
  std::ofstream(dir + "/bad.xml") << "<a><b></a>";
  CMarkup xml;
  EXPECT_FALSE(xml.Load((dir + "/bad.xml").c_str()));
  EXPECT_FALSE(xml.Load((dir + "/missing.xml").c_str()));
  // A failed Load leaves an empty document, so there is nothing to find.
  EXPECT_FALSE(xml.FindElem());
  EXPECT_FALSE(xml.SetDoc("<a>"));
  // The failed SetDoc left no main, so IntoElem is refused.
  EXPECT_FALSE(xml.IntoElem());
}

}  // namespace

namespace {

// A saved position in or under a removed element is forgotten (its element is
// gone); others stay.
TEST(MarkupTest, RemovingForgetsSavedPositionsInside) {
  // Selects whether c is removed as b's child or as main after stepping into b.
  struct Case {
    bool child;  // RemoveChildElem, else RemoveElem
  };
  for (const Case tc : {Case{true}, Case{false}}) {
    SCOPED_TRACE(tc.child ? "child" : "main");
    CMarkup xml("<a><b><c><d/></c></b><e/></a>");
    ASSERT_TRUE(xml.FindElem("a"));
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.FindElem("b"));
    ASSERT_TRUE(xml.SavePos("outside"));
    ASSERT_TRUE(xml.FindChildElem("c"));
    ASSERT_TRUE(xml.IntoElem());
    ASSERT_TRUE(xml.FindChildElem("d"));
    // This snapshot is parent b, main c, child d, so two of its pointers lie in c. "outside" is
    // parent a, main b, with no child.
    ASSERT_TRUE(xml.SavePos("inside"));
    ASSERT_TRUE(xml.OutOfElem());  // main b, child c
    ASSERT_EQ("c", xml.GetChildTagName());
    if (tc.child) {
      ASSERT_TRUE(xml.RemoveChildElem());
    } else {
      ASSERT_TRUE(xml.IntoElem());  // main c
      ASSERT_TRUE(xml.RemoveElem());
    }
    EXPECT_FALSE(xml.RestorePos("inside"));
    ASSERT_TRUE(xml.RestorePos("outside"));
    EXPECT_EQ("b", xml.GetTagName());
    // c was b's only child, so after it is removed b has none.
    EXPECT_FALSE(xml.FindChildElem());
    EXPECT_EQ(std::string::npos, xml.GetDoc().find("<c"));
    // The sibling e of b is left in the document.
    EXPECT_NE(std::string::npos, xml.GetDoc().find("<e/>"));
  }
}

}  // namespace
