/*
 * A single front for the cheque module that forwards each call to whichever device vSetDevices
 * set; the printer is tried first. With the cheque library, most calls pass straight through, and
 * calls it cannot serve are traced and reported as kChequeNoDevice. With the printer, calls go to
 * printer methods, and the printer status is rebuilt as a cheque status by ConvertStatus from the
 * printer's NUL-separated extra field list. ProcessForm and ProcessCheck share iOperation, which
 * maps operation codes to printer commands and media controls. With neither device set, device
 * calls return kChequeNoDevice.
 */
#include "print/CPTRCHK.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/LOGMODULE/TLog.h"

namespace {

// Strips any of chars from both ends; a string made only of them gives "".
std::string strTrim(const std::string& s, const char* chars) {
  const size_t a = s.find_first_not_of(chars);
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(chars) - a + 1);
}

// A zeroed request naming the form and media, with no field names.
tChequeFormRequest tFormRequest() {
  tChequeFormRequest request;
  memset(&request, 0, sizeof request);
  snprintf(request.szFormName, sizeof request.szFormName, "%s", "TX604Form");
  snprintf(request.szMediaName, sizeof request.szMediaName, "%s", "TX604Media");
  return request;
}

}  // namespace

CPTRCHK::CPTRCHK() : m_pPrinter(nullptr), m_pCheque(nullptr) {}
CPTRCHK::~CPTRCHK() = default;

CPTRCHK& CPTRCHK::GetInstance() {
  // One instance, built on the first call.
  static CPTRCHK printer;
  return printer;
}

// An operation the cheque library cannot serve reports the same code as having no device.
int CPTRCHK::iNotAvailable(const char* operation) {
  g_oTrace.vPrint("ICHK::%s NOT AVAILABLE\n", operation);
  return kChequeNoDevice;
}

int CPTRCHK::InitXFS(int version, void* versionRecord, int option, int logFlag) {
  if (m_pPrinter) {
    // The printer's logging is switched on under the name "CHK" before its initialisation when
    // logFlag is set.
    if (logFlag) m_pPrinter->SetLogInfo("CHK", 1, 0, 1, nullptr);
    return m_pPrinter->InitXFS(version, versionRecord, option, logFlag);
  }
  return m_pCheque ? m_pCheque->InitXFS(version, versionRecord, option, logFlag) : kChequeNoDevice;
}

int CPTRCHK::UninitXFS(int timeoutMs) {
  if (m_pPrinter) return m_pPrinter->UninitXFS(timeoutMs);
  return m_pCheque ? m_pCheque->UninitXFS(timeoutMs) : kChequeNoDevice;
}

int CPTRCHK::CloseDevice(int timeoutMs) {
  if (m_pPrinter) return m_pPrinter->CloseDevice(timeoutMs);
  return m_pCheque ? m_pCheque->CloseDevice(timeoutMs) : kChequeNoDevice;
}

int CPTRCHK::SetLogInfo(const char* name, int level, int option, int enable, void* window) {
  if (m_pPrinter) return m_pPrinter->SetLogInfo(name, level, option, enable, window);
  return m_pCheque ? m_pCheque->SetLogInfo(name, level, option, enable, window) : kChequeNoDevice;
}

int CPTRCHK::SetProcFun(DevEventProc proc) {
  if (m_pPrinter) return m_pPrinter->SetProcFun(proc);
  return m_pCheque ? m_pCheque->SetProcFun(proc) : kChequeNoDevice;
}

int CPTRCHK::OpenDevice(tDevReturn* ret, const char* name, int timeoutMs, int a, int b, wfs_chk_status_ex* status) {
  if (m_pPrinter) {
    _ptr_status printer;
    memset(&printer, 0, sizeof printer);
    const int rc = m_pPrinter->OpenDevice(ret, name, timeoutMs, a, b, &printer);
    ConvertStatus(status, printer);
    return rc;
  }
  // The cheque library's OpenDevice gets only the timeout and ret; name, a and b are not passed
  // on, and status is not filled.
  return m_pCheque ? m_pCheque->OpenDevice(timeoutMs, ret) : kChequeNoDevice;
}

int CPTRCHK::GetStatus(tDevReturn* ret, wfs_chk_status_ex* status, int timeoutMs, int flag) {
  if (m_pCheque) return iNotAvailable("GetStatus");
  if (!m_pPrinter) return kChequeNoDevice;
  _ptr_status printer;
  memset(&printer, 0, sizeof printer);
  const int rc = m_pPrinter->GetStatus(ret, &printer, timeoutMs, flag);
  ConvertStatus(status, printer);
  return rc;
}

int CPTRCHK::GetCaps(_wfs_chk_caps_ex* caps, int timeoutMs, int flag) {
  if (m_pPrinter) {
    _ptr_caps printer;
    memset(&printer, 0, sizeof printer);
    const int rc = m_pPrinter->GetCaps(&printer, timeoutMs, flag);
    // Only these four fields are copied; the rest of caps is left unchanged.
    if (caps) {
      caps->wClass = printer.wClass;
      caps->fwType = printer.fwType;
      caps->wRetractBins = printer.usRetractBins;
      caps->fwControl = printer.fwControl;
    }
    return rc;
  }
  return m_pCheque ? iNotAvailable("GetCaps") : kChequeNoDevice;
}

int CPTRCHK::Reset(tDevReturn* ret, uint32_t* mediaAction, int timeoutMs, wfs_chk_status_ex* status) {
  if (m_pPrinter) {
    // A media action of 1 is passed as 1; any other value, or a null pointer, is passed as 32.
    _ptr_reset reset{mediaAction && *mediaAction == 1 ? 1u : 32u, 0};
    _ptr_status printer;
    memset(&printer, 0, sizeof printer);
    const int rc = m_pPrinter->Reset(ret, &reset, timeoutMs, &printer);
    ConvertStatus(status, printer);
    return rc;
  }
  return m_pCheque ? iNotAvailable("Reset") : kChequeNoDevice;
}

int CPTRCHK::CancleRequest(uint32_t* requestId, int flag) {
  if (m_pCheque) return iNotAvailable("CancleRequest");
  return m_pPrinter ? m_pPrinter->CancleRequest(requestId, flag) : kChequeNoDevice;
}

int CPTRCHK::ProcessForm(tDevReturn* ret, _wfs_chk_out_process_form_ex& out, _wfs_chk_in_process_form_ex& in, int,
                         int timeoutMs, wfs_chk_status_ex* status) {
  if (m_pCheque) return iNotAvailable("ProcessForm");
  return m_pPrinter ? iOperation(ret, out, in, timeoutMs, status, true) : kChequeNoDevice;
}

int CPTRCHK::ProcessCheck(tDevReturn* ret, _wfs_chk_out_process_form_ex& out, _wfs_chk_in_process_form_ex& in, int,
                          int timeoutMs, wfs_chk_status_ex* status) {
  if (m_pCheque) return iNotAvailable("ProcessCheck");
  return m_pPrinter ? iOperation(ret, out, in, timeoutMs, status, false) : kChequeNoDevice;
}

// Operation codes: 1 sends the form request (command 303 for forms, 103 for cheques), 2 ejects, 3
// and 5 retract, and 4 cancels. 6 sends szRawData, with 2048 for forms. 7 to 9 act only for
// cheques. Unknown codes leave rc at 0.
int CPTRCHK::iOperation(tDevReturn* ret, _wfs_chk_out_process_form_ex& out, _wfs_chk_in_process_form_ex& in,
                        int timeoutMs, wfs_chk_status_ex* status, bool form) {
  _ptr_status printer;
  memset(&printer, 0, sizeof printer);
  // Forcing the last byte to NUL keeps strlen and atoi inside the arrays.
  in.szRawData[sizeof in.szRawData - 1] = 0;
  in.szStampPosition[sizeof in.szStampPosition - 1] = 0;
  auto media = [&](uint32_t control) { return m_pPrinter->ControlMedia(ret, control, timeoutMs, 0, 5000, 1, &printer); };
  int rc = 0;
  switch (in.iOperation) {
    case 1: {
      tChequeFormRequest request = tFormRequest();
      if (form) {
        rc = m_pPrinter->ExecuteCMD(303, &request, timeoutMs, &printer, nullptr, 0);
      } else {
        // Command 103 writes its result into this local array, which is not returned to the
        // caller.
        tDevReturn result[kDevReturnEntries];
        memset(result, 0, sizeof result);
        rc = m_pPrinter->ExecuteCMD(103, &request, timeoutMs, result, nullptr, 0);
      }
      break;
    }
    case 2: rc = media(PTR_CTRL_EJECT); break;
    case 3:
    case 5: rc = media(PTR_CTRL_RETRACT); break;
    // Cancel returns at once, so out.iResult and status are not set.
    case 4: return m_pPrinter->CancleRequest(nullptr, 0);
    case 6:
      rc = m_pPrinter->RawData(ret, in.szRawData, static_cast<int>(strlen(in.szRawData)), 0, nullptr,
                               form ? 2048 : 0, timeoutMs, 1, 1, &printer);
      break;
    case 7:
    case 8:
    case 9:
      // For forms, operations 7 to 9 do nothing and report 0.
      if (form) break;
      if (in.iOperation == 7) {
        char text[64];
        // The stamp position text is read with atoi: "120" sends "Tessmar_StampPos=120" as raw
        // data.
        snprintf(text, sizeof text, "Tessmar_StampPos=%d", atoi(in.szStampPosition));
        rc = m_pPrinter->RawData(ret, text, static_cast<int>(strlen(text)), 0, nullptr, 0, timeoutMs, 1, 1, &printer);
      } else {
        // Operation 8 sends media control 512, and 9 sends 1024.
        rc = media(in.iOperation == 8 ? 512 : 1024);
      }
      break;
    default: break;
  }
  out.iResult = rc;
  ConvertStatus(status, printer);
  return rc;
}

int CPTRCHK::ResetCount(tDevReturn* ret, uint16_t* bin, int flag, wfs_chk_status_ex* status) {
  // With the cheque library, the reset is not passed on and 0 is returned.
  if (m_pCheque) return 0;
  if (!m_pPrinter) return kChequeNoDevice;
  _ptr_status printer;
  memset(&printer, 0, sizeof printer);
  const int rc = m_pPrinter->ResetCount(ret, bin, flag, &printer);
  ConvertStatus(status, printer);
  return rc;
}

int CPTRCHK::ExecuteCMD(int command, const void* data, int timeoutMs, void* result, int* resultLength, int flag) {
  if (m_pCheque) return m_pCheque->ExecuteCMD(command, data, timeoutMs, result, resultLength, flag);
  return m_pPrinter ? m_pPrinter->ExecuteCMD(command, data, timeoutMs, result, resultLength, flag) : kChequeNoDevice;
}

// Returns true with no device. It waits up to 180000 ms for the status and reads fwMedia for the
// cheque library but fwMedia2 for the printer. With the cheque library, GetStatus reports not
// available, so the status stays zeroed and the result is true.
bool CPTRCHK::IsChequeTaken(int flag) {
  if (!m_pPrinter && !m_pCheque) return true;
  wfs_chk_status_ex status;
  memset(&status, 0, sizeof status);
  tDevReturn ret[kDevReturnEntries];
  memset(ret, 0, sizeof ret);
  const int rc = GetStatus(ret, &status, 180000, flag);
  const uint16_t word = m_pCheque ? status.fwMedia : status.fwMedia2;
  // A media word of 3 means a cheque is present. Otherwise the result is true on a failed status,
  // a device state of 4, or a media word of 1.
  if (word == 3) return false;
  return rc != 0 || status.fwDevice == 4 || word == 1;
}

// Finds the end of the list: the index of the first NUL followed by another NUL. "a\0b\0\0" gives
// 3; size when there is no such pair; 0 for null.
size_t CPTRCHK::FieldListLength(const char* list, size_t size) {
  if (!list) return 0;
  for (size_t i = 0; i + 1 < size; ++i)
    if (list[i] == 0 && list[i + 1] == 0) return i;
  return size;
}

std::vector<std::string> CPTRCHK::SplitFieldList(const char* list, size_t size) {
  std::vector<std::string> fields;
  const size_t length = FieldListLength(list, size);
  size_t start = 0;
  // Treating i == length as a separator yields the last field even without a closing NUL. Empty
  // pieces are skipped, so "a\0b\0\0" gives {"a","b"}.
  for (size_t i = 0; i <= length && length > 0; ++i) {
    if (i == length || list[i] == 0) {
      if (i > start) fields.emplace_back(list + start, i - start);
      start = i + 1;
    }
  }
  return fields;
}

void CPTRCHK::ConvertStatus(wfs_chk_status_ex* cheque, const _ptr_status& printer) {
  if (!cheque) return;
  cheque->fwDevice = printer.fwDevice;
  // Every media value starts at 1 (no cheque), and a later field can only raise it to 3.
  cheque->fwMedia = cheque->fwMedia2 = 1;
  const std::vector<std::string> fields = SplitFieldList(printer.szExtra, sizeof printer.szExtra);
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) text += (i ? ",\r\n\t\t" : "") + fields[i];
  // Fields are joined with ",\r\n\t\t" and cut to 1019 characters.
  snprintf(cheque->szExtra, 1020, "%.1019s", text.c_str());
  cheque->bMedia3 = cheque->bMedia4 = 1;
  for (const std::string& field : fields) {
    // Any field containing "Media" is read. For "Media = 1010" the flags are "1010": fwMedia stays
    // 1 (flags[1] is '0'), fwMedia2 becomes 3, bMedia3 becomes 3, and bMedia4 stays 1.
    const size_t at = field.find("Media");
    if (at == std::string::npos) continue;
    std::string flags = strTrim(field.substr(at + 5), " ");
    // Trims spaces, then '=', then spaces again, so " = 10" becomes "10".
    flags = strTrim(strTrim(flags, "="), " ");
    if (flags.size() >= 2) {
      if (flags[1] == '1') cheque->fwMedia = 3;
      if (flags[0] == '1') cheque->fwMedia2 = 3;
    }
    if (flags.size() >= 4) {
      if (flags[2] == '1') cheque->bMedia3 = 3;
      if (flags[3] == '1') cheque->bMedia4 = 3;
    }
  }
}

void CPTRCHK::FillReadResult(_wfs_chk_out_process_form_ex& out, const tChequeReadEvent& event) {
  for (const std::string& field : SplitFieldList(event.szFields, sizeof event.szFields)) {
    // The skip is the key length plus one: "TX640MICR" has 9 characters and skips 10, stepping
    // over the separator after the key. The value runs to the end of the field, is cut to the
    // target size, and is empty when the field ends first. A later field with the same key
    // overwrites an earlier one.
    auto take = [&](const char* key, size_t skip, char* target, size_t size) {
      const size_t at = field.find(key);
      if (at == std::string::npos) return;
      const std::string value = at + skip <= field.size() ? field.substr(at + skip) : "";
      snprintf(target, size, "%s", value.c_str());
    };
    take("TX640MICR", 10, out.szCodeLine, sizeof out.szCodeLine);
    take("TX64FRONTIMAGE", 15, out.szFrontImage, sizeof out.szFrontImage);
    take("TX64BACKIMAGE", 14, out.szBackImage, sizeof out.szBackImage);
  }
  out.iResult = event.iResult;
}
