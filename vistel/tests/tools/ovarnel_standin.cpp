// Stand-in of the main application's message window "ovarnel" for the display
// program's tests. Every WM_COPYDATA it gets is appended to <log> as
// "COPYDATA <dwData> <cbData> <hex bytes>"; "<log>.ready" marks the window.
// Lines on standard input: "send <code> <title>" sends WM_COPYDATA <code>
// without data to the window <title> from this window and prints
// "sent <code> <result>"; "command <n> <title>" sends WM_COPYDATA 1025 with an
// 8202-byte presenter command of code <n> whose text is "c";
// "script <mode> <title>|<text>" sends SHOW SCRIPT with the text (\f, \e,
// \r, \n and \xHH spelt out); "html <mode> <title>|<path>" sends the HTML
// FILE command with the path as it stands; "wait <ms> LOAD" waits for the display program's
// load-completed event and prints "loaded <0|1>"; end of input ends the program.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::string g_log;
constexpr UINT kSend = WM_APP + 1;

struct tSend {
  int code;
  std::string title;
  bool command = false;
  int kind = 0;  // 1 show script, 2 html file
  std::string text;
};

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'f') out += '\f';
    else if (c == 'e') out += '\x1B';
    else if (c == 'r') out += '\r';
    else if (c == 'n') out += '\n';
    else if (c == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else out += c;
  }
  return out;
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_COPYDATA) {
    const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    std::string line = "COPYDATA " + std::to_string(cds->dwData) + " " + std::to_string(cds->cbData) + " ";
    char hex[3];
    for (DWORD i = 0; cds->lpData && i < cds->cbData; ++i) {
      snprintf(hex, sizeof hex, "%02x", static_cast<const unsigned char*>(cds->lpData)[i]);
      line += hex;
    }
    if (FILE* f = fopen(g_log.c_str(), "ab")) {
      fprintf(f, "%s\n", line.c_str());
      fclose(f);
    }
    return TRUE;
  }
  if (msg == kSend) {
    auto* send = reinterpret_cast<tSend*>(lParam);
    COPYDATASTRUCT cds{static_cast<ULONG_PTR>(send->code), 0, nullptr};
    unsigned char record[8202] = {};
    if (send->command) {
      const int32_t code = send->code;
      memcpy(record, &code, sizeof(code));
      record[8] = 'c';
      cds = COPYDATASTRUCT{1025, sizeof(record), record};
    }
    if (send->kind) {
      // Code, queue mode, then the text as UTF-16 (the path of an HTML file at +12).
      const int32_t code = send->kind == 1 ? 1 : 261;
      const int32_t mode = send->code;
      memcpy(record, &code, sizeof(code));
      memcpy(record + 4, &mode, sizeof(mode));
      size_t at = send->kind == 1 ? 8 : 12;
      for (unsigned char c : send->text) {
        if (at + 2 >= sizeof(record)) break;
        record[at] = c;
        at += 2;
      }
      cds = COPYDATASTRUCT{1025, sizeof(record), record};
      send->code = code;
    }
    DWORD_PTR result = 0;
    HWND target = FindWindowA(nullptr, send->title.c_str());
    const LRESULT sent = target ? SendMessageTimeoutA(target, WM_COPYDATA, reinterpret_cast<WPARAM>(hwnd),
                                                      reinterpret_cast<LPARAM>(&cds), SMTO_NORMAL, 5000, &result)
                                : 0;
    printf("sent %d %ld\n", send->code, static_cast<long>(sent ? result : -1));
    fflush(stdout);
    delete send;
    return 0;
  }
  if (msg == WM_CLOSE) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: vistel_ovarnel_standin <log>\n");
    return 2;
  }
  g_log = argv[1];
  WNDCLASSA wc{};
  wc.lpfnWndProc = WndProc;
  wc.lpszClassName = "ovarnel";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, "ovarnel", "ovarnel", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  if (!hwnd) return 1;
  if (FILE* f = fopen((g_log + ".ready").c_str(), "w")) fclose(f);
  std::thread([hwnd] {
    std::string word;
    int code = 0;
    std::string title;
    while (std::cin >> word >> code && std::getline(std::cin >> std::ws, title)) {
      if (word == "send") PostMessageA(hwnd, kSend, 0, reinterpret_cast<LPARAM>(new tSend{code, title, false, 0, {}}));
      if (word == "command") PostMessageA(hwnd, kSend, 0, reinterpret_cast<LPARAM>(new tSend{code, title, true, 0, {}}));
      if (word == "script" || word == "html") {
        const size_t bar = title.find('|');
        auto* send = new tSend{code, title.substr(0, bar), false, word == "script" ? 1 : 2,
                               bar == std::string::npos ? std::string()
                               : word == "script" ? Unescape(title.substr(bar + 1))
                                                  : title.substr(bar + 1)};
        PostMessageA(hwnd, kSend, 0, reinterpret_cast<LPARAM>(send));
      }
      if (word == "wait") {
        HANDLE loaded = OpenEventA(SYNCHRONIZE, FALSE, "KIB_APP_HTML_LOAD_COMPLETED");
        const bool got = loaded && WaitForSingleObject(loaded, static_cast<DWORD>(code)) == WAIT_OBJECT_0;
        if (loaded) CloseHandle(loaded);
        printf("loaded %d\n", got ? 1 : 0);
        fflush(stdout);
      }
    }
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
  }).detach();
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0)) DispatchMessageA(&m);
  return 0;
}
