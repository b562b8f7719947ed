// The multi-monitor library of the rear maintenance screen. It loads the
// screen description file, shows the pages pushed to it and, during a
// maintenance run, hands each operator request to the command callback.
//
// Here every page pushed is one line of Panemux/pages.log in the runtime
// folder, and a maintenance run plays the operator's requests, one XML text
// a line, from Panemux/operator.txt (the file is taken when the run starts);
// a line "KEY" asks the key callback for a key instead.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// One entry of the description's hardware table: ids 0-10 name the device
// rows, 50-52 are the state texts.
struct _HARDWARE_TABLE {
  int32_t iId;
  char szText[64];     // the localised text
  char szDefault[64];  // the text of the default language
};

class OMScreenImp {
 public:
  using KeyProc = char (*)();
  using CommandProc = void (*)(int);
  // Size of the request buffer the caller registers.
  static constexpr size_t kBufferSize = 10240;

  OMScreenImp();
  ~OMScreenImp();
  OMScreenImp(const OMScreenImp&) = delete;
  OMScreenImp& operator=(const OMScreenImp&) = delete;

  // Loads the description's hardware table; 0, or -1 when the file cannot be read.
  int ConfigXml(const char* path, int defaultLanguage);
  // Keeps the callbacks and the request buffer (kBufferSize bytes); the
  // buffer's first 4 bytes then hold 1.
  void vSetProcFunc(KeyProc key, CommandProc command, char* buffer);
  // Runs the operator's maintenance until the requests end or SendMsg ends
  // it; the buffer's first 4 bytes then hold the number of requests served.
  void vDoMaintenance(int passwordTimeout);
  // Shows one page, answer or message.
  void vStatusUpdate(const char* xml);
  // An empty text with -1 ends the running maintenance; 0.
  int SendMsg(const char* text, int code);
  // The description's hardware table; 0, or -1 before a description loaded.
  int GetHardWare(std::vector<_HARDWARE_TABLE>& table);

 private:
  std::mutex m_mtx;
  std::vector<_HARDWARE_TABLE> m_hardware;
  bool m_bConfigured = false;
  bool m_bEndRequested = false;
  KeyProc m_pfnKey = nullptr;
  CommandProc m_pfnCommand = nullptr;
  char* m_pBuffer = nullptr;
};
