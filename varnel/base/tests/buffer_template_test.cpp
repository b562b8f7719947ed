// Buffer template files that the display program asks for: never for the
// buffers that hold a PIN, track data or a PIN block; the card number masked
// and never formatted; other buffers as they are or through a template.
#include <gtest/gtest.h>

#include <string>

#include "base/OBufferMgr.h"
#include "base/OConfigParameter.h"
#include "config_fixture.h"

namespace {

using namespace cfgtest;

class BufferTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureStore();
    root = MakeTree("buffer_templates");
    folder = root / "Vistel" / "script" / "Templates";
    fs::create_directories(folder);
    OConfigParameter::GetInstance().vSetProgramPath((root / "VARNEL" / "Varnel").string());
  }
  void TearDown() override { OConfigParameter::GetInstance().vSetProgramPath(""); }
  OBufferMgr& m = OBufferMgr::GetInstance();
  fs::path root;
  fs::path folder;
};

TEST_F(BufferTemplateTest, SecretBuffersAreRefusedWithoutAFile) {
  struct Case {
    const char* name;  // as the display program names the buffer
    int id;
  };
  const Case cases[] = {{"64", 64},     {"X", 88},      {"Y", 89},      {"Z", 90},
                        {"92", 92},     {"8944", 8944}, {"8945", 8945}};
  for (const Case& c : cases) {
    m.vSetBufferStr(c.id, "1234567890123456");
    for (int templateNo : {0, 3}) {
      EXPECT_FALSE(m.bWriteBufferTemplate(c.name, templateNo)) << c.name << " template " << templateNo;
      char file[32];
      snprintf(file, sizeof file, "buffer_%03d.txt", c.id);
      EXPECT_FALSE(fs::exists(folder / file)) << file;
    }
    m.vClearBuffer(c.id);
  }
}

TEST_F(BufferTemplateTest, TheCardNumberIsMaskedOtherBuffersGoAsTheyAre) {
  struct Case {
    const char* name;
    int id;
    const char* value;
    const char* written;
    const char* formatted;  // through template 3 (no file: the default amount template)
  };
  const Case cases[] = {
      {"8906", 8906, "4000001234567890", "400000******7890", "400000******7890"},  // the card number, never formatted
      {"8906", 8906, "4000001234", "4000001234", "4000001234"},                  // too short for a card number
      {"A", 65, "000000050000", "000000050000", "0000000500.00"},                // an amount of as many digits
      {"N", 78, "12345678901234", "12345678901234", "1234567890.12"},
  };
  for (const Case& c : cases) {
    m.vSetBufferStr(c.id, c.value);
    for (int templateNo : {0, 3}) {
      ASSERT_TRUE(m.bWriteBufferTemplate(c.name, templateNo)) << c.name;
      char file[32];
      snprintf(file, sizeof file, "buffer_%03d.txt", c.id);
      EXPECT_EQ(templateNo == 0 ? c.written : c.formatted, ReadFile(folder / file))
          << c.name << " " << c.value << " template " << templateNo;
    }
  }
  m.vClearBuffer(8906);
  EXPECT_FALSE(m.bWriteBufferTemplate(nullptr, 0));
}

}  // namespace
