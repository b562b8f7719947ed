/*
 * Reads and edits XML configuration in a tinyxml2 document, addressing nodes by slash paths. Walk
 * skips the first two split pieces and starts at the root element without checking its name. It
 * takes pieces 2 to second-to-last as child steps and leaves the last piece as the leaf: a child
 * element name, or "@name" for an attribute. The readers and SetTableValue use the document held
 * by LoadFile, ParseXmlString or OpenOrCreate, and give a default, an empty result or -1 until one
 * is loaded. SetValue and SetRecord load their own copy from the given file, edit it and save it,
 * leaving the held document unchanged.
 */
#include "Common/XmlConfig.h"

#include <tinyxml2.h>

#include <functional>

#include <platform/path.h>

#include "Common/FileHelper.h"

using tinyxml2::XMLDocument;
using tinyxml2::XMLElement;
using tinyxml2::XMLNode;

namespace {

const char* kBlanks = " \t\r\n";

// Path steps, leaves and key attribute values go through this before they are compared. The
// keyValue and tableName arguments do not, so they must be given without surrounding blanks.
stringx Trimmed(const stringx& text) {
  stringx copy(text);
  copy.Trim(kBlanks);
  return copy;
}

// A null element and an element without text both hand a null pointer to stringx, so most callers
// test HasText first.
stringx Text(const XMLElement* e) {
  const char* t = e != nullptr ? e->GetText() : nullptr;
  return stringx(t);
}

// A text leaf: the element's first child is a text node.
bool HasText(const XMLElement* e) { return e != nullptr && e->FirstChild() != nullptr && e->FirstChild()->ToText(); }

// Walks the steps of a path (pieces 2 to the second-to-last) from the root.
// With needStep the path must hold at least one step; with a table name a
// first step "Table" takes the Table element whose tableName matches.
XMLElement* Walk(XMLDocument* doc, const std::vector<XStringTools>& pieces, bool needStep, const stringx* tableName) {
  // needStep demands at least four pieces, so at least one step is walked. Without it three pieces
  // suffice, the loop does not run and the root element is returned. Example: pieces "", "Config",
  // "Name" give the root element and the leaf "Name" as its direct child.
  if (doc == nullptr || pieces.size() < (needStep ? 4u : 3u)) return nullptr;
  XMLElement* current = doc->RootElement();
  if (current == nullptr) return nullptr;
  for (size_t i = 2; i + 1 < pieces.size(); ++i) {
    // Only the first step may select a table, and "Table" is compared untrimmed here. The chosen
    // Table is the first whose tableName attribute equals tableName exactly.
    if (i == 2 && tableName != nullptr && pieces[2] == "Table") {
      XMLElement* e = current->FirstChildElement("Table");
      while (e != nullptr) {
        const char* name = e->Attribute("tableName");
        if (name != nullptr && *tableName == name) break;
        e = e->NextSiblingElement("Table");
      }
      // If no Table has that name, current becomes null and the walk ends with null.
      current = e;
    } else {
      // Each step takes only the first child of that name, so a later sibling with the same name
      // is never reached.
      current = current->FirstChildElement(Trimmed(pieces[i]).c_str());
    }
    if (current == nullptr) return nullptr;
  }
  return current;
}

// Replaces the first child, whatever kind of node it is, with a new text node. Inserting after it
// before deleting keeps the text at the first position, ahead of any other children.
void SetElementText(XMLDocument& doc, XMLElement* e, const stringx& text) {
  tinyxml2::XMLText* node = doc.NewText(text.c_str());
  XMLNode* first = e->FirstChild();
  if (first != nullptr) {
    e->InsertAfterChild(first, node);
    e->DeleteChild(first);
  } else {
    e->InsertEndChild(node);
  }
}

// An item "name=value" is split at its first '=', so "a=b=c" sets attribute "a" to "b=c". Items
// without '=' are ignored.
void SetAttributeItem(XMLElement* e, const stringx& item) {
  size_t eq = item.find('=');
  if (eq == std::string::npos) return;
  e->SetAttribute(item.substr(0, eq).c_str(), item.substr(eq + 1).c_str());
}

// Paths go through platform::MapPath before tinyxml2 opens them, and only XML_SUCCESS counts as
// success.
bool LoadInto(XMLDocument& doc, const stringx& path) {
  return doc.LoadFile(platform::MapPath(path).c_str()) == tinyxml2::XML_SUCCESS;
}

bool SaveFrom(XMLDocument& doc, const stringx& path) {
  return doc.SaveFile(platform::MapPath(path).c_str()) == tinyxml2::XML_SUCCESS;
}

// Returns the first child named leaf whose keyAttr value, after trimming, equals keyValue.
// Children lacking the attribute are passed over.
XMLElement* FindKeyed(XMLElement* parent, const stringx& leaf, const stringx& keyAttr, const stringx& keyValue) {
  for (XMLElement* e = parent->FirstChildElement(leaf.c_str()); e != nullptr; e = e->NextSiblingElement(leaf.c_str())) {
    const char* key = e->Attribute(keyAttr.c_str());
    if (key != nullptr && Trimmed(key) == keyValue) return e;
  }
  return nullptr;
}

}  // namespace

// Destruction frees the held document through Release.
XmlConfigImp::~XmlConfigImp() { Release(); }

// Replaces the document with a fresh one that fill() reads; keeps the result.
int XmlConfigImp::Reload(const std::function<bool(XMLDocument&)>& fill, const char* error) {
  // The old document is freed before fill runs, so a failed load leaves an empty document with
  // m_bLoaded 0 rather than the previous content. m_strError is set only on failure, so it keeps
  // the last message even after a later success.
  delete m_pDoc;
  m_pDoc = new XMLDocument;
  m_bLoaded = fill(*m_pDoc) ? 1 : 0;
  if (!m_bLoaded) m_strError.Format("%s", error);
  return m_bLoaded;
}

int XmlConfigImp::LoadFile(const stringx& path) {
  // path is captured by reference, which holds because the lambda runs inside Reload.
  return Reload([&](XMLDocument& doc) { return LoadInto(doc, path); }, "Open Config File Fail!");
}

int XmlConfigImp::ParseXmlString(const stringx& xml) {
  return Reload([&](XMLDocument& doc) { return doc.Parse(xml.c_str()) == tinyxml2::XML_SUCCESS; },
                "Parse Xml String Fail!");
}

int XmlConfigImp::OpenOrCreate(const stringx& path) {
  // An empty path changes nothing and reports whether any document is held, not whether it loaded.
  if (path.empty()) return m_pDoc != nullptr ? 1 : 0;
  auto* doc = new XMLDocument;
  // An existing file must parse; if it does not, the held document is left as it was and 0 is
  // returned.
  if (!FileNotExists(path)) {
    if (!LoadInto(*doc, path)) {
      delete doc;
      return 0;
    }
  } else {
    // A missing file gets a document holding only the XML declaration, and nothing reaches disk
    // until SaveFile.
    tinyxml2::XMLDeclaration* declaration = doc->NewDeclaration("xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"\"");
    if (declaration == nullptr || doc->InsertEndChild(declaration) == nullptr) {
      delete doc;
      return 0;
    }
  }
  // The held document is replaced only after the new one is ready.
  delete m_pDoc;
  m_pDoc = doc;
  m_bLoaded = 1;
  return 1;
}

int XmlConfigImp::SaveFile(const stringx& path) {
  // Nothing is written unless a document is loaded.
  if (!m_bLoaded || m_pDoc == nullptr) return 0;
  return SaveFrom(*m_pDoc, path) ? 1 : 0;
}

void XmlConfigImp::Release() {
  if (m_pDoc == nullptr) return;
  delete m_pDoc;
  m_pDoc = nullptr;
  m_bLoaded = 0;
}

// Example: "/Config/Base/@ErrorKey" returns the ErrorKey attribute of Base, and
// "/Config/CIM/ERROR_Desc/case" returns the text of the first case element under CIM/ERROR_Desc. A
// missing node, attribute or text yields defaultValue.
stringx XmlConfigImp::GetValue(const stringx& path, const stringx& defaultValue) {
  if (!m_bLoaded) return defaultValue;
  auto pieces = path.Split("/");
  XMLElement* e = Walk(m_pDoc, pieces, false, nullptr);
  if (e == nullptr) return defaultValue;
  stringx leaf = Trimmed(pieces.back());
  if (!leaf.empty() && leaf[0] == '@') {
    const char* value = e->Attribute(leaf.substr(1).c_str());
    return value != nullptr ? stringx(value) : defaultValue;
  }
  XMLElement* child = e->FirstChildElement(leaf.c_str());
  // A child whose first node is not text, such as an element, counts as having no text.
  if (!HasText(child)) return defaultValue;
  return Text(child);
}

std::vector<stringx> XmlConfigImp::GetValueList(const stringx& path) {
  std::vector<stringx> out;
  if (!m_bLoaded) return out;
  auto pieces = path.Split("/");
  XMLElement* e = Walk(m_pDoc, pieces, false, nullptr);
  if (e == nullptr) return out;
  stringx leaf = Trimmed(pieces.back());
  // For "@name" the walk ends on the first element named by the second-to-last piece. Its parent
  // is then scanned, so every same-named sibling contributes its attribute in document order, and
  // siblings that lack the attribute are skipped.
  if (!leaf.empty() && leaf[0] == '@') {
    stringx attr = leaf.substr(1);
    stringx name = Trimmed(pieces[pieces.size() - 2]);
    XMLNode* parent = e->Parent();
    if (parent == nullptr) return out;
    for (XMLElement* c = parent->FirstChildElement(name.c_str()); c != nullptr; c = c->NextSiblingElement(name.c_str())) {
      const char* value = c->Attribute(attr.c_str());
      if (value != nullptr) out.emplace_back(value);
    }
    return out;
  }
  // Otherwise every leaf child with text contributes that text, and children without text are
  // skipped.
  for (XMLElement* c = e->FirstChildElement(leaf.c_str()); c != nullptr; c = c->NextSiblingElement(leaf.c_str()))
    if (HasText(c)) out.push_back(Text(c));
  return out;
}

std::vector<FIELD> XmlConfigImp::GetAttrTextList(const stringx& path, const stringx& attrName) {
  std::vector<FIELD> out;
  if (!m_bLoaded) return out;
  auto pieces = path.Split("/");
  XMLElement* e = Walk(m_pDoc, pieces, false, nullptr);
  if (e == nullptr) return out;
  stringx leaf = Trimmed(pieces.back());
  for (XMLElement* c = e->FirstChildElement(leaf.c_str()); c != nullptr; c = c->NextSiblingElement(leaf.c_str())) {
    // Each pair holds the attribute value and the text, and a pair with both empty is dropped.
    FIELD f(stringx(c->Attribute(attrName.c_str())), HasText(c) ? Text(c) : stringx());
    if (!f.first.empty() || !f.second.empty()) out.push_back(f);
  }
  return out;
}

std::vector<XmlRecord> XmlConfigImp::GetRecordList(const stringx& path, const std::vector<stringx>& attrNames) {
  std::vector<XmlRecord> out;
  if (!m_bLoaded) return out;
  auto pieces = path.Split("/");
  XMLElement* e = Walk(m_pDoc, pieces, false, nullptr);
  if (e == nullptr) return out;
  stringx leaf = Trimmed(pieces.back());
  for (XMLElement* c = e->FirstChildElement(leaf.c_str()); c != nullptr; c = c->NextSiblingElement(leaf.c_str())) {
    XmlRecord record;
    record.strText = HasText(c) ? Text(c) : stringx();
    // vecAttr gets one entry per requested name even when the attribute is missing. So with any
    // names requested every leaf child yields a record; with none, only children that have text
    // do.
    for (auto& name : attrNames) record.vecAttr.emplace_back(name, stringx(c->Attribute(name.c_str())));
    if (!record.strText.empty() || !record.vecAttr.empty()) out.push_back(record);
  }
  return out;
}

int XmlConfigImp::GetTableValue(const stringx& path, const stringx& tableName, const stringx& keyAttr,
                                const stringx& keyValue, const stringx& attrName, stringx& out) {
  // Returns -1 when nothing is loaded, 0 when the table, path or keyed row is missing, and 1 when
  // the row is found. out is assigned only if the row has attrName, so 1 can come back with out
  // unchanged.
  if (!m_bLoaded) return -1;
  auto pieces = path.Split("/");
  // Example: "/Config/Table/Row" takes the Table whose tableName matches, then the Row whose
  // keyAttr matches keyValue.
  XMLElement* e = Walk(m_pDoc, pieces, true, &tableName);
  if (e == nullptr) return 0;
  XMLElement* match = FindKeyed(e, Trimmed(pieces.back()), keyAttr, keyValue);
  if (match == nullptr) return 0;
  const char* value = match->Attribute(attrName.c_str());
  if (value != nullptr) out = Trimmed(value);
  return 1;
}

int XmlConfigImp::GetMenuList(const stringx& path, const stringx& tableName, const stringx& keyAttr,
                              const stringx& keyValue, std::vector<FIELD>& out) {
  // out is appended to and never cleared. Each leaf child whose trimmed key matches and that has
  // both ID and MenuName adds a trimmed (ID, MenuName) pair, and 1 is returned even when none
  // match.
  if (!m_bLoaded) return -1;
  auto pieces = path.Split("/");
  XMLElement* e = Walk(m_pDoc, pieces, true, &tableName);
  if (e == nullptr) return 0;
  stringx leaf = Trimmed(pieces.back());
  for (XMLElement* c = e->FirstChildElement(leaf.c_str()); c != nullptr; c = c->NextSiblingElement(leaf.c_str())) {
    const char* key = c->Attribute(keyAttr.c_str());
    const char* id = c->Attribute("ID");
    const char* menu = c->Attribute("MenuName");
    if (key != nullptr && Trimmed(key) == keyValue && id != nullptr && menu != nullptr)
      out.emplace_back(Trimmed(id), Trimmed(menu));
  }
  return 1;
}

int XmlConfigImp::SetValue(const stringx& path, const stringx& value, const stringx& fileName) {
  // Works on a copy read from fileName without checking m_bLoaded, and the held document is not
  // updated.
  XMLDocument doc;
  if (!LoadInto(doc, fileName)) return 0;
  auto pieces = path.Split("/");
  XMLElement* e = Walk(&doc, pieces, true, nullptr);
  if (e == nullptr) return 0;
  stringx leaf = Trimmed(pieces.back());
  if (!leaf.empty() && leaf[0] == '@') {
    // An attribute leaf is set on the walked element, and added if it is missing.
    e->SetAttribute(leaf.substr(1).c_str(), value.c_str());
  } else {
    if (leaf.empty()) return 0;
    XMLElement* child = e->FirstChildElement(leaf.c_str());
    // A missing child element is not created; the call returns 0.
    if (child == nullptr) return 0;
    // A value containing '=' sets one attribute on the child instead of its text. For example,
    // "id=7" sets id to 7 and leaves the text as it is.
    if (value.find('=') != std::string::npos) SetAttributeItem(child, value);
    else SetElementText(doc, child, value);
  }
  return SaveFrom(doc, fileName) ? 1 : 0;
}

int XmlConfigImp::SetRecord(const stringx& path, const std::vector<stringx>& attrItems, const stringx& text,
                            const stringx& fileName) {
  // The text is the record's key. The first leaf child whose text equals it exactly is updated;
  // otherwise a new child is appended to the parent.
  XMLDocument doc;
  if (!LoadInto(doc, fileName)) return 0;
  auto pieces = path.Split("/");
  XMLElement* parent = Walk(&doc, pieces, true, nullptr);
  if (parent == nullptr) return 0;
  stringx leaf = Trimmed(pieces.back());
  XMLElement* found = nullptr;
  for (XMLElement* c = parent->FirstChildElement(leaf.c_str()); c != nullptr; c = c->NextSiblingElement(leaf.c_str())) {
    if (HasText(c) && Text(c) == text) {
      found = c;
      break;
    }
  }
  if (found != nullptr) {
    for (auto& item : attrItems) SetAttributeItem(found, item);
    // The matched text is written back unchanged, which replaces the child's first node.
    SetElementText(doc, found, text);
  } else {
    XMLElement* e = doc.NewElement(leaf.c_str());
    e->InsertEndChild(doc.NewText(text.c_str()));
    for (auto& item : attrItems) SetAttributeItem(e, item);
    parent->InsertEndChild(e);
  }
  return SaveFrom(doc, fileName) ? 1 : 0;
}

int XmlConfigImp::SetTableValue(const stringx& path, const stringx& tableName, const stringx& keyAttr,
                                const stringx& keyValue, const stringx& attrName, const stringx& attrValue,
                                const stringx& fileName) {
  // Unlike SetValue, this edits the held document in memory and then saves it to fileName. The
  // save result is ignored, so 1 is returned even if writing fails.
  if (!m_bLoaded) return -1;
  auto pieces = path.Split("/");
  XMLElement* e = Walk(m_pDoc, pieces, true, &tableName);
  if (e == nullptr) return 0;
  XMLElement* match = FindKeyed(e, Trimmed(pieces.back()), keyAttr, keyValue);
  if (match == nullptr) return 0;
  match->SetAttribute(attrName.c_str(), attrValue.c_str());
  SaveFrom(*m_pDoc, fileName);
  return 1;
}
