/*
 * Implements the maintenance-screen library with files in the runtime's Panemux folder:
 * library.log gets one line per call, pages.log one line per page shown, and a maintenance run
 * reads its requests from operator.txt. ConfigXml must load a description before GetHardWare
 * answers, and vSetProcFunc must register the callbacks and buffer before vDoMaintenance can serve
 * anything. The member mutex guards the table, the callbacks and the end flag, so a command
 * callback can call SendMsg to stop a run between requests.
 */
#include "OMScreenImp.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Markup.h"
#include "platform/path.h"
#include "platform/runtime.h"

namespace {

std::string Folder() {
  const std::string dir = platform::RuntimeDir() + "/Panemux";
  // Called on every use; mkdir failing because the folder already exists is ignored.
  mkdir(dir.c_str(), 0700);
  return dir;
}

void AppendLine(const char* file, const std::string& line) {
  // Static, so appends from every instance and to every file are serialised.
  static std::mutex mtx;
  std::lock_guard<std::mutex> lock(mtx);
  if (FILE* f = std::fopen((Folder() + "/" + file).c_str(), "ab")) {
    std::string one = line;
    // Line breaks become spaces so each call stays one line, e.g. "<b>\ntwo</b>" is kept as "<b>
    // two</b>".
    for (char& c : one)
      if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(f, "%s\n", one.c_str());
    std::fclose(f);
  }
}

void PutInt(char* buffer, int32_t value) {
  // Writes the value's native bytes into the buffer's first 4 bytes; a null buffer is skipped.
  if (buffer) std::memcpy(buffer, &value, sizeof value);
}

}  // namespace

OMScreenImp::OMScreenImp() = default;
OMScreenImp::~OMScreenImp() = default;

int OMScreenImp::ConfigXml(const char* path, int defaultLanguage) {
  AppendLine("library.log", std::string("ConfigXml ") + (path ? path : "") + " " + std::to_string(defaultLanguage));
  std::ifstream in(platform::MapPath(path ? path : ""), std::ios::binary);
  std::lock_guard<std::mutex> lock(m_mtx);
  // The old table and flag are dropped before any check, so a failed load makes GetHardWare return
  // -1 even after an earlier success.
  m_hardware.clear();
  m_bConfigured = false;
  if (!in) return -1;
  std::stringstream text;
  text << in.rdbuf();
  CMarkup xml;
  if (!xml.SetDoc(text.str().c_str())) return -1;
  xml.ResetPos();
  // The unnamed FindElem takes the root whatever its name; a root without HardWare still loads,
  // with an empty table.
  if (!xml.FindElem()) return -1;
  xml.IntoElem();
  if (xml.FindElem("HardWare")) {
    xml.IntoElem();
    while (xml.FindElem("Item")) {
      _HARDWARE_TABLE entry = {};
      entry.iId = std::atoi(xml.GetAttrib("id").c_str());
      // Texts longer than 63 characters are cut to fit with the terminator.
      std::snprintf(entry.szText, sizeof entry.szText, "%s", xml.GetAttrib("text").c_str());
      std::snprintf(entry.szDefault, sizeof entry.szDefault, "%s", xml.GetAttrib("default").c_str());
      m_hardware.push_back(entry);
    }
  }
  m_bConfigured = true;
  return 0;
}

void OMScreenImp::vSetProcFunc(KeyProc key, CommandProc command, char* buffer) {
  std::lock_guard<std::mutex> lock(m_mtx);
  m_pfnKey = key;
  m_pfnCommand = command;
  m_pBuffer = buffer;
  PutInt(m_pBuffer, 1);
  AppendLine("library.log", "vSetProcFunc");
}

void OMScreenImp::vDoMaintenance(int passwordTimeout) {
  AppendLine("library.log", "vDoMaintenance " + std::to_string(passwordTimeout));
  const std::string script = Folder() + "/operator.txt";
  std::vector<std::string> requests;
  {
    std::ifstream in(script, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) requests.push_back(line);
    }
  }
  // Removed once read, so a later run finds no requests unless the file is written again.
  std::remove(script.c_str());
  KeyProc key;
  CommandProc command;
  char* buffer;
  {
    // Copies are taken under the lock so callbacks run without it; a command callback calling
    // SendMsg would otherwise block on this mutex.
    std::lock_guard<std::mutex> lock(m_mtx);
    m_bEndRequested = false;
    key = m_pfnKey;
    command = m_pfnCommand;
    buffer = m_pBuffer;
  }
  int32_t served = 0;
  for (const std::string& request : requests) {
    {
      std::lock_guard<std::mutex> lock(m_mtx);
      // Checked before each request, so SendMsg during request n stops the run before n+1.
      if (m_bEndRequested) break;
    }
    if (request == "KEY") {
      const char got = key ? key() : 0;
      AppendLine("library.log", std::string("KEY ") + (got ? std::string(1, got) : std::string("none")));
      // Key requests are not counted as served.
      continue;
    }
    if (!command || !buffer) break;
    std::snprintf(buffer, kBufferSize, "%s", request.c_str());
    command(0);
    ++served;
  }
  // Replaces the 1 set by vSetProcFunc; a run with no requests writes 0.
  PutInt(buffer, served);
  AppendLine("library.log", "vDoMaintenance end " + std::to_string(served));
}

void OMScreenImp::vStatusUpdate(const char* xml) { AppendLine("pages.log", xml ? xml : ""); }

int OMScreenImp::SendMsg(const char* text, int code) {
  AppendLine("library.log", std::string("SendMsg ") + (text ? text : "") + " " + std::to_string(code));
  // Only an empty, non-null text with -1 ends a run; any other call is only logged.
  if (text && !*text && code == -1) {
    std::lock_guard<std::mutex> lock(m_mtx);
    m_bEndRequested = true;
  }
  return 0;
}

int OMScreenImp::GetHardWare(std::vector<_HARDWARE_TABLE>& table) {
  std::lock_guard<std::mutex> lock(m_mtx);
  if (!m_bConfigured) return -1;
  table = m_hardware;
  return 0;
}
