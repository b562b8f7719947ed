// The printer library stand-in: paper, output files and pictures.
#include <gtest/gtest.h>
#include <platform/path.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "KIB_PTR_Ex.h"
#include "sim/devices.h"
#include "sim/printers.h"

namespace {

// Reads the whole file as raw bytes; a file that cannot be opened leaves the stream failed, so the
// result is an empty string.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Stores v little-endian in the four bytes starting at at, so b must already hold at + 4 bytes;
// for example 62 becomes 3E 00 00 00.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A 1-bit BMP, bottom-up, black where dark(x, y).
void WriteBmp(const std::string& path, int w, int h, bool (*dark)(int, int)) {
  // Each BMP row is padded to a multiple of four bytes: w = 20 gives (51 / 32) * 4 = 4 bytes a
  // row.
  const int stride = ((w + 31) / 32) * 4;
  // The 62 bytes are the 14-byte file header, the 40-byte info header and two 4-byte palette
  // entries, all zeroed so that unset fields read 0.
  std::vector<uint8_t> b(62 + stride * h, 0);
  b[0] = 'B';
  b[1] = 'M';
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, 62);
  Put32(b, 14, 40);
  Put32(b, 18, w);
  // A positive height marks the rows as stored bottom-up.
  Put32(b, 22, h);
  // One plane and one bit per pixel.
  b[26] = 1;
  b[28] = 1;
  Put32(b, 58, 0x00FFFFFF);  // entry 1 white, entry 0 black
  // Bits start at 0 (palette entry 0, black), so only light pixels are set; row y goes to stored
  // row h - 1 - y, and the leftmost pixel of each byte is its top bit.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (!dark(x, y)) b[62 + (h - 1 - y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  // Creates the mapped folder first so that the write below can open the file.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

class PrinterStandIn : public ::testing::Test {
 protected:
  // Resets both simulator singletons after each test, so rolls, states, faults and output do not
  // carry over into the next test.
  void TearDown() override {
    sim::Devices::Instance().Reset();
    sim::Printers::Instance().Reset();
  }
  // One result buffer of kDevReturnEntries entries, reused by every call in a test.
  tDevReturn ret_[kDevReturnEntries];
};

TEST_F(PrinterStandIn, TextGoesToTheFileUntilThePaperRunsOut) {
  OConsumerPrnDev printer;
  sim::Printers::Instance().SetRoll("OConsumerPrnDev", 4, 2);
  EXPECT_EQ(printer.iPrintStr(0, "LINE 1\n", ret_, 0, 0), 0);  // two lines used
  EXPECT_EQ(printer.iGetStatus(ret_), 0);
  EXPECT_EQ(ret_[0].iPhyCode, 1) << "two lines left: low";
  // The cut shows in the output file as a blank line and then the "-------- CUT --------" line.
  EXPECT_EQ(printer.iCut(ret_), 0);
  EXPECT_EQ(printer.iPrintStr(0, "LINE 2\nLINE 3\nLINE 4", ret_, 0, 0), 0);
  // After the three lines the roll reports paper state 2 (out), so the next print fails.
  EXPECT_EQ(sim::Printers::Instance().Paper("OConsumerPrnDev"), 2);
  // The failed print adds nothing: "LOST" is missing from the expected file below.
  EXPECT_EQ(printer.iPrintStr(0, "LOST", ret_, 0, 0), PTR_ERR_PAPER_OUT);
  // Entry 0 flags the error by type 1; entry 1 carries the device text.
  EXPECT_EQ(ret_[0].iType, 1);
  EXPECT_STREQ(ret_[1].acDevReturn, "PAPER OUT");
  EXPECT_EQ(Read(sim::Printers::OutputPath("receipt")),
            "LINE 1\n\n-------- CUT --------\nLINE 2\nLINE 3\nLINE 4");

  // The raw status can still be read with the paper out: the device reports 0 and the paper word
  // reports 2.
  _ptr_status status;
  EXPECT_EQ(printer.GetStatus(ret_, &status, 180000, 1), 0);
  EXPECT_EQ(status.fwDevice, 0);
  EXPECT_EQ(status.fwPaper[0], 2);
}

TEST_F(PrinterStandIn, MediaStateAndFaultsOfTheSimulatedDevice) {
  I_PTR statement;
  statement.SetLogInfo("SPTR", 1, 0, 0, nullptr);
  sim::DeviceState state;
  // The simulated media word is what the status reports as the state of the first paper source.
  state.media = 1;
  sim::Devices::Instance().SetState("I_PTR", state);
  _ptr_status status;
  statement.GetStatus(ret_, &status, 180000, 0);
  EXPECT_EQ(status.fwPaper[0], 1);
  EXPECT_EQ(statement.RawData(ret_, "STATEMENT", 9, 0, nullptr, 0, 180000, 1, 1, nullptr), 0);
  EXPECT_EQ(statement.ControlMedia(ret_, PTR_CTRL_EJECT | PTR_CTRL_CUT, 180000, 1, 5000, 1, nullptr), 0);
  EXPECT_EQ(Read(sim::Printers::OutputPath("statement")), "STATEMENT\n-------- CUT --------\n");

  state.deviceState = 4;
  sim::Devices::Instance().SetState("I_PTR", state);
  // A device state of 4 makes the call fail with -14, and the status record passed in reports that
  // state.
  EXPECT_EQ(statement.RawData(ret_, "X", 1, 0, nullptr, 0, 180000, 1, 1, &status), -14);
  EXPECT_EQ(status.fwDevice, 4);
  sim::Devices::Instance().SetFault("I_PTR", -9);
  // A fault set on the device is returned as the call's result; neither failing call adds anything
  // to the statement file.
  EXPECT_EQ(statement.RawData(ret_, "X", 1, 0, nullptr, 0, 180000, 1, 1, nullptr), -9);
  EXPECT_EQ(Read(sim::Printers::OutputPath("statement")), "STATEMENT\n-------- CUT --------\n");
}

TEST_F(PrinterStandIn, PictureFormsBecomePngFiles) {
  // The form's picture sits at a Windows-style path that MapPath maps onto the platform.
  const std::string bmp = platform::MapPath("C:\\xfs\\Form\\RPTR\\content.bmp");
  // A 20 x 10 picture whose top-left 5 x 3 block is dark.
  WriteBmp(bmp, 20, 10, [](int x, int y) { return x < 5 && y < 3; });
  OConsumerPrnDev printer;
  ASSERT_EQ(printer.PrintForm(ret_, "RPTR_BMP", "ReceiptMedia", "", 1800000, 0, 0, 21, 1, 0, 1), 0);
  const std::string out = Read(sim::Printers::OutputPath("receipt"));
  EXPECT_EQ(out, "[PICTURE receipt_0001.png]\n-------- CUT --------\n");
  int w = 0, h = 0;
  // The pixels come back row by row from the top, one grey byte each, so pixel (x, y) is at y * 20
  // + x.
  const std::vector<uint8_t> pixels = ptr_sim::ReadPngGrey(sim::Printers::Folder() + "/receipt_0001.png", &w, &h);
  ASSERT_EQ(w, 20);
  ASSERT_EQ(h, 10);
  EXPECT_EQ(pixels[0], 0) << "top left is black (the BMP is bottom-up)";
  // (4, 2) lies inside the dark block and (4, 3) just below it; (19, 9) is the white bottom-right
  // corner.
  EXPECT_EQ(pixels[2 * 20 + 4], 0);
  EXPECT_EQ(pixels[3 * 20 + 4], 255);
  EXPECT_EQ(pixels[9 * 20 + 19], 255);

  // A broken picture prints nothing; a text form prints its fields.
  std::ofstream(bmp, std::ios::binary) << "BM too short";
  // A picture that cannot be converted makes the call fail without creating the next PNG file or
  // adding to the text output.
  EXPECT_EQ(printer.PrintForm(ret_, "RPTR_BMP", "ReceiptMedia", "", 1800000, 0, 0, 16, 1, 0, 1), PTR_ERR_NO_FORM);
  EXPECT_FALSE(std::filesystem::exists(sim::Printers::Folder() + "/receipt_0002.png"));
  EXPECT_EQ(printer.PrintForm(ret_, "TEXTFORM", "ReceiptMedia", "FIELD=1", 1800000, 0, 0, 16, 1, 0, 1), 0);
  // A form without a picture appends its field text and a newline.
  EXPECT_EQ(Read(sim::Printers::OutputPath("receipt")), out + "FIELD=1\n");
}

}  // namespace
