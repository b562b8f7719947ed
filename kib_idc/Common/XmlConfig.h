// XML configuration documents: loaded once, read by slash paths such as
// "/Config/Base/@ErrorKey" or "/Config/CIM/ERROR_Desc/case", and written back
// value by value.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "XStringTools.h"

namespace tinyxml2 {
// Only declared, so this header does not pull in tinyxml2; the document is held by pointer.
class XMLDocument;
}

// first: attribute value (or name), second: element text (or value).
typedef std::pair<stringx, stringx> FIELD;

// One record from GetRecordList: the leaf child's text plus one pair for each requested attribute
// name.
struct XmlRecord {
  std::vector<FIELD> vecAttr;  // (attribute name, value) per requested name
  // Empty when the child's first node is not text.
  stringx strText;
};

// Owns at most one document. Loaders, savers and setters return 1 on success and 0 on failure. The
// table readers and SetTableValue return -1 when nothing is loaded.
class XmlConfigImp {
 public:
  XmlConfigImp() = default;
  ~XmlConfigImp();
  XmlConfigImp(const XmlConfigImp&) = delete;
  XmlConfigImp& operator=(const XmlConfigImp&) = delete;

  int LoadFile(const stringx& path);
  int OpenOrCreate(const stringx& path);
  int ParseXmlString(const stringx& xml);
  int SaveFile(const stringx& path);
  void Release();

  stringx GetValue(const stringx& path, const stringx& defaultValue);
  std::vector<stringx> GetValueList(const stringx& path);
  std::vector<FIELD> GetAttrTextList(const stringx& path, const stringx& attrName);
  std::vector<XmlRecord> GetRecordList(const stringx& path, const std::vector<stringx>& attrNames);
  int GetTableValue(const stringx& path, const stringx& tableName, const stringx& keyAttr, const stringx& keyValue,
                    const stringx& attrName, stringx& out);
  int GetMenuList(const stringx& path, const stringx& tableName, const stringx& keyAttr, const stringx& keyValue,
                  std::vector<FIELD>& out);
  int SetValue(const stringx& path, const stringx& value, const stringx& fileName);
  int SetRecord(const stringx& path, const std::vector<stringx>& attrItems, const stringx& text,
                const stringx& fileName);
  int SetTableValue(const stringx& path, const stringx& tableName, const stringx& keyAttr, const stringx& keyValue,
                    const stringx& attrName, const stringx& attrValue, const stringx& fileName);

  const stringx& GetError() const { return m_strError; }
  // Reports m_bLoaded as 1 or 0.
  int IsLoaded() const { return m_bLoaded; }

 private:
  // Shared by LoadFile and ParseXmlString: fill reads into a fresh document, and error becomes
  // m_strError when it fails.
  int Reload(const std::function<bool(tinyxml2::XMLDocument&)>& fill, const char* error);
  // Owned: replaced by Reload and OpenOrCreate, and freed by Release and the destructor.
  tinyxml2::XMLDocument* m_pDoc = nullptr;
  stringx m_strError;
  // Set to 1 once a document has loaded; the readers check this rather than m_pDoc.
  int m_bLoaded = 0;
};

// Forwards each call to an XmlConfigImp that it creates and owns. Copying is deleted because two
// copies would free the same object.
class XmlConfig {
 public:
  XmlConfig() : m_pImp(new XmlConfigImp) {}
  ~XmlConfig() {
    delete m_pImp;
    m_pImp = nullptr;
  }
  XmlConfig(const XmlConfig&) = delete;
  XmlConfig& operator=(const XmlConfig&) = delete;

  int LoadFile(const stringx& path) { return m_pImp ? m_pImp->LoadFile(path) : 0; }
  int ParseXmlString(const stringx& xml) { return m_pImp ? m_pImp->ParseXmlString(xml) : 0; }
  int SaveFile(const stringx& path) { return m_pImp ? m_pImp->SaveFile(path) : 0; }
  void Release() {
    if (m_pImp) m_pImp->Release();
  }
  // Without an implementation, GetValue returns an empty string rather than def, and the table
  // readers return 0 rather than -1.
  stringx GetValue(const stringx& path, const stringx& def) { return m_pImp ? m_pImp->GetValue(path, def) : stringx(); }
  std::vector<stringx> GetValueList(const stringx& path) {
    return m_pImp ? m_pImp->GetValueList(path) : std::vector<stringx>();
  }
  std::vector<FIELD> GetAttrTextList(const stringx& path, const stringx& attr) {
    return m_pImp ? m_pImp->GetAttrTextList(path, attr) : std::vector<FIELD>();
  }
  std::vector<XmlRecord> GetRecordList(const stringx& path, const std::vector<stringx>& names) {
    return m_pImp ? m_pImp->GetRecordList(path, names) : std::vector<XmlRecord>();
  }
  int GetTableValue(const stringx& path, const stringx& table, const stringx& keyAttr, const stringx& keyValue,
                    const stringx& attr, stringx& out) {
    return m_pImp ? m_pImp->GetTableValue(path, table, keyAttr, keyValue, attr, out) : 0;
  }
  int GetMenuList(const stringx& path, const stringx& table, const stringx& keyAttr, const stringx& keyValue,
                  std::vector<FIELD>& out) {
    return m_pImp ? m_pImp->GetMenuList(path, table, keyAttr, keyValue, out) : 0;
  }
  int SetValue(const stringx& path, const stringx& value, const stringx& file) {
    return m_pImp ? m_pImp->SetValue(path, value, file) : 0;
  }
  int SetRecord(const stringx& path, const std::vector<stringx>& items, const stringx& text, const stringx& file) {
    return m_pImp ? m_pImp->SetRecord(path, items, text, file) : 0;
  }
  int SetTableValue(const stringx& path, const stringx& table, const stringx& keyAttr, const stringx& keyValue,
                    const stringx& attr, const stringx& value, const stringx& file) {
    return m_pImp ? m_pImp->SetTableValue(path, table, keyAttr, keyValue, attr, value, file) : 0;
  }

 private:
  XmlConfigImp* m_pImp;
};
