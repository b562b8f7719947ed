/*
 * Simulates the journal printer over the sim::Devices and sim::Printers singletons under the
 * "OJournalPrnDev" family. Each call builds its result in iDeviceResult from the family's fault,
 * device state and paper, filling the caller's tDevReturn entries. Printing goes through iPrint,
 * which checks the device, takes paper, records the attempt in the device log and appends the text
 * to the journal output only on success. Picture forms are converted to a PNG file and printed as
 * a marker line. The procedure set by vSetProcFun is called only from RaiseEvent.
 */
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "KIB_PTR.h"
#include "sim/devices.h"
#include "sim/printers.h"

namespace {

constexpr const char* kFamily = "OJournalPrnDev";

// ret must be null or point at kDevReturnEntries entries; all of them are zeroed.
void vClear(tDevReturn* ret) {
  if (ret) memset(ret, 0, sizeof(tDevReturn) * kDevReturnEntries);
}

// The device result: a set fault, an offline device, paper out (when asked).
int iDeviceResult(tDevReturn* ret, bool paperOutFails) {
  vClear(ret);
  const sim::DeviceState state = sim::Devices::Instance().State(kFamily);
  const int paper = sim::Printers::Instance().Paper(kFamily);
  int code = state.fault;
  const char* text = "JOURNAL PRINTER OFFLINE";
  if (!code && state.deviceState != 0 && state.deviceState != 6) code = -14;
  if (!code && paperOutFails && paper == 2) {
    code = PTR_ERR_PAPER_OUT;
    text = "PAPER OUT";
  }
  if (ret) {
    ret[0].iLogicCode = code;
    // The physical code is 2 for a fault or an offline device and the paper state otherwise, so a
    // successful call with low paper reports 1.
    ret[0].iPhyCode = code && code != PTR_ERR_PAPER_OUT ? 2 : paper;
    ret[0].iType = code ? 1 : 0;
    snprintf(ret[0].acDescription, sizeof(ret[0].acDescription), "%s", code ? text : "");
    snprintf(ret[1].acDevReturn, sizeof(ret[1].acDevReturn), "%s", code ? text : "");
  }
  return code;
}

}  // namespace

namespace ptr_sim {
void SetJournalFault(int logicalCode) { sim::Devices::Instance().SetFault(kFamily, logicalCode); }
void SetJournalPaper(int paper) {
  // Read-modify-write keeps the fault and the device state already set for the family.
  sim::DeviceState state = sim::Devices::Instance().State(kFamily);
  state.media = paper;
  sim::Devices::Instance().SetState(kFamily, state);
}
std::string JournalOutputPath() { return sim::Printers::OutputPath("journal"); }
}  // namespace ptr_sim

OJournalPrnDev::OJournalPrnDev() : m_pProc(nullptr) {}
OJournalPrnDev::~OJournalPrnDev() = default;

int OJournalPrnDev::iShutdown(int) { return 0; }
int OJournalPrnDev::iDevCall1(int) { return 0; }
// Status and init fail only on a fault or an offline device, never on paper out.
int OJournalPrnDev::iGetStatus(tDevReturn* ret) { return iDeviceResult(ret, false); }
int OJournalPrnDev::iInit(tDevReturn* ret) { return iDeviceResult(ret, false); }

int OJournalPrnDev::iGetVersion(char* text) {
  // The text is cut to 255 characters plus the terminating NUL, so the caller's buffer must hold
  // 256 bytes.
  if (text) snprintf(text, 256, "%s", "KIB_PTR 1.0");
  return 0;
}

int OJournalPrnDev::iGetDevVersion(char* text) {
  if (text) snprintf(text, 256, "%s", "SIM JOURNAL PRINTER 1.0");
  return 0;
}

int OJournalPrnDev::iPrint(const char* operation, const std::string& text, tDevReturn* ret) {
  // The paper used is one more than the newline count: "A\nB" and "A\n" both take 2 lines, ""
  // takes 1.
  const int lines = 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  int rc = iDeviceResult(ret, true);
  // When the paper cannot be used, the result is worked out again so that ret and the return value
  // reflect the paper state after that refusal.
  if (rc == 0 && !sim::Printers::Instance().UsePaper(kFamily, lines)) rc = iDeviceResult(ret, true);
  // Every attempt is logged, failures with a " FAIL" suffix.
  sim::Devices::Instance().Record(std::string(kFamily) + " " + operation + (rc ? " FAIL" : ""));
  if (rc == 0) sim::Printers::Instance().Append("journal", text);
  return rc;
}

int OJournalPrnDev::iPrintStr(int, const char* text, tDevReturn* ret) {
  // A null text prints and logs nothing but still reports the device result.
  if (!text) return iDeviceResult(ret, true);
  return iPrint("PrintStr", text, ret);
}

int OJournalPrnDev::iChangeLines(int lines, tDevReturn* ret) {
  // Zero or negative counts print an empty string, which still takes one line; 3 prints three
  // newlines and takes 4 lines.
  return iPrint("ChangeLines", std::string(lines > 0 ? lines : 0, '\n'), ret);
}

int OJournalPrnDev::iCloseDev(int) { return 0; }
void OJournalPrnDev::vSetProcFun(PtrEventProc proc) { m_pProc = proc; }
// Reports the device result, paper out included, with no result entries to fill.
int OJournalPrnDev::ResumeJournal(int) { return iDeviceResult(nullptr, true); }
int OJournalPrnDev::SaveJournal(int) { return 0; }

int OJournalPrnDev::PrintForm(tDevReturn* ret, const char* form, const char* media, const char* fields, int, int, int,
                              int, int, int, int) {
  std::string op = std::string("PrintForm ") + (form ? form : "") + " " + (media ? media : "");
  const std::string picture = ptr_sim::FormPicture(form);
  if (!picture.empty()) {
    const std::string png = sim::Printers::Instance().NextPicturePath("journal");
    // When conversion fails, the partial PNG is removed, ret is filled from the device, and its
    // logic code is then set to PTR_ERR_NO_FORM, whatever the device reported.
    if (!ptr_sim::BmpToPng(picture, png)) {
      remove(png.c_str());
      iDeviceResult(ret, true);
      if (ret) ret[0].iLogicCode = PTR_ERR_NO_FORM;
      return PTR_ERR_NO_FORM;
    }
    // The marker names only the file; a path without '/' gives npos + 1 = 0, so the whole path is
    // used.
    const size_t slash = png.find_last_of('/');
    const int rc = iPrint(op.c_str(), "[PICTURE " + png.substr(slash + 1) + "]\n", ret);
    if (rc) remove(png.c_str());
    return rc;
  }
  return iPrint(op.c_str(), std::string(fields ? fields : "") + "\n", ret);
}

int OJournalPrnDev::GetStatus(tDevReturn* ret, _ptr_status* status, int, int) {
  // fwDevice reads 4 whenever a fault is set and the raw device state otherwise; paper out does
  // not fail this call.
  const int rc = iDeviceResult(ret, false);
  if (status) {
    memset(status, 0, sizeof(*status));
    const sim::DeviceState state = sim::Devices::Instance().State(kFamily);
    status->fwDevice = static_cast<uint16_t>(state.fault ? 4 : state.deviceState);
    status->fwPaper[0] = static_cast<uint16_t>(sim::Printers::Instance().Paper(kFamily));
  }
  return rc;
}

void OJournalPrnDev::RaiseEvent(int event) {
  // Does nothing until vSetProcFun has set a procedure; the event goes out with no data and length
  // 0.
  if (m_pProc) m_pProc(event, nullptr, 0);
}
