// Builders of the constant name tables: result names and numbered tables of
// value names (50 trace levels, 51 event classes, 52 device states, 53 events,
// 54 info categories, 55 commands; 201 to 222 card reader values).
#pragma once

#include <map>

#include "XStringTools.h"

typedef std::map<int, stringx> NAME_MAP;
typedef std::map<int, NAME_MAP> NAME_TABLES;

enum {
  NT_TRACE_LEVEL = 50,
  NT_EVENT_CLASS = 51,
  NT_DEVICE_STATE = 52,
  NT_EVENT = 53,
  NT_INFO_CATEGORY = 54,
  NT_COMMAND = 55,
};

int InsertName(NAME_MAP* map, stringx name, int value);
int InsertTableName(NAME_TABLES* tables, int table, stringx name, int value);

class XFSConf {
 public:
  XFSConf(NAME_MAP* resultNames, NAME_TABLES* nameTables) : m_pResultNames(resultNames), m_pNameTables(nameTables) {}
  virtual ~XFSConf() = default;
  virtual int InitAll();
  virtual int InitDeviceTables() { return 0; }
  virtual int AddName(int table, stringx name, int value);
  virtual int InitResultNames(NAME_MAP* map);
  virtual int InitInfoCategoryNames(int table);
  virtual int InitCommandNames(int table);
  virtual int InitTraceLevelNames(int table);
  virtual int InitEventClassNames(int table);
  virtual int InitDeviceStateNames(int table);
  virtual int InitEventNames(int table);

 protected:
  NAME_MAP* m_pResultNames;
  NAME_TABLES* m_pNameTables;
};
