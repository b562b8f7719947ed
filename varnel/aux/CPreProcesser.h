// The command pre-processor: a file of bank-specific configuration changes
// and the named paths its commands refer to.
#pragma once

#include <map>
#include <string>

class CPreProcesser {
 public:
  CPreProcesser() = default;
  virtual ~CPreProcesser() = default;
  void vSetFile(const char* path) { m_strFile = path ? path : ""; }
  void vAddName(const char* name, const char* path) {
    if (name) m_mapNames[name] = path ? path : "";
  }
  // Runs the file's commands. 0 when the file was taken.
  int iProcess();
  const std::string& strFile() const { return m_strFile; }
  const std::map<std::string, std::string>& Names() const { return m_mapNames; }

 private:
  std::string m_strFile;
  std::map<std::string, std::string> m_mapNames;
};
