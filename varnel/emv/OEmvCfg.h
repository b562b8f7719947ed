// The EMV configuration files that the host link program writes: the
// application, language, currency and terminal files, read anew on every
// call, as texts for the kernel and tag lists for the host data fields.
#pragma once

#include <string>

class OEmvCfg {
 public:
  virtual ~OEmvCfg() = default;
  // Every non-empty AID of the application file, each followed by '='; 1.
  int iGetAppIdList(std::string* out);
  // The languages as a run of two-letter codes; 1.
  int iGetLangList(std::string* out);
  // The terminal data template (hex text); 1.
  int iGetTermData(std::string* out);
  // The currency data template (hex text); 1.
  int iGetCurrData(std::string* out, const char* tag);
  // The request and completion tag lists of the AID's application; 1 found, 0 not.
  int bGetTransReqTags(const char* aid, std::string* out);
  int bGetCompletionTags(const char* aid, std::string* out);

  // Paths with the application folder in front.
  static std::string strAppFile();
  static std::string strLangFile();
  static std::string strVersionFile();

 private:
  // The section of the application whose AID begins the given AID; empty when none.
  std::string strFindApp(const char* aid);
};
