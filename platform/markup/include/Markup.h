// The XML document class with a cursor: a parent, a main and a child
// position. FindElem moves the main position among the parent's children,
// FindChildElem the child position among the main element's children,
// IntoElem and OutOfElem move the three one level down or up.
#pragma once

#include <map>
#include <memory>
#include <string>

namespace tinyxml2 {
class XMLDocument;
class XMLElement;
}  // namespace tinyxml2

class CMarkup {
 public:
  // A saved cursor (element, parent and child positions).
  struct Position {
    tinyxml2::XMLElement* parent = nullptr;
    tinyxml2::XMLElement* main = nullptr;
    tinyxml2::XMLElement* child = nullptr;
  };

  CMarkup();
  explicit CMarkup(const char* doc);
  CMarkup(const CMarkup& other);
  CMarkup& operator=(const CMarkup& other);
  virtual ~CMarkup();

  // Document. Paths are the system's path texts (mapped by the platform layer).
  bool Load(const char* path);
  bool Save(const char* path);
  bool SetDoc(const char* doc);
  std::string GetDoc() const;
  bool IsWellFormed() const;
  std::string GetError() const { return m_strError; }

  // Navigation. A null or empty name matches any element.
  bool FindElem(const char* name = nullptr);
  bool FindChildElem(const char* name = nullptr);
  bool IntoElem();
  bool OutOfElem();
  void ResetPos();
  void ResetMainPos();
  void ResetChildPos();
  bool SavePos(const char* name = "");
  bool RestorePos(const char* name = "");
  Position GetPosition() const { return m_pos; }
  void SetPosition(const Position& pos) { m_pos = pos; }

  // Reading the main (or child) element.
  std::string GetTagName() const;
  std::string GetChildTagName() const;
  std::string GetAttrib(const char* name) const;
  std::string GetChildAttrib(const char* name) const;
  // Name of the main element's n-th attribute (from 0), empty past the end.
  std::string GetAttribName(int n) const;
  std::string GetData() const;
  std::string GetChildData() const;

  // Writing.
  bool AddElem(const char* name, const char* data = nullptr);
  bool AddChildElem(const char* name, const char* data = nullptr);
  bool SetAttrib(const char* name, const char* value);
  bool SetAttrib(const char* name, int value);
  bool SetChildAttrib(const char* name, const char* value);
  bool SetData(const char* data);
  bool RemoveElem();
  bool RemoveChildElem();

 private:
  tinyxml2::XMLElement* FirstAtLevel(tinyxml2::XMLElement* parent) const;
  // Forgets the saved positions that lie in or under an element about to go.
  void ForgetSavedInside(const tinyxml2::XMLElement* gone);
  tinyxml2::XMLElement* AddAfter(tinyxml2::XMLElement* parent, tinyxml2::XMLElement* after, const char* name,
                                 const char* data);

  std::unique_ptr<tinyxml2::XMLDocument> m_doc;
  Position m_pos;
  std::map<std::string, Position> m_saved;
  std::string m_strError;
};
