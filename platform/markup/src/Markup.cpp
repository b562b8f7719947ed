/*
 * Implements CMarkup over a tinyxml2 document. A cursor of three element pointers (parent, main,
 * child) walks and edits the tree, and named snapshots of that cursor live in m_saved. A null
 * parent means the document level. A null main or child means "before the first", so the next Find
 * starts at the level's first element and the next Add appends after its last. Loading or setting
 * a document clears the cursor and every snapshot, while removing an element drops only the
 * snapshots that point into it. Parse errors are kept as text in m_strError.
 */
#include "Markup.h"

#include <tinyxml2.h>

#include <cstring>

#include "platform/path.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

namespace {

// A null or empty name matches any element; otherwise the tag must be exactly equal, case
// included.
bool Matches(const XMLElement* e, const char* name) {
  return !name || !*name || std::strcmp(e->Name(), name) == 0;
}

std::string Text(const XMLElement* e) {
  if (!e) return "";
  // Only an element without child elements has data.
  if (e->FirstChildElement()) return "";
  const char* t = e->GetText();
  return t ? t : "";
}

}  // namespace

CMarkup::CMarkup() : m_doc(std::make_unique<XMLDocument>()) {}

// A parse failure leaves an empty document with the error text; a constructor cannot report it, so
// callers check IsWellFormed or GetError.
CMarkup::CMarkup(const char* doc) : CMarkup() { SetDoc(doc); }

CMarkup::CMarkup(const CMarkup& other) : CMarkup() { *this = other; }

// The cursor and snapshots point into the other document's tree, so they cannot carry over to the
// copy.
CMarkup& CMarkup::operator=(const CMarkup& other) {
  if (this != &other) {
    // A copy holds the same document at the top; positions start over.
    m_doc = std::make_unique<XMLDocument>();
    other.m_doc->DeepCopy(m_doc.get());
    m_pos = {};
    m_saved.clear();
    m_strError = other.m_strError;
  }
  return *this;
}

CMarkup::~CMarkup() = default;

bool CMarkup::Load(const char* path) {
  // Everything is cleared before the path is checked, so a failed or empty-path Load always leaves
  // an empty document with no cursor.
  ResetPos();
  m_saved.clear();
  m_doc->Clear();
  if (!path || !*path) return false;
  std::string file = platform::MapPath(path);
  // On failure the error text is kept and the document emptied, so a partly built tree is never
  // navigated.
  if (m_doc->LoadFile(file.c_str()) != tinyxml2::XML_SUCCESS) {
    m_strError = m_doc->ErrorStr();
    m_doc->Clear();
    return false;
  }
  m_strError.clear();
  return true;
}

bool CMarkup::Save(const char* path) {
  if (!path || !*path) return false;
  std::string file = platform::MapPath(path);
  return m_doc->SaveFile(file.c_str()) == tinyxml2::XML_SUCCESS;
}

bool CMarkup::SetDoc(const char* doc) {
  ResetPos();
  m_saved.clear();
  m_doc->Clear();
  // A null or empty text gives an empty document and counts as success, unlike an empty path in
  // Load.
  if (!doc || !*doc) return true;  // an empty document
  if (m_doc->Parse(doc) != tinyxml2::XML_SUCCESS) {
    m_strError = m_doc->ErrorStr();
    m_doc->Clear();
    return false;
  }
  m_strError.clear();
  return true;
}

std::string CMarkup::GetDoc() const {
  tinyxml2::XMLPrinter printer;
  m_doc->Print(&printer);
  return printer.CStr();
}

// After a failed Load or SetDoc, or an empty SetDoc, there is no root and this is false.
bool CMarkup::IsWellFormed() const { return m_doc->RootElement() != nullptr; }

XMLElement* CMarkup::FirstAtLevel(XMLElement* parent) const {
  return parent ? parent->FirstChildElement() : m_doc->FirstChildElement();
}

bool CMarkup::FindElem(const char* name) {
  // The search continues after the current main, or starts at the level's first element when there
  // is none. On no match, main stays where it was. After FindElem("zep") at the top, a second
  // FindElem("zep") fails because the root has no element siblings.
  XMLElement* e = m_pos.main ? m_pos.main->NextSiblingElement() : FirstAtLevel(m_pos.parent);
  for (; e; e = e->NextSiblingElement()) {
    if (Matches(e, name)) {
      m_pos.main = e;
      // The child belonged to the old main, so it is reset.
      m_pos.child = nullptr;
      return true;
    }
  }
  return false;
}

bool CMarkup::FindChildElem(const char* name) {
  // With no main yet, the level's first element of any name becomes main. Right after Load,
  // FindChildElem("Param") therefore searches under the root.
  if (!m_pos.main && !FindElem()) return false;
  XMLElement* e = m_pos.child ? m_pos.child->NextSiblingElement() : m_pos.main->FirstChildElement();
  for (; e; e = e->NextSiblingElement()) {
    if (Matches(e, name)) {
      m_pos.child = e;
      return true;
    }
  }
  return false;
}

bool CMarkup::IntoElem() {
  if (!m_pos.main) return false;
  m_pos.parent = m_pos.main;
  // The child becomes main; with no child, main is null, so the next FindElem starts at the first
  // child of the new parent.
  m_pos.main = m_pos.child;
  m_pos.child = nullptr;
  return true;
}

bool CMarkup::OutOfElem() {
  if (!m_pos.parent) return false;
  m_pos.child = m_pos.main;
  m_pos.main = m_pos.parent;
  XMLNode* up = m_pos.parent->Parent();
  // For the root, Parent() is the document node, ToElement gives null, and the cursor is back at
  // document level.
  m_pos.parent = up ? up->ToElement() : nullptr;
  return true;
}

void CMarkup::ResetPos() { m_pos = {}; }

void CMarkup::ResetMainPos() {
  m_pos.main = nullptr;
  m_pos.child = nullptr;
}

void CMarkup::ResetChildPos() { m_pos.child = nullptr; }

bool CMarkup::SavePos(const char* name) {
  // Reusing a name overwrites it, and null and "" share one slot. A snapshot holds raw pointers
  // that stay valid until their element is removed or the document replaced.
  m_saved[name ? name : ""] = m_pos;
  return true;
}

bool CMarkup::RestorePos(const char* name) {
  auto it = m_saved.find(name ? name : "");
  if (it == m_saved.end()) return false;
  m_pos = it->second;
  return true;
}

std::string CMarkup::GetTagName() const { return m_pos.main ? m_pos.main->Name() : ""; }

std::string CMarkup::GetChildTagName() const { return m_pos.child ? m_pos.child->Name() : ""; }

std::string CMarkup::GetAttrib(const char* name) const {
  const char* v = (m_pos.main && name) ? m_pos.main->Attribute(name) : nullptr;
  return v ? v : "";
}

std::string CMarkup::GetChildAttrib(const char* name) const {
  const char* v = (m_pos.child && name) ? m_pos.child->Attribute(name) : nullptr;
  return v ? v : "";
}

std::string CMarkup::GetAttribName(int n) const {
  if (!m_pos.main || n < 0) return "";
  const tinyxml2::XMLAttribute* a = m_pos.main->FirstAttribute();
  // For a bank with bankno, a, b: n=2 stops at "b"; n=3 runs off the end and gives "".
  for (int i = 0; a && i < n; ++i) a = a->Next();
  return a ? a->Name() : "";
}

std::string CMarkup::GetData() const { return Text(m_pos.main); }

std::string CMarkup::GetChildData() const { return Text(m_pos.child); }

XMLElement* CMarkup::AddAfter(XMLElement* parent, XMLElement* after, const char* name, const char* data) {
  if (!name || !*name) return nullptr;
  XMLElement* e = m_doc->NewElement(name);
  if (data && *data) e->SetText(data);
  XMLNode* holder = parent ? static_cast<XMLNode*>(parent) : static_cast<XMLNode*>(m_doc.get());
  // At document level only one element is allowed. The element already made is deleted so it does
  // not stay in the document unattached.
  if (!parent && !after && m_doc->RootElement()) {
    // Only one element at the document level.
    m_doc->DeleteNode(e);
    return nullptr;
  }
  if (after) {
    holder->InsertAfterChild(after, e);
  } else {
    // No position yet: after the last element of the level.
    XMLElement* last = parent ? parent->LastChildElement() : m_doc->LastChildElement();
    if (last) {
      holder->InsertAfterChild(last, e);
    } else {
      holder->InsertEndChild(e);
    }
  }
  return e;
}

bool CMarkup::AddElem(const char* name, const char* data) {
  // At document level this lets AddElem create the root once only.
  if (!m_pos.parent && m_doc->RootElement()) return false;
  XMLElement* e = AddAfter(m_pos.parent, m_pos.main, name, data);
  if (!e) return false;
  m_pos.main = e;
  m_pos.child = nullptr;
  return true;
}

bool CMarkup::AddChildElem(const char* name, const char* data) {
  if (!m_pos.main) return false;
  XMLElement* e = AddAfter(m_pos.main, m_pos.child, name, data);
  if (!e) return false;
  m_pos.child = e;
  return true;
}

bool CMarkup::SetAttrib(const char* name, const char* value) {
  if (!m_pos.main || !name || !*name) return false;
  m_pos.main->SetAttribute(name, value ? value : "");
  return true;
}

bool CMarkup::SetAttrib(const char* name, int value) {
  return SetAttrib(name, std::to_string(value).c_str());
}

bool CMarkup::SetChildAttrib(const char* name, const char* value) {
  if (!m_pos.child || !name || !*name) return false;
  m_pos.child->SetAttribute(name, value ? value : "");
  return true;
}

bool CMarkup::SetData(const char* data) {
  // Data is refused on an element with child elements, matching Text, which reports no data there.
  if (!m_pos.main || m_pos.main->FirstChildElement()) return false;
  m_pos.main->SetText(data ? data : "");
  return true;
}

// For each snapshot, walks up from each of its three pointers through Parent() and erases the
// snapshot on reaching gone. This must run before DeleteNode, while those pointers can still be
// followed.
void CMarkup::ForgetSavedInside(const XMLElement* gone) {
  for (auto it = m_saved.begin(); it != m_saved.end();) {
    const Position& p = it->second;
    bool inside = false;
    // Null entries end the inner walk at once.
    for (const XMLElement* e : {p.parent, p.main, p.child}) {
      for (const XMLNode* n = e; n && !inside; n = n->Parent()) inside = (n == gone);
    }
    it = inside ? m_saved.erase(it) : std::next(it);
  }
}

bool CMarkup::RemoveElem() {
  if (!m_pos.main) return false;
  XMLElement* gone = m_pos.main;
  // The previous sibling becomes main, so a following FindElem finds the element after the removed
  // one, and AddElem inserts in its place. With no previous sibling, main is null and the walk
  // restarts at the first element.
  XMLElement* prev = gone->PreviousSiblingElement();
  ForgetSavedInside(gone);
  m_doc->DeleteNode(gone);
  m_pos.main = prev;
  m_pos.child = nullptr;
  return true;
}

bool CMarkup::RemoveChildElem() {
  if (!m_pos.child) return false;
  XMLElement* gone = m_pos.child;
  // Same as RemoveElem, one level down: the previous sibling becomes the child position.
  XMLElement* prev = gone->PreviousSiblingElement();
  ForgetSavedInside(gone);
  m_doc->DeleteNode(gone);
  m_pos.child = prev;
  return true;
}
