// The constant name tables: their content per class and the four lookups.
#include <gtest/gtest.h>

#include <string>

#include "IDC.h"
#include "IDCConf.h"
#include "XFS_Base/XFSConf.h"

namespace {

// Fills one result map and one set of value tables from both the general and the card reader
// configuration, in that order, as a service object would.
struct Built {
  NAME_MAP results;
  NAME_TABLES tables;
  Built() {
    XFSConf conf(&results, &tables);
    conf.InitAll();
    IDCConf idc(&results, &tables);
    idc.InitDeviceTables();
  }
  std::string Name(int table, int value) const {
    // Table 0 selects the result names. Any other number uses at(), which throws for a table that
    // was never built.
    const NAME_MAP& map = table == 0 ? results : tables.at(table);
    auto it = map.find(value);
    // An unknown value gives an empty name.
    return it == map.end() ? "" : it->second;
  }
};

TEST(NameTables, HoldTheEntriesOfEveryTable) {
  Built b;
  // 386 result names in all. The per-class counts below add up to the same 386, so the ranges
  // together cover every result.
  EXPECT_EQ(386u, b.results.size());
  const std::pair<int, size_t> sizes[] = {{50, 5}, {51, 4}, {52, 9}, {53, 169}, {54, 101}, {55, 252}};
  for (auto [table, size] : sizes) EXPECT_EQ(size, b.tables.at(table).size()) << "table " << table;
  size_t idc = 0;
  // The card reader's own tables, 201 to 222, hold 128 names between them.
  for (int t = 201; t <= 222; ++t) idc += b.tables.at(t).size();
  EXPECT_EQ(128u, idc);
  // Result codes per class: the count of each range.
  const struct {
    int high, low;
    size_t count;
  } classes[] = {{0, -58, 59},       {-100, -144, 45},   {-200, -229, 30},   {-300, -343, 37},
                 {-400, -452, 49},   {-500, -517, 18},   {-600, -617, 18},   {-701, -715, 15},
                 {-801, -806, 6},    {-900, -999, 0},    {-1000, -1007, 8},  {-1100, -1101, 2},
                 {-1201, -1218, 18}, {-1300, -1349, 34}, {-1400, -1413, 14}, {-1500, -1504, 5},
                 {-1601, -1628, 28}};
  for (auto& c : classes) {
    size_t n = 0;
    // Bounds are inclusive at both ends; each match adds the bool as 1. For example, -200 to -229
    // spans 30 values and expects all 30 named.
    for (auto& [value, name] : b.results) n += value <= c.high && value >= c.low;
    EXPECT_EQ(c.count, n) << "results " << c.high;
  }
}

TEST(NameTables, SampleOfEachClass) {
  Built b;
  const struct {
    int table;  // 0: result names
    int value;
    const char* name;
  } cases[] = {
      {0, -10, "WFS_ERR_CFG_NAME_TOO_LONG"},
      {0, -58, "WFS_ERR_SEQUENCE_ERROR"},
      {0, -119, "WFS_ERR_PTR_MEDIAJAMMED"},
      {0, -204, "WFS_ERR_IDC_INVALIDDATA"},
      {0, -306, "WFS_ERR_CDM_NOTDISPENSABLE"},
      {0, -310, "WFS_ERR_CDM_SAFEDOOROPEN"},
      {0, -408, "WFS_ERR_PIN_NOPIN"},
      {0, -505, "WFS_ERR_CHK_MEDIAJAMMED"},
      {0, -600, "WFS_ERR_DEP_DEPFULL"},
      {0, -706, "WFS_ERR_TTU_FORMNOTFOUND"},
      {0, -802, "WFS_ERR_SIU_SYNTAX"},
      {0, -1003, "WFS_ERR_CAM_CHARSETNOTSUPP"},
      {0, -1007, "WFS_ERR_CAM_CHARSETNOTSUPP"},
      {0, -1100, "WFS_ERR_ALM_COMMANDUNSUPP"},
      {0, -1201, "WFS_ERR_CEU_NOMEDIA"},
      {0, -1325, "WFS_ERR_CIM_CASHINACTIVE"},
      {0, -1400, "WFS_ERR_CRD_MEDIAJAM"},
      {0, -1500, "WFS_ERR_BCR_BARCODEINVALID"},
      {0, -1628, "WFS_ERR_IPM_MEDIAINACTIVE"},
      {53, 4, "WFS_SYSE_DEVICE_STATUS"},
      {53, 106, "WFS_SRVE_PTR_MEDIATAKEN"},
      {53, 216, "WFS_EXEE_IDC_EMVCLESSREADSTATUS"},
      {53, 309, "WFS_SRVE_CDM_ITEMSTAKEN"},
      {53, 401, "WFS_EXEE_PIN_KEY"},
      {53, 501, "WFS_EXEE_CHK_NOMEDIA"},
      {53, 601, "WFS_SRVE_DEP_ENVTAKEN"},
      {53, 703, "WFS_EXEE_TTU_KEY"},
      {53, 801, "WFS_SRVE_SIU_PORT_STATUS"},
      {53, 903, "WFS_SYSE_VDM_MODEENTERED"},
      {53, 1001, "WFS_USRE_CAM_MEDIATHRESHOLD"},
      {53, 1101, "WFS_SRVE_ALM_DEVICE_SET"},
      {53, 1201, "WFS_SRVE_CEU_MEDIAREMOVED"},
      {53, 1307, "WFS_SRVE_CIM_ITEMSTAKEN"},
      {53, 1401, "WFS_SRVE_CRD_MEDIAREMOVED"},
      {53, 1501, "WFS_SRVE_BCR_DEVICEPOSITION"},
      {53, 1612, "WFS_EXEE_IPM_MEDIAREFUSED"},
      {54, 101, "WFS_INF_PTR_STATUS"},
      {54, 206, "WFS_INF_IDC_EMVCLESS_QUERY_APPLICATIONS"},
      {54, 303, "WFS_INF_CDM_CASH_UNIT_INFO"},
      {54, 353, "WFS_INF_CDM_FIRMWARE_DOWNLOAD_RATE"},
      {54, 404, "WFS_INF_PIN_KEY_DETAIL"},
      {54, 505, "WFS_INF_CHK_QUERY_FORM"},
      {54, 602, "WFS_INF_DEP_CAPABILITIES"},
      {54, 706, "WFS_INF_TTU_KEY_DETAIL"},
      {54, 801, "WFS_INF_SIU_STATUS"},
      {54, 901, "WFS_INF_VDM_STATUS"},
      {54, 1002, "WFS_INF_CAM_CAPABILITIES"},
      {54, 1101, "WFS_INF_ALM_STATUS"},
      {54, 1201, "WFS_INF_CEU_STATUS"},
      {54, 1307, "WFS_INF_CIM_CASH_IN_STATUS"},
      {54, 1391, "WFS_INF_CIM_GET_AICASSETTEUSERINFO"},
      {54, 1403, "WFS_INF_CRD_CARD_UNIT_INFO"},
      {54, 1501, "WFS_INF_BCR_STATUS"},
      {54, 1601, "WFS_INF_IPM_STATUS"},
      {55, 102, "WFS_CMD_PTR_PRINT_FORM"},
      {55, 215, "WFS_CMD_IDC_PARK_CARD"},
      {55, 296, "WFS_CMD_IDC_CLEAR_CARDREAD"},
      {55, 302, "WFS_CMD_CDM_DISPENSE"},
      {55, 321, "WFS_CMD_CDM_RESET"},
      {55, 362, "WFS_CMD_CDM_GET_CASSETTE_RAND"},
      {55, 407, "WFS_CMD_PIN_GET_PINBLOCK"},
      {55, 495, "WFS_CMD_PIN_GET_PASSWORD"},
      {55, 501, "WFS_CMD_CHK_PROCESS_FORM"},
      {55, 601, "WFS_CMD_DEP_ENTRY"},
      {55, 710, "WFS_CMD_TTU_RESET"},
      {55, 806, "WFS_CMD_SIU_SET_GUIDLIGHT"},
      {55, 901, "WFS_CMD_VDM_ENTER_MODE_REQ"},
      {55, 1099, "WFS_CMD_CAM_DISPLAY"},
      {55, 1101, "WFS_CMD_ALM_SET_ALARM"},
      {55, 1202, "WFS_CMD_CEU_RESET"},
      {55, 1301, "WFS_CMD_CIM_CASH_IN_START"},
      {55, 1390, "WFS_CMD_CIM_CASH_IN_START_PRE"},
      {55, 1401, "WFS_CMD_CRD_DISPENSE_CARD"},
      {55, 1501, "WFS_CMD_BCR_READ"},
      {55, 1619, "WFS_CMD_IPM_SET_MODE"},
  };
  // -1003 and -1007 share one name, so a name may stand for more than one value.
  for (auto& c : cases) EXPECT_EQ(c.name, b.Name(c.table, c.value)) << c.table << "/" << c.value;
  // Gaps of the ranges stay unnamed.
  for (auto [table, value] : {std::pair{0, -309}, {0, -405}, {0, -900}, {53, 312}, {54, 305}, {55, 306}, {55, 440}})
    EXPECT_EQ("", b.Name(table, value)) << table << "/" << value;
}

// Whitespace and line ends around a name are stripped. A second insert under the same key leaves
// the first name in place.
TEST(NameTables, NamesAreTrimmedAndTheFirstOneStays) {
  NAME_TABLES tables;
  NAME_MAP results;
  InsertTableName(&tables, 7, " \tFIRST\r\n", 1);
  InsertTableName(&tables, 7, "SECOND", 1);
  InsertName(&results, "\nWFS_X ", -1);
  InsertName(&results, "WFS_Y", -1);
  EXPECT_EQ("FIRST", tables[7][1]);
  EXPECT_EQ("WFS_X", results[-1]);
}

// The lookups' forms, on a service object's own tables.
TEST(NameTables, LookupForms) {
  // Each lookup gives NAME(value) when the value is named, and the bare number for an unknown
  // value or an absent table.
  IDC idc(0);
  const struct {
    stringx got;
    const char* want;
  } cases[] = {
      {idc.GetResultName(-48), "WFS_ERR_TIMEOUT(-48)"},
      {idc.GetResultName(0), "WFS_SUCCESS(0)"},
      {idc.GetResultName(-1007), "WFS_ERR_CAM_CHARSETNOTSUPP(-1007)"},
      {idc.GetResultName(-900), "-900"},
      {idc.GetValueName(52, 7), "WFS_STAT_DEVFRAUDATTEMPT(7)"},
      {idc.GetValueName(55, 296), "WFS_CMD_IDC_CLEAR_CARDREAD(296)"},
      {idc.GetValueName(55, 220), "220"},
      {idc.GetValueName(54, 202), "WFS_INF_IDC_CAPABILITIES(202)"},
      {idc.GetValueName(201, 9), "9"},
      {idc.GetValueName(60, 3), "3"},
      {idc.GetValueName(216, 49), "WFS_IDC_SEC_READLEVEL1(49)"},
      {idc.GetFlagsName(206, 7), "{7}WFS_IDC_TRACK1(1)|WFS_IDC_TRACK2(2)|WFS_IDC_TRACK3(4)"},
      {idc.GetFlagsName(206, 0), "{0}WFS_IDC_NOTSUPP(0)"},
      {idc.GetFlagsName(206, 64), "{64}"},
      {idc.GetFlagsName(208, 32769), "{32769}WFS_IDC_CHIPT0(1)|WFS_IDC_CHIPT15(32768)"},
      {idc.GetFlagsName(51, 15), "{15}SERVICE_EVENTS(1)|USER_EVENTS(2)|SYSTEM_EVENTS(4)|EXECUTE_EVENTS(8)"},
      {idc.GetFlagsName(300, 3), "3"},
      {idc.GetFlagsNameList(206, 32769), "{0x8001}\r\n\t\tWFS_IDC_TRACK1(0x1)|\r\n\t\tWFS_IDC_TRACK_WM(0x8000)"},
      {idc.GetFlagsNameList(206, 0), "{0x0}\r\n\t\tWFS_IDC_NOTSUPP(0x0)"},
      {idc.GetFlagsNameList(300, 255), "0xff"},
  };
  for (auto& c : cases) EXPECT_EQ(c.want, c.got);
}

}  // namespace
