// The cheque printer on the printer path.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "print/CPTRCHK.h"
#include "sim/devices.h"
#include "sim/printers.h"
#include "test_support.h"

namespace {

// Builds a printer status whose szExtra holds the given fields one after another, each closed by
// its own NUL, which is the layout ConvertStatus and SplitFieldList read; the memset leaves
// everything after the last field zero, so the list ends there.
_ptr_status Extra(std::initializer_list<const char*> fields) {
  _ptr_status status;
  memset(&status, 0, sizeof status);
  char* at = status.szExtra;
  for (const char* f : fields) {
    strcpy(at, f);
    at += strlen(f) + 1;
  }
  return status;
}

TEST(ChequePrinter, StatusFromThePrinterExtraStatus) {
  struct Case {
    const char* field;
    uint16_t media, media2;
    uint8_t media3, media4;
  };
  for (const Case& c : {Case{"Media = 10", 1, 3, 1, 1}, Case{"Media = 01", 3, 1, 1, 1}, Case{"Media=1", 1, 1, 1, 1},
                        Case{"Media= 0011 ", 1, 1, 3, 3}, Case{"Paper=1", 1, 1, 1, 1}}) {
    wfs_chk_status_ex cheque;
    // The status is filled with 0xEE first, so any of the four media fields the conversion fails
    // to write would show up as a wrong value.
    memset(&cheque, 0xEE, sizeof cheque);
    CPTRCHK::ConvertStatus(&cheque, Extra({"Device=0", c.field}));
    EXPECT_EQ(cheque.fwMedia, c.media) << c.field;
    EXPECT_EQ(cheque.fwMedia2, c.media2) << c.field;
    EXPECT_EQ(cheque.bMedia3, c.media3) << c.field;
    EXPECT_EQ(cheque.bMedia4, c.media4) << c.field;
    // The fields come out in szExtra in their order, joined by ",\r\n\t\t", with nothing after the
    // last one.
    EXPECT_EQ(std::string(cheque.szExtra), std::string("Device=0,\r\n\t\t") + c.field);
  }
  // A null target is accepted with no effect the test can see, and an empty field list splits to
  // no fields.
  CPTRCHK::ConvertStatus(nullptr, Extra({}));
  EXPECT_TRUE(CPTRCHK::SplitFieldList(Extra({}).szExtra, 1024).empty());
}

TEST(ChequePrinter, OperationsMapToPrinterCalls) {
  CPTRCHK chk;
  tDevReturn ret[kDevReturnEntries] = {};
  _wfs_chk_out_process_form_ex out = {};
  _wfs_chk_in_process_form_ex in = {};
  // With no printer set by vSetDevices, ProcessCheck returns kChequeNoDevice and IsChequeTaken
  // reports true.
  EXPECT_EQ(chk.ProcessCheck(ret, out, in, 0, 180000, nullptr), kChequeNoDevice);
  EXPECT_TRUE(chk.IsChequeTaken(0)) << "no device: taken";

  I_PTR printer;
  printer.SetLogInfo("CHK", 1, 0, 1, nullptr);
  chk.vSetDevices(&printer, nullptr);
  // The log lines below show the mapping: Reset with eject 1 resets the printer with 1, and any
  // other value or a null pointer resets it with 32.
  uint32_t eject = 1, other = 7;
  chk.Reset(ret, &eject, 180000, nullptr);
  EXPECT_EQ(sim::Devices::Instance().Log().back(), "I_PTR Reset 1");
  chk.Reset(ret, &other, 180000, nullptr);
  EXPECT_EQ(sim::Devices::Instance().Log().back(), "I_PTR Reset 32");
  chk.Reset(ret, nullptr, 180000, nullptr);
  EXPECT_EQ(sim::Devices::Instance().Log().back(), "I_PTR Reset 32");

  // The simulated output file keeps earlier writes, so only the part after its current length is
  // compared.
  const size_t before = atm_test::ReadWhole(sim::Printers::OutputPath("cheque")).size();
  // Operation 7 with a stamp position writes one stamp command and sets fwMedia to 1; ProcessForm
  // with the same input writes nothing more.
  in.iOperation = 7;
  strcpy(in.szStampPosition, "12");
  wfs_chk_status_ex status = {};
  EXPECT_EQ(chk.ProcessCheck(ret, out, in, 0, 180000, &status), 0);
  EXPECT_EQ(atm_test::ReadWhole(sim::Printers::OutputPath("cheque")).substr(before), "Tessmar_StampPos=12");
  EXPECT_EQ(status.fwMedia, 1);
  EXPECT_EQ(chk.ProcessForm(ret, out, in, 0, 180000, &status), 0) << "not a form operation";
  EXPECT_EQ(atm_test::ReadWhole(sim::Printers::OutputPath("cheque")).substr(before), "Tessmar_StampPos=12");

  // Cancel: the output and the status stay as they were.
  in.iOperation = 4;
  // Sentinel values, so the cancel call below can be seen to leave both untouched.
  out.iResult = 77;
  status.fwMedia = 9;
  chk.ProcessCheck(ret, out, in, 0, 180000, &status);
  EXPECT_EQ(out.iResult, 77);
  EXPECT_EQ(status.fwMedia, 9);

  // Operation 2 through ProcessCheck and operation 5 through ProcessForm each drive ControlMedia,
  // with 1 and with 32.
  in.iOperation = 2;
  chk.ProcessCheck(ret, out, in, 0, 180000, &status);
  EXPECT_EQ(sim::Devices::Instance().Log().back(), "I_PTR ControlMedia 1");
  in.iOperation = 5;
  chk.ProcessForm(ret, out, in, 0, 180000, &status);
  EXPECT_EQ(sim::Devices::Instance().Log().back(), "I_PTR ControlMedia 32");
  EXPECT_TRUE(chk.IsChequeTaken(0));
}

TEST(ChequePrinter, ReadResultFromTheEvent) {
  tChequeReadEvent event = {};
  event.iResult = 5;
  // The event's fields are NUL-separated name=value pairs; FillReadResult copies the MICR value to
  // the code line, the two image paths to their fields, and iResult as it stands.
  const char fields[] = "TX640MICR=123456\0TX64FRONTIMAGE=C:\\f.bmp\0TX64BACKIMAGE=C:\\b.bmp\0";
  memcpy(event.szFields, fields, sizeof fields);
  _wfs_chk_out_process_form_ex out = {};
  CPTRCHK::FillReadResult(out, event);
  EXPECT_STREQ(out.szCodeLine, "123456");
  EXPECT_STREQ(out.szFrontImage, "C:\\f.bmp");
  EXPECT_STREQ(out.szBackImage, "C:\\b.bmp");
  EXPECT_EQ(out.iResult, 5);
}

}  // namespace
