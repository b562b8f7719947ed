// The card reader library's XML configuration documents: any text parsed,
// then read by slash paths (the first line of the input) and written back.
#include <cstdint>
#include <string>
#include <vector>

#include "Common/XmlConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t nl = all.find('\n');
  std::string path = nl == std::string::npos ? "/Config/Base/@ErrorKey" : all.substr(0, nl);
  std::string xml = nl == std::string::npos ? all : all.substr(nl + 1);
  XmlConfigImp config;
  if (!config.ParseXmlString(stringx(xml.c_str()))) return 0;
  const stringx p(path.c_str());
  config.GetValue(p, stringx(""));
  config.GetValueList(p);
  config.GetAttrTextList(p, stringx("name"));
  config.GetRecordList(p, std::vector<stringx>{stringx("name"), stringx("value")});
  config.SetValue(p, stringx("1"), stringx(""));
  return 0;
}
