// The command XML texts of the rear screen.
#include <gtest/gtest.h>

#include <string>

#include "Dscreen/CommandXml.h"

namespace {

// The form ResetCommandXml must produce. Its name attribute is GB2312 bytes, matching the declared
// encoding.
const std::string kDscreenDefault =
    "<?xml version=\"1.0\" encoding=\"GB2312\"?><Config><Command screenType = \"Maintenance\" cmd=\"D0000\" sid=\"1\" "
    "name=\"\xB7\xB5\xBB\xD8\xBD\xE1\xB9\xFB\" retCode=\"1\" retContext=\"\"></Command></Config>";

}  // namespace

// Reset discards any earlier text, and InitCommandXml writes retCode even for a negative number.
TEST(DscreenCommandXml, DefaultFormAndItsRetCode) {
  std::string xml = "anything";
  ResetCommandXml(xml);
  EXPECT_EQ(xml, kDscreenDefault);
  InitCommandXml(xml, -5);
  EXPECT_NE(xml.find("retCode=\"-5\""), std::string::npos);
}

// Attribute replacement: the first occurrence only, blanks around '=',
// quotes escaped, nothing else; a missing or malformed name changes nothing.
TEST(DscreenCommandXml, SetAttributeTable) {
  struct Case {
    const char* xml;
    const char* name;
    const char* value;
    int result;
    const char* after;
  };
  // Case 2 escapes only the quotes and keeps '&', '<' and '>' as they are. Case 5 fails on the
  // first bare "name" and never reaches the well-formed one after it. Case 6 fails on an unquoted
  // value.
  const Case cases[] = {
      {"<C screenType = \"Maintenance\" cmd=\"D0000\"/>", "screenType", "Start", 1, "<C screenType = \"Start\" cmd=\"D0000\"/>"},
      {"<C retContext=\"\"/>", "retContext", "say \"hi\" & <go>", 1, "<C retContext=\"say &quot;hi&quot; & <go>\"/>"},
      {"<C sid=\"1\" x sid=\"2\"/>", "sid", "", 1, "<C sid=\"\" x sid=\"2\"/>"},
      {"<C cmd=\"D1\"/>", "retCode", "0", 0, "<C cmd=\"D1\"/>"},
      {"<C name x=\"1\" name=\"a\"/>", "name", "b", 0, "<C name x=\"1\" name=\"a\"/>"},
      {"<C name=a/>", "name", "b", 0, "<C name=a/>"},
  };
  for (const Case& c : cases) {
    std::string xml = c.xml;
    EXPECT_EQ(SetXmlAttribute(xml, c.name, c.value), c.result) << c.xml;
    EXPECT_EQ(xml, c.after) << c.xml;
  }
  std::string xml = "<C sid=\"\"/>";
  // The integer form writes negative numbers with their sign.
  EXPECT_EQ(SetXmlAttributeInt(xml, "sid", -52), 1);
  EXPECT_EQ(xml, "<C sid=\"-52\"/>");
}

TEST(DscreenCommandXml, BodyGoesBeforeTheCommandEndOrNowhere) {
  std::string xml = "<Config><Command a=\"1\"></Command></Config>";
  // The body goes right before "</Command>"; a text without it is left unchanged.
  InsertCommandBody(xml, "<Info/>");
  EXPECT_EQ(xml, "<Config><Command a=\"1\"><Info/></Command></Config>");
  std::string open = "<Config><Command a=\"1\">";
  InsertCommandBody(open, "<Info/>");
  EXPECT_EQ(open, "<Config><Command a=\"1\">");
  std::string value;
  // Blanks around '=' are accepted, but a value without its closing quote is not.
  EXPECT_TRUE(OXStr("<C param1  =  \"FUNCTION_YES\"/>").GetAttribute("param1", &value));
  EXPECT_EQ(value, "FUNCTION_YES");
  EXPECT_FALSE(OXStr("<C param1=\"open/>").GetAttribute("param1", &value));
}
