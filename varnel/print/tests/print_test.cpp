// Printing: the journal-resume store and the journal across a restart, the
// receipt printer adapter, the DDC control sequences and the receipt canvas.
#include <gtest/gtest.h>
#include <platform/path.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Hardware/OAdditionalDevHandle.h"
#include "Hardware/OJournalDev.h"
#include "app/AppGlobals.h"
#include "KIB_PTR.h"
#include "base/LOGMODULE/TJournalLog.h"
#include "base/ODDCCfg.h"
#include "base/OConfiguration.h"
#include "generic/OGeneric.h"
#include "print/ODDCPrinterCtrPrase.h"
#include "print/OXmlData.h"
#include "print/ReceiptPrinter.h"
#include "print/RptrBmpMode/CTextImage.h"
#include "sim/devices.h"
#include "states/OInService.h"
#include "sim/printers.h"
#include "test_support.h"
#include "generic/tests/recording_window.h"
#include <platform/clock.h>

#include <atomic>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The parent folders are created first, because several tests write into ddcconfig or rear
// subfolders that do not exist yet.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// A scratch folder as the current folder, with its CommonConfig.ini.
class PrintTest : public ::testing::Test {
 protected:
  // The global common config path is pointed at an empty CommonConfig.ini in the scratch folder,
  // so code that reads it finds no sections until a test writes some.
  void SetUp() override {
    dir_ = atm_test::MakeScratchDir("print");
    old_ = fs::current_path();
    fs::current_path(dir_);
    snprintf(g_oConfiguration.m_szCommonConfigPath, sizeof g_oConfiguration.m_szCommonConfigPath, "%s",
             (dir_ + "/CommonConfig.ini").c_str());
    Write(dir_ + "/CommonConfig.ini", "");
  }
  // The simulators are process-wide singletons; resetting them keeps one test's device states and
  // paper rolls from reaching the next test.
  void TearDown() override {
    fs::current_path(old_);
    sim::Devices::Instance().Reset();
    sim::Printers::Instance().Reset();
  }
  std::string dir_;
  fs::path old_;
};

// The resume loop of the journal-resume worker, printing on the journal printer.
std::vector<std::string> Resume(OXmlData& store, OJournalDev& printer) {
  std::vector<std::string> printed;
  // An empty store returns at once, before its deleted index is read.
  if (store.bIsEmpty()) return printed;
  store.vReadDeletedIndex();
  std::string cursor;
  // Each pass prints the next record's slot 2 text and deletes the record only after printing
  // succeeded; a failed print ends the loop, so that record stays in the store for a later run.
  while (!store.bIsEmpty() && !store.bIsAllResumed()) {
    if (store.iGetNextResumeData(cursor)) {
      tDevReturn ret[kDevReturnEntries] = {};
      if (printer.iPrintStr(0, store.strGetValue(2).c_str(), ret) != 0) break;
      printed.push_back(store.strGetValue(2));
      store.bDeleteRecord(cursor);
    }
    store.vUpdateDeletedIndex();
  }
  return printed;
}

TEST_F(PrintTest, ResumeStoreKeepsRecordsInItsFile) {
  // strNextIndex adds one to the number after "i"; a value that does not start with "i", or that
  // has no number, starts again at "i1".
  EXPECT_EQ(OXmlData::strNextIndex("i9"), "i10");
  EXPECT_EQ(OXmlData::strNextIndex("x5"), "i1");
  EXPECT_EQ(OXmlData::strNextIndex("i"), "i1");
  {
    OXmlData store("journalresume.xml");
    EXPECT_TRUE(store.bIsEmpty());
    // The stat_info attributes hold the record count and the last inserted and deleted indices,
    // all as text.
    EXPECT_EQ(store.strGetAttrib("stat_info", "count"), "0");
    for (const char* text : {"LINE 1", "LINE 2", "LINE 3"}) {
      // Slots 0, 1 and 2 are set before each insert, and bInsertRecord stores them as one record;
      // slot 2 is the text read back later.
      store.vSetValue(0, "2024-03-05 14:07:09");
      store.vSetValue(1, "0");
      store.vSetValue(2, text);
      store.bInsertRecord();
    }
    EXPECT_EQ(store.strGetAttrib("stat_info", "inserted"), "i3");
    std::string cursor;
    // iGetNextResumeData returns 1 and puts the record's index in the cursor when there is a
    // record to read.
    ASSERT_EQ(store.iGetNextResumeData(cursor), 1);
    EXPECT_EQ(store.strGetValue(2), "LINE 1");
    store.bDeleteRecord(cursor);
    ASSERT_EQ(store.iGetNextResumeData(cursor), 1);
    store.bDeleteRecord(cursor);
    EXPECT_EQ(store.strGetAttrib("stat_info", "count"), "1");
    // After i1 and i2 are deleted, the count is 1 and deleted names the last index removed.
    EXPECT_EQ(store.strGetAttrib("stat_info", "deleted"), "i2");
    // No record twice: removing one that is gone changes nothing.
    EXPECT_EQ(store.bDeleteRecord("i2"), 0);
  }
  // After a restart the store reads on where it stopped.
  OXmlData again("journalresume.xml");
  // A new object on the same file starts at i3, the first record not yet deleted, and reads back
  // all of its values.
  std::string cursor;
  ASSERT_EQ(again.iGetNextResumeData(cursor), 1);
  EXPECT_EQ(cursor, "i3");
  EXPECT_EQ(again.strGetValue(2), "LINE 3");
  EXPECT_EQ(again.strGetValue(0), "2024-03-05 14:07:09");
  again.bDeleteRecord(cursor);
  EXPECT_EQ(again.strGetAttrib("stat_info", "count"), "0");
  EXPECT_TRUE(again.bIsEmpty());
  // No temporary file is left next to the store once its writes are done.
  EXPECT_FALSE(fs::exists(dir_ + "/journalresume.xml.tmp"));
  // iClearAll returns 1 while the file exists and -1 once the file is gone.
  EXPECT_EQ(again.iClearAll(), 1);
  fs::remove(dir_ + "/journalresume.xml");
  EXPECT_EQ(again.iClearAll(), -1);
}

TEST_F(PrintTest, UnreadableResumeFileIsKeptAside) {
  // A file that does not parse is copied to a .bad file with its bytes unchanged, and the store
  // starts over with a new file whose count is 0.
  Write(dir_ + "/journalresume.xml", "<stat_info count=\"2\" <broken");
  OXmlData store("journalresume.xml");
  EXPECT_EQ(atm_test::ReadWhole(dir_ + "/journalresume.xml.bad"), "<stat_info count=\"2\" <broken");
  EXPECT_EQ(store.strGetAttrib("stat_info", "count"), "0");
  EXPECT_NE(atm_test::ReadWhole(dir_ + "/journalresume.xml").find("stat_info"), std::string::npos);
}

TEST_F(PrintTest, JournalLinesOfAFailedPrinterArePrintedInOrderAfterARestart) {
  // The journal switches are loaded from this file; the held lines below rely on Mode=1 in its
  // Journal section.
  Write(dir_ + "/ZEPConfig.ini", "[Journal]\nMode=1\n");
  OJournalDev printer;
  g_pJournalDev = &printer;
  g_oConfiguration.m_iJournalPrinterType = 1;  // the device list has a journal printer
  const size_t before = atm_test::ReadWhole(ptr_sim::JournalOutputPath()).size();
  // This is the process-wide store, so its file path is kept to build the restarted store below.
  OXmlData& store = OXmlData::oGetInstance();
  const std::string storeFile = store.FilePath();
  // Lines already kept by an earlier test of this process are resumed first.
  Resume(store, printer);
  {
    TBaseJournalLog ej("EJ", 0, 0, 0, 0);
    TJournalLog journal(&ej);
    journal.bLoadSwitches((dir_ + "/ZEPConfig.ini").c_str(), 1, 1);
    journal.vLogRaw(3, "CARD INSERTED\n");
    // The paper runs out in the middle of the transaction.
    sim::Printers::Instance().SetRoll("OJournalPrnDev", 0);
    journal.vLogRaw(3, "PIN ENTERED\n");
    journal.vLogRaw(9, "DISPENSE 100\n");
  }
  // Only the line written before the roll ran out reached the paper; the next line is in the store
  // file.
  EXPECT_EQ(atm_test::ReadWhole(ptr_sim::JournalOutputPath()).substr(before), "CARD INSERTED\n");
  EXPECT_NE(atm_test::ReadWhole(storeFile).find("PIN ENTERED"), std::string::npos);

  // Varnel restarts: a new store object on the same file; the paper is back.
  sim::Printers::Instance().SetRoll("OJournalPrnDev", -1);
  OXmlData restarted(storeFile.c_str());
  // Resume prints the two held lines in the order they were logged and leaves the store empty.
  EXPECT_EQ(Resume(restarted, printer), (std::vector<std::string>{"PIN ENTERED\n", "DISPENSE 100\n"}));
  EXPECT_EQ(atm_test::ReadWhole(ptr_sim::JournalOutputPath()).substr(before), "CARD INSERTED\nPIN ENTERED\nDISPENSE 100\n");
  EXPECT_TRUE(restarted.bIsEmpty());
  // A third store on the same file finds nothing left, so no line is printed twice.
  OXmlData third(storeFile.c_str());
  EXPECT_TRUE(Resume(third, printer).empty()) << "none printed twice";
  // The globals set above are put back, so later tests see no journal printer.
  g_oConfiguration.m_iJournalPrinterType = 0;
  g_pJournalDev = nullptr;
}

TEST_F(PrintTest, JournalPaperEventsSetTheStateAndTheFaultByte) {
  OJournalDev printer;
  g_pJournalDev = &printer;
  const int protocol = g_oConfiguration.m_iProtocol;
  g_oConfiguration.m_iProtocol = 1;  // no host status and its waits here
  struct Case {
    int media;
    int deviceState;
    int event;
    int paperState;
    uint8_t fault;
  };
  // Each case gives the simulated media, the device state, the event raised, and the expected
  // paper state and fault byte: media 1 with event 115 gives 1 and no fault, media 2 gives 2 with
  // the fault set, device state 4 with event 104 gives 3, and event 110 on normal media clears
  // both.
  for (const Case& c : {Case{1, 0, 115, 1, 0}, Case{2, 0, 115, 2, 1}, Case{0, 4, 104, 3, 1}, Case{0, 0, 110, 0, 0}}) {
    sim::DeviceState state;
    state.media = c.media;
    state.deviceState = c.deviceState;
    sim::Devices::Instance().SetState("OJournalPrnDev", state);
    printer.Device().RaiseEvent(c.event);
    EXPECT_EQ(printer.m_iPaperState, c.paperState) << c.event;
    EXPECT_EQ(g_bJournalPrinterFault, c.fault) << c.event;
  }
  g_oConfiguration.m_iProtocol = protocol;
  g_pJournalDev = nullptr;
  g_bJournalPrinterFault = 0;
}

TEST_F(PrintTest, ReceiptTextAndDeferredPicturesGoToThePrinter) {
  ReceiptPrinter printer;
  tDevReturn ret[kDevReturnEntries] = {};
  const size_t before = atm_test::ReadWhole(sim::Printers::OutputPath("receipt")).size();
  // One printed string sets m_iPrinted to 1; the cut clears it and writes its marker after an
  // extra line feed.
  EXPECT_EQ(printer.iPrintStrEx(0, "WITHDRAWAL 100.00\n", ret, 0), 0);
  EXPECT_EQ(printer.m_iPrinted, 1);
  EXPECT_EQ(printer.iCut(ret), 0);
  EXPECT_EQ(printer.m_iPrinted, 0);
  EXPECT_EQ(atm_test::ReadWhole(sim::Printers::OutputPath("receipt")).substr(before),
            "WITHDRAWAL 100.00\n\n-------- CUT --------\n");

  // The host controls the cut: two receipt pictures are set aside, then printed as one.
  Write(dir_ + "/CommonConfig.ini", "[RPTR]\nControlCutByHost=1\nPictureName=" + dir_ + "/content.bmp\n");
  // With ControlCutByHost on, each of the two iPrintForm calls moves the picture saved at
  // PictureName aside to a numbered copy, first content_1 and then content_2, instead of printing
  // it.
  CTextImage picture;
  picture.iCreate(100, 40, 1, 1, 0);
  tTextStyle style = {};
  style.lf.lfHeight = 20;
  picture.iDrawText("A", style);
  ASSERT_EQ(picture.iSaveToFile((dir_ + "/content.bmp").c_str(), 0), 1);
  EXPECT_EQ(printer.iPrintForm("RPTR_BMP", "ReceiptMedia", 0, 0, 0, 16, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(printer.iPrintForm("RPTR_BMP", "ReceiptMedia", 0, 0, 0, 16, 0, 0, 0, 0, 0), 0);
  EXPECT_EQ(printer.DeferredPictures(), (std::vector<std::string>{dir_ + "/content_1.bmp", dir_ + "/content_2.bmp"}));
  // The last call, whose final argument is 1, reads the picture named in Forms.ini's RPTR_BMP
  // section and prints it together with both copies, which empties the list of set-aside pictures.
  Write(platform::MapPath("C:\\xfs\\Form\\Forms.ini"), "[RPTR_BMP]\nPicture=" + dir_ + "/content.bmp\n");
  EXPECT_EQ(printer.iPrintForm("RPTR_BMP", "ReceiptMedia", 0, 0, 0, 0, 0, 0, 0, 0, 1), 0);
  EXPECT_TRUE(printer.DeferredPictures().empty());
  std::unique_ptr<tPackedDib> joined = CTextImage::ReadBitmapFile((dir_ + "/content.bmp").c_str());
  ASSERT_TRUE(joined);
  int32_t height = 0;
  // Bytes 8 to 11 of the packed bitmap hold its height; three pictures of m_nCurY rows each,
  // stacked one below the other, give three times that.
  memcpy(&height, joined->abBlock.data() + 8, 4);
  EXPECT_EQ(height, 3 * picture.m_nCurY) << "both set-aside pictures and the current one, one below the other";
}

TEST_F(PrintTest, ReceiptStatusAfterEvents) {
  ReceiptPrinter printer;
  // Terminal mode 3 is set for the status checks and put back to 0 at the end of the test.
  g_iTerminalMode = 3;
  sim::DeviceState state;
  state.media = 2;
  sim::Devices::Instance().SetState("OConsumerPrnDev", state);
  OInService::GetInstance().m_iReceiptReinitMark = 1;
  // With media 2, the event makes the module status 2, records 2 as the previous status, and
  // clears the receipt reinit mark.
  printer.vCheckStatusAfterEvent({1, 1, 104});
  EXPECT_EQ(printer.m_iModuleStatus, 2);
  EXPECT_EQ(OInService::GetInstance().m_iReceiptReinitMark, 0) << "the check may re-initialise again";
  EXPECT_EQ(printer.m_iPreModuleStatus, 2);
  state.media = 1;
  sim::Devices::Instance().SetState("OConsumerPrnDev", state);
  // With SendReceiptPaperLowStatus=0, media 1 leaves the reported status at 2.
  Write(dir_ + "/CommonConfig.ini", "[CUSTOMIZE]\nSendReceiptPaperLowStatus=0\n");
  printer.vCheckStatusAfterEvent({1, 2, 115});
  EXPECT_EQ(printer.m_iModuleStatus, 2) << "paper low is not reported when switched off";
  state.media = 0;
  sim::Devices::Instance().SetState("OConsumerPrnDev", state);
  printer.vCheckStatusAfterEvent({1, 2, 115});
  EXPECT_EQ(printer.m_iModuleStatus, 0) << "a printer back to normal is seen";
  // A device state of 4, with media 0, gives status 3.
  state.deviceState = 4;
  sim::Devices::Instance().SetState("OConsumerPrnDev", state);
  printer.vCheckStatusAfterEvent({1, 0, 101});
  EXPECT_EQ(printer.m_iModuleStatus, 3) << "device fault";
  g_iTerminalMode = 0;
}

// Owner that records the forms and cuts the parser asks for.
class RecordingOwner : public IPrinterDev {
 public:
  // Records each requested form and its media joined by a slash, and counts the cuts; both calls
  // return 0, so the parser's requests can be checked without a printer.
  int iPrintForm(const char* form, const char* media, int, int, int, int, int, int, int, int, int) override {
    forms.push_back(std::string(form) + "/" + media);
    return 0;
  }
  int iCut(tDevReturn*) override {
    ++cuts;
    return 0;
  }
  std::vector<std::string> forms;
  int cuts = 0;
};

TEST_F(PrintTest, DdcControlSequences) {
  RecordingOwner owner;
  ODDCPrinterCtrPrase parser;
  // The RPrnTypePic section gives a base width of 14; ESC W1 doubles it, ESC W0 brings it back,
  // ESC h1 gives height 56, ESC E1 weight 700, and ESC U1 underline.
  parser.vConfigure("RPrnTypePic", &owner);
  EXPECT_EQ(parser.Style().lf.lfWidth, 14);
  parser.iParseText("AB\x1bW1", 0);
  EXPECT_EQ(parser.Style().lf.lfWidth, 28);
  // The literal is split after \x1b because E would otherwise be read as another hex digit of the
  // escape.
  parser.iParseText("\x1bW0\x1bh1\x1b" "E1\x1bU1", 0);
  EXPECT_EQ(parser.Style().lf.lfWidth, 14);
  EXPECT_EQ(parser.Style().lf.lfHeight, 56);
  EXPECT_EQ(parser.Style().lf.lfWeight, 700);
  EXPECT_EQ(parser.Style().lf.lfUnderline, 1);
  EXPECT_EQ(parser.Canvas().m_strLastText, "\n") << "sequences draw nothing";

  struct Case {
    const char* text;
    const char* drawn;  // the last piece drawn
  };
  Write(dir_ + "/ddcconfig/ptr/logo.txt", "LOGO");
  Write(dir_ + "/secret.txt", "SECRET");
  // Each case pairs a text with the last piece the canvas drew: SO with a digit gives that many
  // spaces before the rest, SO with a letter is drawn as it stands, ESC D draws the text of the
  // named file in ddcconfig/ptr in place of the name, and a missing file or a name with a folder
  // part is drawn as written; an unknown ESC Z is drawn after a line feed.
  for (const Case& c : {Case{"\x0e" "3X", "   X"}, Case{"\x0e" "AX", "AX"}, Case{"\x1b" "Dlogo.txt;tail", "LOGOtail"},
                        Case{"\x1b" "Dmissing.txt;tail", "missing.txt;tail"},
                        Case{"\x1b" "D..;tail", "..;tail"}, Case{"\x1b" "D../secret.txt;t", "../secret.txt;t"},
                        Case{"\x1bZ", "\n\x1bZ"}}) {
    parser.iParseText(c.text, 0);
    EXPECT_EQ(parser.Canvas().m_strLastText, c.drawn) << c.text;
  }
  // These are the names that bSafeFileName accepts and refuses here; a folder part, a drive colon,
  // a space, ".." and the empty name are all refused.
  for (const char* name : {"logo.txt", "A-b_1.txt"}) EXPECT_TRUE(ODDCPrinterCtrPrase::bSafeFileName(name)) << name;
  for (const char* name : {"", "..", "a/b", "a\\b", "C:x", "a b"}) EXPECT_FALSE(ODDCPrinterCtrPrase::bSafeFileName(name));
  for (int id : {65, 66, 67}) EXPECT_TRUE(ODDCPrinterCtrPrase::bBufferAllowed(id));
  for (int id : {64, 88, 89, 90, 92}) EXPECT_FALSE(ODDCPrinterCtrPrase::bBufferAllowed(id)) << "PIN and tracks";

  // ESC C cuts (the receipt printer is configured); the print starts a new page.
  parser.iParseText("END\x1b" "C", 0);
  EXPECT_EQ(owner.cuts, 1);
  // Printing the page asks the owner for RPTR_STR on ReceiptMedia.
  EXPECT_EQ(parser.iPrintPicture(), 0);
  EXPECT_EQ(owner.forms, (std::vector<std::string>{"RPTR_STR/ReceiptMedia"}));
  parser.iParseText("TOP", 0);
  EXPECT_EQ(parser.Canvas().m_strLastText, "TOP") << "a new page starts without a line feed";

  // Without a base size, double size is twice the canvas font's.
  Write(dir_ + "/ddcconfig/ZEPConfig.ini", "[NoBasePic]\nfontwidth=0\nfontheight=0\n");
  // With zero font width and height in its section, ESC W1 and ESC h1 double the canvas font
  // instead, so the height comes out as 2 × 16 = 32.
  ODDCPrinterCtrPrase unsized;
  unsized.vConfigure("NoBasePic", &owner);
  unsized.iParseText("\x1bW1\x1bh1", 0);
  EXPECT_GT(unsized.Style().lf.lfWidth, 0);
  EXPECT_EQ(unsized.Style().lf.lfHeight, 32) << "the default cell is 16 dots high";
}

// A saved canvas: every row of the file against the canvas dots, white past
// the width's bits cleared, white below the rows drawn.
TEST_F(PrintTest, SavedBitmapHoldsTheCanvasDots) {
  // Widths 45 and 13 are not multiples of 32, so their rows carry padding bits; a width of 64
  // fills its rows exactly.
  for (int width : {45, 64, 13}) {
    CTextImage canvas;
    // The test expects the saved file to hold 100 rows, the value of iCreate's last argument, not
    // the 120 given before it.
    ASSERT_EQ(canvas.iCreate(width, 120, 1, 1, 100), 0);
    tTextStyle style = {};
    style.lf.lfHeight = 24;
    canvas.iDrawText("W#\nMI", style);
    ASSERT_EQ(canvas.iSaveToFile((dir_ + "/dots.bmp").c_str(), 0), 1);
    const std::string bmp = atm_test::ReadWhole(dir_ + "/dots.bmp");
    const int height = 100;
    // Each row is padded to whole 32-bit words, so width 45 gives (45 + 31) / 32 × 4 = 8 bytes;
    // the 62 bytes before the pixels are the header and the palette.
    const size_t stride = (static_cast<size_t>(width) + 31) / 32 * 4;
    ASSERT_EQ(bmp.size(), 62 + stride * height) << width;
    int black = 0, wrong = 0;
    for (int y = 0; y < height; ++y) {
      // Rows are stored bottom-up, so canvas row y sits at file row height - 1 - y.
      const auto* row = reinterpret_cast<const uint8_t*>(bmp.data() + 62 + (height - 1 - y) * stride);
      for (int x = 0; x < static_cast<int>(stride * 8); ++x) {
        // A set bit means white; past the width the wanted value is false, so those padding bits
        // must be clear.
        const bool white = (row[x / 8] >> (7 - x % 8)) & 1;
        const bool want = x < width && !canvas.bBlack(x, y);
        wrong += white != want;
        black += x < width && !white;
      }
    }
    EXPECT_EQ(wrong, 0) << width;
    EXPECT_GT(black, 40) << "glyphs were drawn, width " << width;
    EXPECT_FALSE(canvas.bBlack(0, 99)) << "below the text";
  }
}

// The printer's canvas is kept from job to job: the next job starts white,
// its picture the same as one drawn on a new canvas.
TEST_F(PrintTest, ReusedCanvasStartsClean) {
  // picwidth and picheight fix the canvas that both parsers draw on, and each print saves to
  // job.bmp.
  Write(dir_ + "/ddcconfig/ZEPConfig.ini",
        "[ReusePic]\npicname=" + dir_ + "/job.bmp\npicwidth=45\npicheight=90\n");
  RecordingOwner owner;
  auto print = [&](ODDCPrinterCtrPrase& parser, const char* text) {
    // An empty text skips parsing, so the second job prints a canvas with nothing drawn on it.
    if (*text) parser.iParseText(text, 0);
    EXPECT_EQ(parser.iPrintPicture(), 0);
    return atm_test::ReadWhole(dir_ + "/job.bmp");
  };
  ODDCPrinterCtrPrase kept;
  kept.vConfigure("ReusePic", &owner);
  ODDCPrinterCtrPrase fresh;
  fresh.vConfigure("ReusePic", &owner);
  const std::string busy = print(kept, "MMMM\nMMMM\nMMMM\nMMMM\nMMMM");
  const std::string empty = print(kept, "");
  ASSERT_GT(empty.size(), 62u);
  // find_first_not_of treats the string as a set of bytes, with length 4 so the NULs are included;
  // a white 45-dot row is five FF bytes, F8, then two zero padding bytes, so any other byte means
  // a dot was drawn.
  EXPECT_EQ(empty.find_first_not_of(std::string("\xFF\xF8\0\0", 4), 62), std::string::npos)
      << "a job with nothing drawn is white";
  const std::string small = print(kept, "I");
  EXPECT_NE(small, busy);
  // The kept parser's third job must give the same file as a fresh parser's first job.
  EXPECT_EQ(small, print(fresh, "I")) << "nothing of the earlier jobs stays";
}

TEST_F(PrintTest, CanvasLayoutAndPictures) {
  CTextImage canvas;
  ASSERT_EQ(canvas.iCreate(576, 676, 1, 1, 0), 0);
  tTextStyle style = {};
  style.lf.lfHeight = 24;
  style.nLineSpace = 6;
  canvas.iDrawText("AB\nCD", style);
  // The second stretch's line starts at 24 + 6; the open line keeps y the line space below its top.
  EXPECT_EQ(canvas.m_nCurY, 24 + 6 + 6);
  EXPECT_GT(canvas.m_nCurX, 0) << "the line stays open";
  // A glyph wider than the canvas still gives one character per line.
  CTextImage narrow;
  narrow.iCreate(4, 200, 1, 1, 0);
  style.lf.lfHeight = 40;
  narrow.iDrawText("WWW", style);
  // Each closed line moves y down by 40 plus the line space of 6, and the open third line leaves y
  // 6 below its top.
  EXPECT_EQ(narrow.m_nCurY, 2 * 46 + 6) << "three lines, the last one open";
  // Fixed cells wider than the canvas or of no width do not divide by zero.
  style.nSameSize = 1;
  style.nMaxWidth = 0;
  narrow.iDrawText("\nXY", style);
  style.nMaxWidth = 1000;
  narrow.iDrawText("\nXY", style);

  // A picture wider than the canvas is scaled down to its width.
  CTextImage big;
  big.iCreate(1152, 300, 1, 1, 0);
  ASSERT_EQ(big.iSaveToFile((dir_ + "/wide.bmp").c_str(), 0), 1);
  CTextImage receipt;
  // The last argument, 830, is the minimum height; the 1152-wide picture is scaled by half to 576
  // wide and 150 high, which moves y to 150.
  receipt.iCreate(576, 676, 1, 1, 830);
  ASSERT_EQ(receipt.iAddPicture((dir_ + "/wide.bmp").c_str(), 0, 1), 0);
  EXPECT_EQ(receipt.m_nCurY, 150);
  ASSERT_EQ(receipt.iSaveToFile((dir_ + "/receipt.bmp").c_str(), 0), 1);
  std::unique_ptr<tPackedDib> saved = CTextImage::ReadBitmapFile((dir_ + "/receipt.bmp").c_str());
  ASSERT_TRUE(saved);
  int32_t height = 0;
  memcpy(&height, saved->abBlock.data() + 8, 4);
  EXPECT_EQ(height, 830) << "the minimum height";

  // Headers that do not fit the file are refused.
  std::string bmp = atm_test::ReadWhole(dir_ + "/receipt.bmp");
  // Bytes 10 and 14 start the pixel-data offset and the info-header size of the standard BMP
  // header; raising them to 0x7F7F and more gives values that, with the pixels, no longer fit the
  // file.
  for (size_t at : {size_t(10), size_t(14)}) {
    std::string broken = bmp;
    broken[at] = static_cast<char>(0x7F);
    broken[at + 1] = static_cast<char>(0x7F);
    Write(dir_ + "/broken.bmp", broken);
    EXPECT_EQ(receipt.iAddPicture((dir_ + "/broken.bmp").c_str(), 0, 1), -1) << at;
  }
  // A missing file and a folder both make iAddPicture return -1.
  EXPECT_EQ(receipt.iAddPicture((dir_ + "/none.bmp").c_str(), 0, 1), -1);
  EXPECT_EQ(receipt.iAddPicture(dir_.c_str(), 0, 1), -1) << "a folder is no picture (and throws nothing)";
}

TEST_F(PrintTest, BitmapReceiptMatchesTheGoldenImage) {
  CTextImage canvas;
  canvas.iCreate(320, 200, 1, 1, 0);
  tTextStyle style = {};
  style.lf.lfHeight = 28;
  style.lf.lfWidth = 12;
  // The face, size, weight, line space and fixed cells are all set, so the drawing can be compared
  // with the stored golden PNG.
  vSetFaceName(style, "Verdana");
  style.nLineSpace = 4;
  canvas.iDrawText("CASH WITHDRAWAL\n", style);
  style.lf.lfWeight = 700;
  canvas.iDrawText("AMOUNT  100.00\n", style);
  style.nSameSize = 1;
  style.nMaxWidth = 16;
  canvas.iDrawText("CARD ****1234", style);
  ASSERT_EQ(canvas.iSaveToFile((dir_ + "/golden.bmp").c_str(), 8), 1);
  ASSERT_TRUE(ptr_sim::BmpToPng(dir_ + "/golden.bmp", dir_ + "/golden.png"));
  const std::string golden = std::string(ATM_PRINT_GOLDEN_DIR) + "/receipt.png";
  // Setting ATM_UPDATE_GOLDEN copies this run's image over the golden file before the comparison,
  // so the comparison then passes by construction.
  if (getenv("ATM_UPDATE_GOLDEN")) fs::copy_file(dir_ + "/golden.png", golden, fs::copy_options::overwrite_existing);
  int w = 0, h = 0, gw = 0, gh = 0;
  const std::vector<uint8_t> got = ptr_sim::ReadPngGrey(dir_ + "/golden.png", &w, &h);
  const std::vector<uint8_t> want = ptr_sim::ReadPngGrey(golden, &gw, &gh);
  ASSERT_EQ(w, gw);
  ASSERT_EQ(h, gh);
  size_t differ = 0, black = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    // Pixels are compared only as black or white at grey 128, so small grey differences do not
    // count; at most 1 pixel in 200 may differ.
    differ += (got[i] < 128) != (want[i] < 128);
    black += got[i] < 128;
  }
  EXPECT_GT(black, 500u) << "real glyphs were drawn";
  EXPECT_LE(differ, got.size() / 200) << "within half a percent of the golden image";
}

TEST_F(PrintTest, BitmapReceiptFromPrintLines) {
  // LogoPath names a file that is not there, so no logo item is added; the 1256 key names the font
  // for that code page.
  Write(dir_ + "/CommonConfig.ini", "[RPTR]\nPictureName=" + dir_ + "/content.bmp\nLogo=1\nLogoPath=" + dir_ +
                                        "/nologo.bmp\n1256=DejaVu Sans Mono\n[CUSTOMIZE]\nSaveImageInRearSettlement=1\n"
                                        "RearSettlementImagePath=" + dir_ + "/rear/\n");
  ReceiptPrinter printer;
  auto line = [](const char* text, int height) {
    tRptBmpLine l = {};
    l.pszText = text;
    l.iFontHeight = height;
    l.iCharSet = -1;
    l.iWordSpace = -1;
    return l;
  };
  // The null-text line is dropped and "\r\n" becomes one "\n" item; a font height of 0 keeps the
  // current height, which is 20 before TALL and 40 after it.
  const tRptBmpLine lines[] = {line("FIRST", 0), line("\r\n", 0), line("TALL", 40), line("STILL TALL", 0),
                               line(nullptr, 0)};
  EXPECT_EQ(printer.CreateRptBmp(lines, 5), 0);
  const tRptBmpItemTable& table = printer.ItemTable();
  ASSERT_EQ(table.iCount, 4) << "no logo (missing), no line without text";
  EXPECT_STREQ(table.atItem[0].szText, "FIRST");
  EXPECT_STREQ(table.atItem[1].szText, "\n");
  EXPECT_EQ(table.atItem[2].tStyle.lf.lfHeight, 40);
  EXPECT_EQ(table.atItem[3].tStyle.lf.lfHeight, 40) << "an override holds for the later lines";
  EXPECT_EQ(table.atItem[0].tStyle.lf.lfHeight, 20);
  std::unique_ptr<tPackedDib> saved = CTextImage::ReadBitmapFile((dir_ + "/content.bmp").c_str());
  ASSERT_TRUE(saved);
  int32_t height = 0;
  memcpy(&height, saved->abBlock.data() + 8, 4);
  // The line feed ends the line of FIRST; TALL and STILL TALL share the next one, open at the end.
  EXPECT_EQ(height, 20 + 6 + 6 + 40);

  // The 260 lines give 250 items; only the first line carries code page 1256, and the font named
  // for that page is set on its item.
  std::vector<tRptBmpLine> many(260, line("X", 0));
  std::vector<int> pages(260, 0);
  pages[0] = 1256;
  printer.CreateRptBmpW(many.data(), 260, pages.data());
  EXPECT_EQ(printer.ItemTable().iCount, 250);
  EXPECT_STREQ(printer.ItemTable().atItem[0].tStyle.lf.lfFaceName, "DejaVu Sans Mono");
  EXPECT_FALSE(fs::exists(dir_ + "/rear")) << "no rear settlement running";
  // With rear settlement state 1 and SaveImageInRearSettlement on, the rear folder is created and
  // one image file is written in it.
  OAdditionalDevHandle::GetInstance().vSetRearSetState(1);
  printer.CreateRptBmpW(many.data(), 1, pages.data());
  OAdditionalDevHandle::GetInstance().vSetRearSetState(0);
  ASSERT_TRUE(fs::exists(dir_ + "/rear"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/rear"), fs::directory_iterator()), 1);
}

TEST_F(PrintTest, JournalPaperStatusGoesToTheHostLink) {
  RecordingWindow hlx("Protocol Window");
  // The fake clock lets the printer's one-second waits pass without real time: the loop below
  // moves it 100 ms ahead each millisecond until the event thread ends.
  platform::FakeClock clock(platform::LocalEpochMsOf(2024, 3, 5, 14, 7, 9));
  platform::SetClock(&clock);
  snprintf(g_oConfiguration.m_szDevicePath, sizeof g_oConfiguration.m_szDevicePath, "%s", (dir_ + "/Device.ini").c_str());
  OJournalDev printer;
  g_pJournalDev = &printer;
  g_iTerminalMode = 3;
  const int protocol = g_oConfiguration.m_iProtocol;
  // One event on the library's thread; the one-second waits pass on the fake clock.
  auto event = [&](int media, int code) {
    sim::DeviceState state;
    state.media = media;
    sim::Devices::Instance().SetState("OJournalPrnDev", state);
    const size_t from = RecordingWindow::Received().size();
    std::atomic<bool> done{false};
    std::thread library([&] {
      printer.Device().RaiseEvent(code);
      done = true;
    });
    while (!done) {
      clock.Advance(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    library.join();
    std::string sent;
    const std::vector<RecordingWindow::Got> got = RecordingWindow::Received();
    // Only the first two characters of each message sent to the Protocol Window are kept, so each
    // event gives its sequence of message codes.
    for (size_t i = from; i < got.size(); ++i) sent += got[i].data.substr(0, 2) + " ";
    return sent;
  };
  g_oConfiguration.m_iProtocol = 0;
  // Under protocol 0, paper low sends H0, paper out sends H1 then H6, and a return to normal sends
  // H0; event 110 sends nothing but leaves the fault byte set.
  EXPECT_EQ(event(1, 115), "H0 ") << "paper low after normal";
  EXPECT_EQ(printer.m_iReportedState, 1);
  EXPECT_EQ(event(2, 115), "H1 H6 ") << "paper out";
  EXPECT_EQ(event(0, 115), "H0 ") << "back to normal";
  EXPECT_EQ(event(2, 110), "") << "not a reported event";
  EXPECT_EQ(g_bJournalPrinterFault, 1);
  g_oConfiguration.m_iProtocol = 1;
  // Under protocol 1 nothing is sent and m_iReportedState goes back to 0.
  EXPECT_EQ(event(0, 115), "") << "no device status under DDC";
  EXPECT_EQ(printer.m_iReportedState, 0);
  // Every global the test changed is put back, and the fake clock is released.
  g_oConfiguration.m_iProtocol = protocol;
  g_iTerminalMode = 0;
  g_pJournalDev = nullptr;
  g_bJournalPrinterFault = 0;
  platform::SetClock(nullptr);
}

TEST_F(PrintTest, JournalTextAsAPictureUnderDdc) {
  // vReload makes ODDCCfg read the JPrnTypePic section, whose picname receives the journal picture
  // under protocol 1.
  Write(dir_ + "/ddcconfig/ZEPConfig.ini", "[JPrnTypePic]\nenable=1\npicname=" + dir_ + "/journal.bmp\n");
  ODDCCfg::GetInstance().vReload();
  const int protocol = g_oConfiguration.m_iProtocol;
  g_oConfiguration.m_iProtocol = 1;
  OJournalDev printer;
  const size_t before = atm_test::ReadWhole(ptr_sim::JournalOutputPath()).size();
  tDevReturn ret[kDevReturnEntries] = {};
  EXPECT_EQ(printer.iPrintText(0, "CARD INSERTED\n", ret), 0);
  EXPECT_TRUE(CTextImage::ReadBitmapFile((dir_ + "/journal.bmp").c_str())) << "the text is drawn as a picture";
  EXPECT_EQ(atm_test::ReadWhole(ptr_sim::JournalOutputPath()).size(), before) << "and not printed as text";
  // A null text returns 0.
  EXPECT_EQ(printer.iPrintText(0, nullptr, ret), 0);
  g_oConfiguration.m_iProtocol = 0;
  // Under protocol 0, the same call prints the text as it stands.
  EXPECT_EQ(printer.iPrintText(0, "PLAIN\n", ret), 0);
  EXPECT_EQ(atm_test::ReadWhole(ptr_sim::JournalOutputPath()).substr(before), "PLAIN\n");
  g_oConfiguration.m_iProtocol = protocol;
  ODDCCfg::GetInstance().vReload();
}

}  // namespace
