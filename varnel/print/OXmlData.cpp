/*
 * Persists journal-resume records as elements "i1", "i2", ... under the document's root, beside a
 * "stat_info" element holding the count, the last inserted name and the last deleted name. Every
 * lookup starts again from the top through vTop. The public calls lock one recursive mutex, so
 * they can call each other. Records are filled with vSetValue and then bInsertRecord, walked with
 * iGetNextResumeData, and removed with bDeleteRecord. m_strCursor, moved by vReadDeletedIndex and
 * vUpdateDeletedIndex, feeds bIsAllResumed.
 */
#include "print/OXmlData.h"

#include <platform/path.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/LOGMODULE/TLog.h"

namespace {

// The document holds one element, inside which the store's elements lie.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<journalresume/>\n";

// Parses the number after the first character: "i12" gives 12, and names shorter than two
// characters give 0. The first character itself is not checked.
long long llNumber(const std::string& name) { return name.size() < 2 ? 0 : std::strtoll(name.c_str() + 1, nullptr, 10); }

}  // namespace

OXmlData::OXmlData() : OXmlData("journalresume.xml") {}

OXmlData::OXmlData(const char* path) : m_astrAttrib{"errtime", "errtype", "resumedata"} {
  vOpenFile(path);
  m_strInserted = strGetAttrib("stat_info", "inserted");
  m_strDeleted = strGetAttrib("stat_info", "deleted");
  // The cursor starts at the last deleted record.
  m_strCursor = m_strDeleted;
}

OXmlData::~OXmlData() = default;

OXmlData& OXmlData::oGetInstance() {
  static OXmlData store;
  return store;
}

void OXmlData::vOpenFile(const char* path) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_strName = path ? path : "";
  // Kept as a full path: later saves land in the same file whatever the current folder.
  std::error_code ec;
  m_strPath = std::filesystem::absolute(platform::MapPath(m_strName), ec).string();
  // Missing folders are created first so that the first save can land.
  std::filesystem::create_directories(std::filesystem::path(m_strPath).parent_path(), ec);
  const bool exists = std::filesystem::exists(m_strPath, ec);
  if (exists && m_oDoc.Load(m_strPath.c_str())) {
    vTop();
    return;
  }
  if (exists) {
    // Never replace what cannot be read: it may still hold unprinted lines.
    const std::string aside = m_strPath + ".bad";
    std::filesystem::rename(m_strPath, aside, ec);
    g_oTrace.vPrint("JOURNAL RESUME FILE %s UNREADABLE, KEPT AS %s\n", m_strPath.c_str(), aside.c_str());
  }
  m_oDoc.SetDoc(kDeclaration);
  // Only the last of these writes saves, so the new store reaches disk once with all three
  // attributes.
  bSetAttrib("stat_info", "count", "0", false);
  bSetAttrib("stat_info", "inserted", "", false);
  bSetAttrib("stat_info", "deleted", "", true);
  vTop();
}

void OXmlData::vTop() {
  m_oDoc.ResetPos();
  // Steps into the root, so later FindElem calls search its children. A document without a root
  // leaves the position at the top level.
  if (m_oDoc.FindElem()) m_oDoc.IntoElem();
}

bool OXmlData::bSave() {
  const std::string temp = m_strPath + ".tmp";
  if (!m_oDoc.Save(temp.c_str())) return false;
  std::error_code ec;
  std::filesystem::rename(temp, m_strPath, ec);
  // Returns false if writing the temporary file or the rename fails. If only the rename fails, the
  // old store file stays in place.
  return !ec;
}

std::string OXmlData::strGetAttrib(const char* element, const char* attribute) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  vTop();
  if (!m_oDoc.FindElem(element)) return "";
  return m_oDoc.GetAttrib(attribute);
}

int OXmlData::iGetAttribInt(const char* element, const char* attribute) {
  const std::string value = strGetAttrib(element, attribute);
  // -1 means the attribute is empty or missing. A non-numeric value reads as 0 through atoi.
  return value.empty() ? -1 : atoi(value.c_str());
}

bool OXmlData::bSetAttrib(const char* element, const char* attribute, const char* value, bool save) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  vTop();
  // Returns whether the element already existed, not whether the write worked. For a missing
  // element, the empty loop walks FindElem past the last child, so AddElem appends the new one at
  // the end.
  const bool found = m_oDoc.FindElem(element);
  if (!found) {
    vTop();
    while (m_oDoc.FindElem()) {
    }
    m_oDoc.AddElem(element);
  }
  m_oDoc.SetAttrib(attribute, value ? value : "");
  if (save) bSave();
  return found;
}

bool OXmlData::bSetAttribInt(const char* element, const char* attribute, int value, bool save) {
  return bSetAttrib(element, attribute, std::to_string(value).c_str(), save);
}

bool OXmlData::bRemoveElem(const char* element, bool save) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  vTop();
  if (!m_oDoc.FindElem(element)) return false;
  m_oDoc.RemoveElem();
  if (save) bSave();
  return true;
}

bool OXmlData::bFindElem(const char* element) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Unlike the other lookups, this does not go back to the top and continues from the current
  // position. Call vResetPos first to search from the start.
  return m_oDoc.FindElem(element);
}

void OXmlData::vResetPos() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  vTop();
}

std::string OXmlData::strNextIndex(const std::string& name) {
  // "i7" gives "i8". An empty name, a name not starting with 'i', or "ix" (parsed as 0) gives
  // "i1".
  if (name.size() < 2 || name[0] != 'i') return "i1";
  return "i" + std::to_string(std::strtoll(name.c_str() + 1, nullptr, 10) + 1);
}

void OXmlData::vSetValue(int index, const std::string& value) {
  // Indexes 0 to 2 match errtime, errtype and resumedata. Other indexes are ignored here and read
  // as empty.
  if (index >= 0 && index < 3) m_astrInsert[index] = value;
}

std::string OXmlData::strGetValue(int index) const { return index >= 0 && index < 3 ? m_astrRead[index] : ""; }

int OXmlData::bInsertRecord() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  m_strInserted = strGetAttrib("stat_info", "inserted");
  // The name follows the stored "inserted" value, so an element already under that name has its
  // attributes overwritten. A missing count (-1) counts as 0, and only the final write saves.
  const std::string name = strNextIndex(m_strInserted);
  for (int i = 0; i < 3; ++i) bSetAttrib(name.c_str(), m_astrAttrib[i].c_str(), m_astrInsert[i].c_str(), false);
  const int count = iGetAttribInt("stat_info", "count");
  bSetAttribInt("stat_info", "count", (count < 0 ? 0 : count) + 1, false);
  bSetAttrib("stat_info", "inserted", name.c_str(), true);
  return 1;
}

int OXmlData::iGetNextResumeData(std::string& cursor) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  std::string name;
  if (!cursor.empty()) {
    // A gap stops the walk: with deleted "i3" and no "i4", nothing is found even if "i5" exists.
    // cursor changes only when a record is found.
    name = strNextIndex(cursor);
  } else {
    m_strDeleted = strGetAttrib("stat_info", "deleted");
    name = strNextIndex(m_strDeleted);
  }
  vTop();
  if (!m_oDoc.FindElem(name.c_str())) return 0;
  for (int i = 0; i < 3; ++i) m_astrRead[i] = strGetAttrib(name.c_str(), m_astrAttrib[i].c_str());
  cursor = name;
  return 1;
}

int OXmlData::bDeleteRecord(const std::string& name) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (!bRemoveElem(name.c_str(), false)) return 0;
  const int count = iGetAttribInt("stat_info", "count");
  bSetAttribInt("stat_info", "count", count > 0 ? count - 1 : 0, false);
  // "deleted" takes this name even while lower records remain. Deleting "i5" while "i4" exists
  // makes a walk from an empty cursor start at "i6".
  bSetAttrib("stat_info", "deleted", name.c_str(), true);
  m_strDeleted = name;
  return 1;
}

bool OXmlData::bIsEmpty() {
  m_strInserted = strGetAttrib("stat_info", "inserted");
  if (m_strInserted.empty()) return true;
  // Reads the file's values and refreshes m_strInserted. A missing count (-1) counts as empty.
  return iGetAttribInt("stat_info", "count") <= 0;
}

bool OXmlData::bIsAllResumed() {
  // Uses the cached names without locking or rereading the file. With inserted "i5" it stays false
  // until the cursor passes 5, for example "i6". With nothing inserted it always gives true.
  const long long c = llNumber(m_strCursor);
  const long long n = llNumber(m_strInserted);
  const long long d = llNumber(m_strDeleted);
  return n < c || n < d || m_strInserted.size() < 2;
}

void OXmlData::vReadDeletedIndex() { m_strCursor = strGetAttrib("stat_info", "deleted"); }

void OXmlData::vUpdateDeletedIndex() { m_strCursor = strNextIndex(m_strCursor); }

int OXmlData::iClearAll() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  std::error_code ec;
  // After the file is removed, vOpenFile finds no file and builds and saves a fresh store, so no
  // ".bad" copy is made.
  if (!std::filesystem::exists(m_strPath, ec)) return -1;
  if (!std::filesystem::remove(m_strPath, ec)) return 0;
  vOpenFile(m_strName.c_str());
  m_strInserted = strGetAttrib("stat_info", "inserted");
  m_strDeleted = strGetAttrib("stat_info", "deleted");
  m_strCursor = m_strDeleted;
  return 1;
}
