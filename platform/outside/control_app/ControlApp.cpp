// Stand-in of the maker's control application: serves the pipes on which
// Varnel and HLX ask it, answers as configured, and records every request.
//
//   ControlApp [--ini <file>] [--noanswer] [--device-peers] [--end-with-parent]
//       serves IPC_PIPE_NAME_KIB_APP_FOR_VARNEL, IPC_PIPE_NAME_KIB_APP_FOR_VARNEL_LOGEJ
//       and IPC_PIPE_NAME_KIB_APP_FOR_HLX until SIGTERM or SIGINT; with
//       --device-peers also the device programs' pipes IPC_PIPE_NAME_KIB_*_FOR_VARNEL,
//       which only record; --end-with-parent ends it with the program that
//       started it. Writes <runtime>/ControlApp/ready once serving.
//   ControlApp send <pipe> <code> [<text>|@<file>] [--oneway] [--timeout <ms>]
//       sends one "%08d%08d" frame and writes the answer to standard output.
//
// Answers (the INI, <runtime>/ControlApp.ini unless --ini, is read at each
// request; a section [<KIND>_<code>] wins over [<KIND>], KIND VARNEL or HLX):
//   Answer=echo     the request frame back (Varnel's default: no change)
//   Answer=result   header, Result as "%08d", then Text (HLX's default, Result 0)
//   Answer=fixed    header (code, data length), then Data or the bytes of DataFile
//   Answer=none     no answer
//   Patch=<offset>:<hex>[,...]  byte changes to an echoed record (offset from its data)
//   Delay=<ms>      wait before answering
// Record: <runtime>/ControlApp/requests.log gets "<seq> <pipe> <code> <data length>
// <frame length>" a request, and <seq>.bin the frame, unless [Record] Payloads=0.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "CIConduix.h"
#include "platform/log.h"
#include "platform/runtime.h"

namespace {

constexpr int kBuffer = 1048576;

const char* const kDevicePeers[] = {
    "IPC_PIPE_NAME_KIB_SENSOR_FOR_VARNEL",       "IPC_PIPE_NAME_KIB_CARDREADER_FOR_VARNEL",
    "IPC_PIPE_NAME_KIB_CARDDISPENSE_FOR_VARNEL", "IPC_PIPE_NAME_KIB_RECEIPT_FOR_VARNEL",
    "IPC_PIPE_NAME_KIB_JOURNAL_FOR_VARNEL",      "IPC_PIPE_NAME_KIB_EPP_FOR_VARNEL",
    "IPC_PIPE_NAME_KIB_BARCODE_FOR_VARNEL",      "IPC_PIPE_NAME_KIB_COINDISPENSER_FOR_VARNEL",
    "IPC_PIPE_NAME_KIB_CASHDEPOSIT_FOR_VARNEL",  "IPC_PIPE_NAME_KIB_ENVELOPE_FOR_VARNEL",
    "IPC_PIPE_NAME_KIB_CAMERA_FOR_VARNEL",       "IPC_PIPE_NAME_KIB_RFREADER_FOR_VARNEL",
    "IPC_PIPE_NAME_KIB_IPM_FOR_VARNEL",          "IPC_PIPE_NAME_KIB_DISPENSER_FOR_VARNEL",
    "IPC_PIPE_NAME_KIB_PTR_STATE_FOR_VARNEL",    "IPC_PIPE_NAME_KIB_PTR_FINGER_VEIN_FOR_VARNEL",
    "IPC_PIPE_NAME_KIB_PTR_CHEQUE_FOR_VARNEL",   "IPC_PIPE_NAME_KIB_CHEQUE_FOR_VARNEL",
    "IPC_PIPE_NAME_KIB_COINDEPOSIT_FOR_VARNEL",  "IPC_PIPE_NAME_KIB_BUNCHCHEQUE_FOR_VARNEL",
};

std::string g_ini;
bool g_noAnswer = false;
std::string g_folder;  // <runtime>/ControlApp
std::mutex g_recordMutex;
int g_seq = 0;

// The 8 decimal digits at p (leading digits only, as the callers read them).
long Number8(const unsigned char* p, size_t len) {
  char digits[9] = {};
  memcpy(digits, p, std::min<size_t>(len, 8));
  return atol(digits);
}

std::string Setting(const std::string& kind, long code, const char* key, const char* def) {
  char value[4096];
  std::string section = kind + "_" + std::to_string(code);
  GetPrivateProfileStringA(section.c_str(), key, "\x01", value, sizeof value, g_ini.c_str());
  if (strcmp(value, "\x01") != 0) return value;
  GetPrivateProfileStringA(kind.c_str(), key, def, value, sizeof value, g_ini.c_str());
  return value;
}

void Record(const char* pipe, long code, const unsigned char* data, DWORD length) {
  std::lock_guard<std::mutex> g(g_recordMutex);
  int seq = ++g_seq;
  long dataLength = length >= 16 ? static_cast<long>(length) - 16 : -1;
  if (FILE* f = fopen((g_folder + "/requests.log").c_str(), "ab")) {
    fprintf(f, "%d %s %ld %ld %u\n", seq, pipe, code, dataLength, static_cast<unsigned>(length));
    fclose(f);
  }
  if (GetPrivateProfileIntA("Record", "Payloads", 1, g_ini.c_str()) == 0) return;
  if (FILE* f = fopen((g_folder + "/" + std::to_string(seq) + ".bin").c_str(), "wb")) {
    if (length) fwrite(data, 1, length, f);
    fclose(f);
  }
}

// "<offset>:<hex>,..." applied inside the data part of an echoed frame.
void ApplyPatches(const std::string& spec, std::vector<unsigned char>& frame) {
  std::stringstream in(spec);
  std::string item;
  while (std::getline(in, item, ',')) {
    size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    size_t at = 16 + strtoul(item.substr(0, colon).c_str(), nullptr, 10);
    std::string hex = item.substr(colon + 1);
    for (size_t i = 0; i + 1 < hex.size(); i += 2, ++at) {
      if (at >= frame.size()) {
        platform::LayerLog("CONTROLAPP: PATCH \"%s\" BEYOND THE RECORD, REST IGNORED", item.c_str());
        break;
      }
      frame[at] = static_cast<unsigned char>(strtoul(hex.substr(i, 2).c_str(), nullptr, 16));
    }
  }
}

std::vector<unsigned char> Header(long code, size_t dataLength) {
  char h[40];
  snprintf(h, sizeof h, "%08ld%08d", code < 0 ? 0 : code % 100000000, static_cast<int>(dataLength % 100000000));
  return std::vector<unsigned char>(h, h + 16);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ControlPipe : public CIConduix {
 public:
  ControlPipe(std::string pipe, std::string kind) : CIConduix(1), pipe_(std::move(pipe)), kind_(std::move(kind)) {}
  ~ControlPipe() override { StopServer(); }
  const std::string& Name() const { return pipe_; }

  void OnReceive(const unsigned char* data, DWORD length, ULONG_PTR) override {
    long code = length >= 8 ? Number8(data, length) : -1;
    Record(pipe_.c_str(), code, data, length);
    if (kind_.empty()) return;  // a device peer only records
    std::string answer = Setting(kind_, code, "Answer", g_noAnswer ? "none" : kind_ == "HLX" ? "result" : "echo");
    int delay = atoi(Setting(kind_, code, "Delay", "0").c_str());
    if (delay > 0) usleep(static_cast<useconds_t>(delay) * 1000u);
    std::vector<unsigned char> out;
    if (answer == "echo") {
      out.assign(data, data + length);
      ApplyPatches(Setting(kind_, code, "Patch", ""), out);
    } else if (answer == "result") {
      char result[16];
      snprintf(result, sizeof result, "%08d", atoi(Setting(kind_, code, "Result", "0").c_str()));
      std::string body = std::string(result) + Setting(kind_, code, "Text", "");
      out = Header(code, body.size());
      out.insert(out.end(), body.begin(), body.end());
      out.push_back(0);
    } else if (answer == "fixed") {
      std::string file = Setting(kind_, code, "DataFile", "");
      std::string body = file.empty() ? Setting(kind_, code, "Data", "") : ReadFile(file);
      out = Header(code, body.size());
      out.insert(out.end(), body.begin(), body.end());
    } else {
      return;  // none
    }
    SendDataByServer(out.data(), static_cast<int>(out.size()));
  }

 private:
  std::string pipe_;
  std::string kind_;
};

int SendOnce(int argc, char** argv) {
  if (argc < 4) return 2;
  std::string pipe = argv[2];
  long code = atol(argv[3]);
  std::string body;
  bool oneWay = false;
  int timeOut = 300000;
  for (int i = 4; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--oneway") {
      oneWay = true;
    } else if (a == "--timeout" && i + 1 < argc) {
      timeOut = atoi(argv[++i]);
    } else if (!a.empty() && a[0] == '@') {
      body = ReadFile(a.substr(1));
    } else {
      body = a;
    }
  }
  std::vector<unsigned char> frame = Header(code, body.size());
  frame.insert(frame.end(), body.begin(), body.end());
  CIConduix client(1);
  if (oneWay) {
    int n = client.SendData(pipe.c_str(), frame.data(), static_cast<int>(frame.size()));
    fprintf(stderr, "%d\n", n);
    return n >= 0 ? 0 : 1;
  }
  std::vector<unsigned char> answer(kBuffer);
  int n = client.SendAndRecv(pipe.c_str(), frame.data(), static_cast<int>(frame.size()), answer.data(), kBuffer,
                             timeOut);
  if (n > 0) fwrite(answer.data(), 1, static_cast<size_t>(n), stdout);
  fprintf(stderr, "%d\n", n);
  return n >= 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && strcmp(argv[1], "send") == 0) return SendOnce(argc, argv);

  // The signals end the program from the main thread only.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  g_folder = platform::RuntimeDir() + "/ControlApp";
  g_ini = platform::RuntimeDir() + "/ControlApp.ini";
  bool devicePeers = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--ini" && i + 1 < argc) {
      g_ini = argv[++i];
    } else if (a == "--noanswer") {
      g_noAnswer = true;
    } else if (a == "--device-peers") {
      devicePeers = true;
    } else if (a == "--end-with-parent") {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
    } else {
      fprintf(stderr, "usage: ControlApp [--ini <file>] [--noanswer] [--device-peers] [--end-with-parent] | send <pipe> <code> ...\n");
      return 2;
    }
  }
  mkdir(g_folder.c_str(), 0700);
  std::vector<std::unique_ptr<ControlPipe>> pipes;
  pipes.push_back(std::make_unique<ControlPipe>("IPC_PIPE_NAME_KIB_APP_FOR_VARNEL", "VARNEL"));
  pipes.push_back(std::make_unique<ControlPipe>("IPC_PIPE_NAME_KIB_APP_FOR_VARNEL_LOGEJ", "VARNEL"));
  pipes.push_back(std::make_unique<ControlPipe>("IPC_PIPE_NAME_KIB_APP_FOR_HLX", "HLX"));
  if (devicePeers)
    for (const char* name : kDevicePeers) pipes.push_back(std::make_unique<ControlPipe>(name, ""));
  for (auto& p : pipes) {
    if (p->StartServer(p->Name().c_str(), kBuffer, 60000) != 0) {
      fprintf(stderr, "ControlApp: cannot serve %s\n", p->Name().c_str());
      return 1;
    }
  }
  std::string ready = g_folder + "/ready";
  if (FILE* f = fopen(ready.c_str(), "w")) fclose(f);
  int sig = 0;
  sigwait(&stop, &sig);
  unlink(ready.c_str());
  pipes.clear();
  return 0;
}
