// The reply's serial number and the printed date, time and account number
// in the transaction-detail records of the deposit and the cheque modules,
// and the hub's transaction counter.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/OConfiguration.h"
#include "cheque/CChequeImp.h"
#include "deposit/CashDepositImp.h"
#include "generic/OGeneric.h"
#include "trans/OProcFunction.h"

namespace {

constexpr int kCounterWrap = 9999999;

// The detail records that take the reply's serial number and time.
template <typename Apply>
void vForEachDetail(Apply apply) {
  if (CashDepositImp* facade = CashDepositImp::GetInstance()) apply(*facade->GetTransDetail());
  apply(*CChequeImp::GetInstance().GetTransDetail(0));
  apply(*CChequeImp::GetInstance().GetTransDetail(1));
}

template <size_t N>
void vSetField(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::snprintf(field, N, "%s", text.c_str());
}

bool bDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The 0-based start of a 1-based position, counted from the end when
// negative; -1 when outside the text.
long lStart(long position, size_t length) {
  const long start = position > 0 ? position - 1 : static_cast<long>(length) + position;
  return start >= 0 && start < static_cast<long>(length) ? start : -1;
}

// Two digits, the separator and one or two digits at the position.
std::string sPart(const std::string& text, long position, char separator) {
  if (position == 0) return "";
  const long start = lStart(position, text.size());
  if (start < 0 || static_cast<size_t>(start) + 4 > text.size()) return "";
  const char* p = text.c_str() + start;
  if (!bDigit(p[0]) || !bDigit(p[1]) || p[2] != separator || !bDigit(p[3])) return "";
  return std::string(p, bDigit(p[4]) ? 5 : 4);
}

// All characters but the first two and the last two become '*'.
std::string sMask(std::string account) {
  for (size_t i = 2; i + 2 < account.size(); ++i) account[i] = '*';
  return account;
}

}  // namespace

void OProcFunction::vRecordReplySerial(int serial) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", serial % 10000);
  vForEachDetail([&text](tTransDetail& detail) { vSetField(detail.szSEQ, text); });
  OGeneric& hub = g_oGeneric;
  if (serial != hub.iGetLastTransSerialNo()) {
    ++hub.m_iTotalTransCount;
    if (hub.m_iTotalTransCount >= kCounterWrap || hub.m_iTotalTransCount < 0) hub.m_iTotalTransCount = 0;
  }
  hub.iSetLastTransSerialNo(serial);
}

void OProcFunction::vGetTimeAccount(const char* text, char selector) {
  if (!text) return;
  const char* ini = g_oConfiguration.m_szCommonConfigPath;
  char key[32];
  std::snprintf(key, sizeof key, "%cDateFormat", selector);
  const long dateAt = static_cast<long>(static_cast<int>(GetPrivateProfileIntA("CUSTOMIZE", key, 0, ini)));
  std::snprintf(key, sizeof key, "%cTimeFormat", selector);
  const long timeAt = static_cast<long>(static_cast<int>(GetPrivateProfileIntA("CUSTOMIZE", key, 0, ini)));
  std::snprintf(key, sizeof key, "%cAccountFormat", selector);
  char accountFormat[32] = {};
  GetPrivateProfileStringA("CUSTOMIZE", key, "", accountFormat, sizeof accountFormat, ini);
  if (dateAt == 0 && timeAt == 0 && !accountFormat[0]) return;

  const std::string body = text;
  const std::string date = sPart(body, dateAt, '/');
  const std::string time = sPart(body, timeAt, ':');
  std::string stamp = date;
  if (!time.empty()) stamp += (stamp.empty() ? "" : " ") + time;
  std::string account;
  int start = 0;
  int length = 0;
  if (std::sscanf(accountFormat, "%d,%d", &start, &length) == 2 && start >= 1 && length > 0 &&
      static_cast<size_t>(start - 1) < body.size())
    account = sMask(body.substr(static_cast<size_t>(start - 1), static_cast<size_t>(length)));
  vForEachDetail([&](tTransDetail& detail) {
    if (!stamp.empty()) vSetField(detail.szTime, stamp);
    if (!account.empty()) vSetField(detail.szAccount, account);
  });
}
