/*
 * Fills the card reader's name tables 201 to 222 through AddName, pairing each table number with
 * the numeric value and name of a card reader constant. IDCInfo passes these same numbers to
 * GetValueName, GetFlagsName and GetFlagsNameList when it turns record fields into trace text, so
 * changing a table number or value here changes that text. Tables 206, 207, 208, 211 and 212 hold
 * bit flags with 0 as the not-supported name; the others hold plain values.
 */
#include "IDCConf.h"

#include <initializer_list>
#include <utility>

namespace {

using List = std::initializer_list<std::pair<int, const char*>>;

// Shared by tables 206 (read and write tracks) and 207 (data source), so one list keeps both
// tables identical.
const List kTrackBits = {{0, "WFS_IDC_NOTSUPP"},     {1, "WFS_IDC_TRACK1"},         {2, "WFS_IDC_TRACK2"},
                         {4, "WFS_IDC_TRACK3"},      {8, "WFS_IDC_CHIP"},           {16, "WFS_IDC_SECURITY"},
                         {32, "WFS_IDC_FLUXINACTIVE"}, {32768, "WFS_IDC_TRACK_WM"}};

}  // namespace

int IDCConf::InitDeviceTables() {
  // Registers each (value, name) pair of a list under one table, in list order.
  auto add = [this](int table, const List& entries) {
    for (auto& [value, name] : entries) AddName(table, name, value);
  };
  add(201, {{1, "WFS_IDC_MEDIAPRESENT"}, {2, "WFS_IDC_MEDIANOTPRESENT"}, {3, "WFS_IDC_MEDIAJAMMED"},
            {4, "WFS_IDC_MEDIANOTSUPP"}, {5, "WFS_IDC_MEDIAUNKNOWN"}, {6, "WFS_IDC_MEDIAENTERING"},
            {7, "WFS_IDC_MEDIALATCHED"}});
  add(202, {{1, "WFS_IDC_RETAINBINOK"}, {2, "WFS_IDC_RETAINNOTSUPP"}, {3, "WFS_IDC_RETAINBINFULL"},
            {4, "WFS_IDC_RETAINBINHIGH"}});
  add(203, {{1, "WFS_IDC_SECNOTSUPP"}, {2, "WFS_IDC_SECNOTREADY"}, {3, "WFS_IDC_SECOPEN"}});
  add(204, {{0, "WFS_IDC_CHIPONLINE"}, {1, "WFS_IDC_CHIPPOWEREDOFF"}, {2, "WFS_IDC_CHIPBUSY"},
            {3, "WFS_IDC_CHIPNODEVICE"}, {4, "WFS_IDC_CHIPHWERROR"}, {5, "WFS_IDC_CHIPNOCARD"},
            {6, "WFS_IDC_CHIPNOTSUPP"}, {7, "WFS_IDC_CHIPUNKNOWN"}});
  add(205, {{1, "WFS_IDC_TYPEMOTOR"}, {2, "WFS_IDC_TYPESWIPE"}, {3, "WFS_IDC_TYPEDIP"},
            {4, "WFS_IDC_TYPECONTACTLESS"}, {5, "WFS_IDC_TYPELATCHEDDIP"}, {6, "WFS_IDC_TYPEPERMANENT"}});
  add(206, kTrackBits);
  add(207, kTrackBits);
  AddName(208, "WFS_IDC_NOTSUPP", 0);
  // Table 208 gets bit n for the name ending in n: n = 0 gives 1 and n = 15 gives 32768. The 0
  // entry above stands for not supported.
  for (int n = 0; n < 16; ++n) {
    stringx name;
    name.Format("WFS_IDC_CHIPT%d", n);
    AddName(208, name, 1 << n);
  }
  add(209, {{1, "WFS_IDC_SECNOTSUPP"}, {2, "WFS_IDC_SECMMBOX"}, {3, "WFS_IDC_SECCIM86"}});
  add(210, {{1, "WFS_IDC_NOACTION"}, {2, "WFS_IDC_EJECT"}, {3, "WFS_IDC_RETAIN"}, {4, "WFS_IDC_EJECTTHENRETAIN"},
            {5, "WFS_IDC_READPOSITION"}});
  add(211, {{0, "WFS_IDC_NOTSUPP"}, {1, "WFS_IDC_UNKNOWN"}, {2, "WFS_IDC_LOCO"}, {4, "WFS_IDC_HICO"},
            {8, "WFS_IDC_AUTO"}});
  add(212, {{0, "WFS_IDC_NOTSUPP"}, {2, "WFS_IDC_CHIPPOWERCOLD"}, {4, "WFS_IDC_CHIPPOWERWARM"},
            {8, "WFS_IDC_CHIPPOWEROFF"}});
  add(213, {{1, "WFS_IDC_ACTIONREAD"}, {2, "WFS_IDC_ACTIONWRITE"}});
  add(214, {{0, "WFS_IDC_DATAOK"}, {1, "WFS_IDC_DATAMISSING"}, {2, "WFS_IDC_DATAINVALID"},
            {3, "WFS_IDC_DATATOOLONG"}, {4, "WFS_IDC_DATATOOSHORT"}, {5, "WFS_IDC_DATASRCNOTSUPP"},
            {6, "WFS_IDC_DATASRCMISSING"}});
  add(215, {{1, "WFS_IDC_CARDRETAINED"}, {2, "WFS_IDC_CARDEJECTED"}, {3, "WFS_IDC_CARDREADPOSITION"},
            {4, "WFS_IDC_CARDJAMMED"}});
  add(216, {{49, "WFS_IDC_SEC_READLEVEL1"}, {50, "WFS_IDC_SEC_READLEVEL2"}, {51, "WFS_IDC_SEC_READLEVEL3"},
            {52, "WFS_IDC_SEC_READLEVEL4"}, {53, "WFS_IDC_SEC_READLEVEL5"}, {54, "WFS_IDC_SEC_BADREADLEVEL"},
            {55, "WFS_IDC_SEC_NODATA"}, {56, "WFS_IDC_SEC_DATAINVAL"}, {57, "WFS_IDC_SEC_HWERROR"},
            {65, "WFS_IDC_SEC_NOINIT"}});
  add(217, {{0, "WFS_IDC_CLESS_MULTIPLECARDS"}, {1, "WFS_IDC_CLESS_APPROVE"}, {2, "WFS_IDC_CLESS_DECLINE"},
            {3, "WFS_IDC_CLESS_ONLINEREQUEST"}, {4, "WFS_IDC_CLESS_ONLINEREQUESTCOMPLETIONREQUIRED"},
            {5, "WFS_IDC_CLESS_TRYAGAIN"}, {6, "WFS_IDC_CLESS_TRYANOTHERINTERFACE"},
            {7, "WFS_IDC_CLESS_ENDAPPLICATION"}, {8, "WFS_IDC_CLESS_CONFIRMATIONREQUIRED"}});
  add(218, {{0, "WFS_IDC_CLESS_NOACTION"}, {1, "WFS_IDC_CLESS_RETAP"}, {2, "WFS_IDC_CLESS_HOLDCARD"}});
  add(219, {{0, "WFS_IDC_CLESS_ONLINEPIN"}, {1, "WFS_IDC_CLESS_CONFIRMATIONCODEVERIFIED"},
            {2, "WFS_IDC_CLESS_SIGN"}, {3, "WFS_IDC_CLESS_NOCVM"}, {4, "WFS_IDC_CLESS_NOCVMPREFERENCE"}});
  add(220, {{0, "WFS_IDC_CLESS_CONTACT"}, {1, "WFS_IDC_CLESS_MAGNETICSTRIPE"}});
  add(221, {{0, "WFS_IDC_CLESS_NOT_READY"}, {1, "WFS_IDC_CLESS_IDLE"}, {2, "WFS_IDC_CLESS_READYTOREAD"},
            {3, "WFS_IDC_CLESS_PROCESSING"}, {4, "WFS_IDC_CLESS_CARDREADOK"}, {5, "WFS_IDC_CLESS_PROCESSINGERROR"}});
  add(222, {{0, "WFS_IDC_CLESS_AMOUNT"}, {1, "WFS_IDC_CLESS_BALANCE"}});
  // Always returns 0.
  return 0;
}
