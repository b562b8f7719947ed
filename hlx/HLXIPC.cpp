// The control application's requests to the host link program.
#include "HLXIPC.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CntrToTerm.h"
#include "Global.h"
#include "HLXApp.h"
#include "HLXDlg.h"
#include "Log.h"
#include "TermToCntr.h"
#include "generic/AppReplyRecord.h"

namespace {

// Size of the zeroed frame buffer made when the server object is built.
const int kFrameBuffer = 1048576;

// Reads eight ASCII characters as a decimal number, or -1 if any of them is not a digit. The copy
// into a zeroed nine-byte buffer gives atoi its terminator: "00000123" gives 123.
int Number8(const unsigned char* p) {
  char digits[9] = {};
  memcpy(digits, p, 8);
  for (int i = 0; i < 8; ++i)
    if (digits[i] < '0' || digits[i] > '9') return -1;
  return atoi(digits);
}

// One field of the conversion: bytes at offset from in the application record go to offset to in
// the request record. A field of width 1 copies a single byte; a wider field is copied as text.
struct FieldMap {
  int from, to, fromWidth, toWidth;  // width 1: one byte
};

// From the application record to the transaction request record; text fields end at their NUL.
const FieldMap kMap[] = {
    {0, 0, 10, 10},         {10, 10, 9, 9},         {19, 19, 1, 1},         {20, 20, 1, 1},
    {21, 21, 40, 40},       {61, 61, 107, 107},     {168, 168, 10, 10},     {178, 178, 13, 13},
    {191, 191, 33, 33},     {224, 224, 256, 256},   {480, 480, 256, 256},   {736, 736, 79, 79},
    {815, 815, 5, 5},       {820, 820, 1, 1},       {821, 821, 21, 40},     {842, 861, 256, 256},
    {1098, 1117, 256, 256}, {1354, 1373, 5, 5},     {1359, 1378, 1024, 1024}, {2383, 2402, 512, 512},
    {2895, 2914, 1, 1},     {2896, 3171, 256, 64},  {3152, 3235, 64, 256},  {3216, 3491, 256, 46},
    {3472, 3537, 62, 16},   {3534, 3553, 1, 1},     {3535, 3554, 256, 2048}, {3791, 5602, 259, 259},
    {4050, 5861, 60, 60},   {4110, 5921, 4400, 4400}, {8510, 10321, 5, 5},
};

}  // namespace

// Built at the first call and destroyed at process exit, when its destructor stops the server.
CHLXIPC& HlxIpcServer() {
  static CHLXIPC server;
  return server;
}

CHLXIPC::CHLXIPC() : CIConduix(1), m_frame(kFrameBuffer, 0) {}

CHLXIPC::~CHLXIPC() { StopServer(); }

// The request record is zeroed first, so bytes no entry writes stay zero and a text shorter than
// its target ends in a NUL. A text copies at most the smaller of the two widths and stops at its
// first NUL. For {2896, 3171, 256, 64}, a 100-character text gives width 64 and n 64, which is cut
// to 63 so the 64-byte field keeps a zero last byte.
void CHLXIPC::ConvertAppRequest(const unsigned char* app, unsigned char* request) {
  memset(request, 0, TRANS_REQUEST_RECORD_SIZE);
  for (const FieldMap& m : kMap) {
    if (m.fromWidth == 1) {
      request[m.to] = app[m.from];
      continue;
    }
    size_t width = static_cast<size_t>(m.fromWidth < m.toWidth ? m.fromWidth : m.toWidth);
    const char* src = reinterpret_cast<const char*>(app + m.from);
    size_t n = strnlen(src, width);
    // A text field keeps its NUL inside the target field.
    if (n == static_cast<size_t>(m.toWidth)) n = static_cast<size_t>(m.toWidth) - 1;
    memcpy(request + m.to, src, n);
  }
}

// The allowed name is read from hlx.ini in the current directory, with ControlApp when the key is
// missing. The match is exact and case-sensitive; a null program, or an empty configured name,
// refuses every request.
bool CHLXIPC::RequesterAllowed(const char* program) {
  char allowed[260] = "";
  GetPrivateProfileStringA("ControlApp", "Program", "ControlApp", allowed, sizeof(allowed), ".\\hlx.ini");
  return program && allowed[0] && strcmp(program, allowed) == 0;
}

void CHLXIPC::Answer(const std::vector<char>& frame) {
  SendDataByServer(frame.data(), static_cast<int>(frame.size()));
}

// A frame starts with a 16-byte header of two eight-digit numbers: the request code and the body
// length. The body length must equal the frame length less 16, so a 40-byte frame needs 00000024.
// Frames that fail these checks, that arrive with no main dialog or that carry an unknown code get
// no answer. m_lock lets only one request run at a time.
void CHLXIPC::OnReceive(const unsigned char* data, DWORD length, ULONG_PTR) {
  CHLXDlg* dlg = CHLXApp::MainDlg();
  if (!dlg || !data || length < 16) return;
  std::lock_guard<std::mutex> g(m_lock);
  const int code = Number8(data), dataLength = Number8(data + 8);
  if (code < 0 || dataLength < 0 || static_cast<DWORD>(dataLength) != length - 16) return;
  const unsigned char* body = data + 16;
  // What goes to the host or into the host message stream comes from the control application only.
  if (code == 3197 || code == 3302 || code == 3305) {
    char program[260] = "";
    GetRequesterProgram(program, sizeof(program));
    if (!RequesterAllowed(program)) {
      HLX_ERROR_RECORD("CHLXIPC::OnReceive", program, "Request of another program refused", "E_UNKNOWN");
      return;
    }
  }
  // The answer is the request length plus eight bytes, all zero except the result written as eight
  // characters at offset 16: 5 gives 00000005 and -1 gives -0000001. length is at least 16, so the
  // digits always fit.
  auto resultFrame = [&](int result) {
    std::vector<char> f(static_cast<size_t>(length) + 8, 0);
    char digits[16];
    snprintf(digits, sizeof(digits), "%08d", result);
    memcpy(f.data() + 16, digits, 8);
    return f;
  };
  switch (code) {
    case 3197: {
      // A body of the wrong size is answered with an all-zero frame of the request length,
      // carrying no result digits.
      if (dataLength != HLX_APP_REQUEST_SIZE) {
        Answer(std::vector<char>(length, 0));
        return;
      }
      std::vector<unsigned char> request(TRANS_REQUEST_RECORD_SIZE, 0);
      ConvertAppRequest(body, request.data());
      int r = dlg->m_TermToCntr.SendTransactionRequest(request.data(), TRANS_REQUEST_RECORD_SIZE);
      Answer(resultFrame(r));
      return;
    }
    case 3302: {
      // A frame beyond a message block is refused, never cut.
      if (dataLength > static_cast<int>(sizeof(_DATA_BLOCK::data))) {
        HLX_ERROR_RECORD("CHLXIPC::OnReceive", "", "Raw data longer than a message block refused", "E_UNKNOWN");
        Answer(resultFrame(-1));
        return;
      }
      std::string text(reinterpret_cast<const char*>(body), static_cast<size_t>(dataLength));
      WriteNetworkLog("Raw data from the control application");
      WriteNetworkLog(MaskTermMessage(text.c_str()).c_str());
      // With no network object the answer carries -1; otherwise it carries the send result, with
      // 2000 passed as the wait.
      int r = CHLXDlg::m_poNetwork ? CHLXDlg::m_poNetwork->SendData(0, 0, 0, text.data(), dataLength, 2000) : -1;
      Answer(resultFrame(r));
      return;
    }
    case 3304: {
      // The first two body bytes are the arguments of the state message; a shorter body gets no
      // answer.
      if (dataLength < 2) return;
      std::string msg;
      {
        CSingleLock review(&HlxReviewLock(), TRUE);
        CTermToCntr::LoadDeviceTable();
        CTermToCntr::CreateMsg_TermStat(static_cast<char>(body[0]), static_cast<char>(body[1]), msg, 4096, false);
      }
      // The message is cut to 4095 bytes and sent after the request's own 16 header bytes, which
      // are left unchanged.
      if (msg.size() > 4095) msg.resize(4095);
      std::vector<char> f(data, data + 16);
      f.insert(f.end(), msg.begin(), msg.end());
      Answer(f);
      return;
    }
    case 3305: {
      // At least one byte of the block stays free after the text; a longer message is refused with
      // no answer.
      if (dataLength > static_cast<int>(sizeof(_DATA_BLOCK::data)) - 1) {
        HLX_ERROR_RECORD("CHLXIPC::OnReceive", "", "Host message longer than a message block refused", "E_UNKNOWN");
        return;
      }
      _DATA_BLOCK* block = new _DATA_BLOCK();
      memcpy(block->data, body, static_cast<size_t>(dataLength));
      block->length = dataLength;
      WriteNetworkLog("Host message from the control application");
      WriteNetworkLog(MaskHostMessage(block->data).c_str());
      dlg->PushPendingMsg(*block);
      delete block;
      return;
    }
    case 3306: {
      std::string text(reinterpret_cast<const char*>(body), static_cast<size_t>(dataLength));
      HlxLog().WriteComLog(text.c_str(), 2);
      return;
    }
    case 3198: {
      auto reply = std::make_unique<tTransReplyRecord>();  // zeroed
      // A NUL is appended so the unpacker reads a terminated string.
      std::vector<char> text(body, body + dataLength);
      text.push_back(0);
      int32_t r = dlg->m_CntrToTerm.m_TransReply.UnpackTransReplyMsg(text.data(), reply.get(), 0);
      // The unpack result is stored in the reply record at a fixed offset before conversion; one
      // byte at another fixed offset is copied across after conversion. The answer is the request
      // header followed by the application record.
      memcpy(reinterpret_cast<char*>(reply.get()) + 522428, &r, sizeof(r));
      std::vector<char> f(16 + HLX_APP_REPLY_SIZE, 0);
      memcpy(f.data(), data, 16);
      unsigned char* app = reinterpret_cast<unsigned char*>(f.data() + 16);
      vConvertReplyBytesToAppRecord(reinterpret_cast<const unsigned char*>(reply.get()), app);
      app[522255] = reinterpret_cast<const unsigned char*>(reply.get())[522255];
      Answer(f);
      return;
    }
    default: return;
  }
}
