// The EMV contactless commands of IIDC::ExecuteCMD end to end over the
// stand-in XFS manager and the simulated contactless field, and the
// contactless conversions on their own.
#include <gtest/gtest.h>

#include <windows.h>
#include <xfs/idc.h>
#include <xfs/provider.h>
#include <xfs/sim_services.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "IDC.h"
#include "IDCInfo.h"
#include "IIDC.h"
#include "sim/contactless.h"
#include "test_support.h"
#include "trace_text.h"

namespace {

using sim::Bytes;

// Records the full byte count in ulLength and copies at most N bytes into the fixed area, so a
// test can hand a conversion a block whose length claims more than the area holds.
template <int N>
void SetHex(_idc_hex_block<N>& block, const Bytes& bytes) {
  block.ulLength = static_cast<uint32_t>(bytes.size());
  std::memcpy(block.abData, bytes.data(), bytes.size() < N ? bytes.size() : N);
}

// Reads back exactly ulLength bytes from the block.
template <int N>
Bytes HexBytes(const _idc_hex_block<N>& block) {
  return Bytes(block.abData, block.abData + block.ulLength);
}

const Bytes kVisa = {0xA0, 0x00, 0x00, 0x00, 0x03, 0x10, 0x10};
const Bytes kMaster = {0xA0, 0x00, 0x00, 0x00, 0x04, 0x10, 0x10};
// PAN 4761739001010010 as the kernel reads it (tag 5A).
const Bytes kPanTlv = {0x5A, 0x08, 0x47, 0x61, 0x73, 0x90, 0x01, 0x01, 0x00, 0x10};

// Builds a configuration with two applications and one CA key. The second application has partial
// selection set, and the key's modulus and checksum are filled with constant bytes.
std::unique_ptr<_idc_emvcless_config> TwoAppsOneKey() {
  auto cfg = std::make_unique<_idc_emvcless_config>();
  SetHex(cfg->TerminalData, {0x9F, 0x1A, 0x02, 0x08, 0x40});
  cfg->ulAIDCount = 2;
  SetHex(cfg->aAID[0].AID, kVisa);
  SetHex(cfg->aAID[0].KernelIdentifier, {0x03});
  SetHex(cfg->aAID[1].AID, kMaster);
  SetHex(cfg->aAID[1].KernelIdentifier, {0x02});
  cfg->aAID[1].bPartialSelection = 1;
  cfg->ulKeyCount = 1;
  SetHex(cfg->aKey[0].RID, {0xA0, 0x00, 0x00, 0x00, 0x03});
  cfg->aKey[0].wCAPublicKeyIndex = 0x92;
  SetHex(cfg->aKey[0].CAPublicKeyExponent, {0x03});
  SetHex(cfg->aKey[0].CAPublicKeyModulus, Bytes(176, 0xAB));
  SetHex(cfg->aKey[0].CAPublicKeyCheckSum, Bytes(20, 0xCD));
  return cfg;
}

// A card that asks to go online, then accepts the issuer's answer.
sim::ClessCard OnlineCard() {
  sim::ClessCard card;
  sim::ClessAnswer online;
  online.txOutcome = WFS_IDC_CLESS_ONLINEREQUEST;
  online.cvm = WFS_IDC_CLESS_ONLINEPIN;
  online.dataRead = kPanTlv;
  online.uiOutcome.status = WFS_IDC_CLESS_CARDREADOK;
  online.uiOutcome.value = "12.34";
  online.uiOutcome.currencyCode = "0840";
  online.discretionary = {0xDF, 0x81, 0x29, 0x01, 0x00};
  sim::ClessAnswer bare;  // a second output without an outcome
  bare.dataSource = WFS_IDC_TRACK2;
  bare.hasOutcome = false;
  card.transactions = {{online, bare}};
  sim::ClessAnswer approved;
  approved.txOutcome = WFS_IDC_CLESS_APPROVE;
  card.issuerUpdates = {approved};
  return card;
}

// Holds what Proc receives. The mutex guards it because asynchronous completions arrive on another
// thread while the test polls.
struct ClSeen {
  std::mutex m;
  std::vector<int> codes;
  std::vector<int> lengths;
  _idc_emvcless_tx_output tx{};
};
// Proc is a plain function pointer with no context argument, so it reaches the fixture's recorder
// through this global. SetUp sets it before SetProcFun and TearDown clears it.
ClSeen* g_clSeen = nullptr;

// Logs every callback's code and length. Only a completion with code 222 and a non-null data
// pointer is copied into tx.
void Proc(int code, uintptr_t data, int length) {
  std::lock_guard<std::mutex> lock(g_clSeen->m);
  g_clSeen->codes.push_back(code);
  g_clSeen->lengths.push_back(length);
  if (code == 222 && data != 0) std::memcpy(&g_clSeen->tx, reinterpret_cast<const void*>(data), sizeof(g_clSeen->tx));
}

// Polls every 5 ms for at most ms/5 rounds (3000 ms gives 600), then asks ready once more, so a
// condition met during the last sleep still counts.
bool WaitFor(const std::function<bool()>& ready, int ms = 3000) {
  for (int i = 0; i < ms / 5 && !ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return ready();
}

class ContactlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = atm_test::MakeScratchDir("cless");
    field_.Reset();
    xfs::InstallSimulatedContactlessReader("CLIDC30", field_);
    g_clSeen = &seen_;
    idc_.SetLogInfo("IDC", 1, 0, 1, nullptr);
    // The trace folder is given with a trailing slash; Trace later reads the IDC_*.log written
    // there.
    idc_.ExecuteCMD(2, const_cast<char*>((dir_ + "/").c_str()), 0, nullptr, nullptr, 1);
    ASSERT_EQ(0, idc_.InitXFS(0, nullptr, 1, 0));
    ASSERT_EQ(0, idc_.OpenDevice(ret_, const_cast<char*>("CLIDC30"), 30000, 0, 1, nullptr));
    idc_.SetProcFun(&Proc);
  }
  void TearDown() override {
    idc_.CloseDevice(nullptr, 30000, 0);
    idc_.UninitXFS(30000);
    xfs::UnregisterService("CLIDC30");
    g_clSeen = nullptr;
  }

  // Zeroes the result array before each call, so a record left by an earlier command cannot
  // satisfy a later check.
  int Execute(unsigned long code, void* in, void* out, int async = 0, unsigned long timeout = 5000) {
    std::memset(ret_, 0, sizeof(ret_));
    return idc_.ExecuteCMD(code, in, timeout, out, reinterpret_cast<void**>(ret_), async);
  }

  std::string Trace() { return kib_idc_test::ReadTraceText(dir_); }

  std::string dir_;
  sim::ContactlessField field_;
  ClSeen seen_;
  IIDC idc_;
  tDevReturn ret_[DEV_RETURN_COUNT] = {};
};

TEST_F(ContactlessTest, ConfiguresQueriesTransactsAndUpdatesSynchronously) {
  auto apps = std::make_unique<_idc_emvcless_app_list>();
  _idc_emvcless_data data{};
  data.ulLength = 9;
  std::memcpy(data.abData, "\x9F\x02\x06\x00\x00\x00\x00\x12\x34", 9);
  auto tx = std::make_unique<_idc_emvcless_tx_output>();

  // Before the configuration the reader refuses, and the result array says so.
  EXPECT_EQ(WFS_ERR_IDC_READERNOTCONFIGURED, Execute(220, nullptr, apps.get()));
  EXPECT_EQ(WFS_ERR_IDC_READERNOTCONFIGURED, Execute(222, &data, tx.get()));
  // ret_ holds the record of the last call only, the refused transaction. The unary + passes a
  // copy of the field's value rather than a reference to it.
  EXPECT_EQ(WFS_ERR_IDC_READERNOTCONFIGURED, +ret_[0].iLogicCode);

  auto cfg = TwoAppsOneKey();
  // Loading the configuration reaches the simulated field, which now holds both applications and
  // the key.
  ASSERT_EQ(0, Execute(221, cfg.get(), nullptr));
  EXPECT_EQ(0, +ret_[0].iLogicCode);
  EXPECT_NE(nullptr, std::strstr(ret_[0].acDesc, "WFS_SUCCESS"));
  ASSERT_EQ(2u, field_.Applications().size());
  EXPECT_EQ(kMaster, field_.Applications()[1].aid);
  EXPECT_EQ(1, field_.KeyCount());

  ASSERT_EQ(0, Execute(220, nullptr, apps.get()));
  EXPECT_EQ(kVisa, HexBytes(apps->aApp[0].AID));
  EXPECT_EQ(Bytes{0x02}, HexBytes(apps->aApp[1].KernelIdentifier));
  // Only two applications were configured, so the third entry stays empty.
  EXPECT_EQ(0u, +apps->aApp[2].AID.ulLength);

  ASSERT_TRUE(field_.Tap(OnlineCard()));
  ASSERT_EQ(0, Execute(222, &data, tx.get()));
  // The field received exactly the nine bytes of transaction data passed in.
  EXPECT_EQ(Bytes(data.abData, data.abData + 9), field_.LastTransactionData());
  ASSERT_EQ(2u, +tx->ulCount);
  const _idc_emvcless_issuer_output& first = tx->aOutput[0];
  EXPECT_EQ(WFS_IDC_CHIP, +first.wDataSource);
  EXPECT_EQ(WFS_IDC_CLESS_ONLINEREQUEST, +first.wTxOutcome);
  EXPECT_EQ(kPanTlv, HexBytes(first.DataRead));
  EXPECT_EQ(WFS_IDC_CLESS_ONLINEPIN, +first.wCVM);
  EXPECT_STREQ("12.34", first.UIOutcome.szValue);
  EXPECT_STREQ("0840", first.UIOutcome.szCurrencyCode);
  EXPECT_EQ(5u, +first.DiscretionaryData.ulLength);
  const _idc_emvcless_issuer_output& second = tx->aOutput[1];
  EXPECT_EQ(WFS_IDC_TRACK2, +second.wDataSource);
  // The bare answer has no outcome, so its CVM and receipt words stay zero.
  EXPECT_EQ(0, +second.wCVM);
  EXPECT_EQ(0, +second.bReceipt);

  auto issuer = std::make_unique<_idc_emvcless_issuer_output>();
  ASSERT_EQ(0, Execute(223, &data, issuer.get()));
  // The issuer command takes the card's first issuer update, which approves.
  EXPECT_EQ(WFS_IDC_CLESS_APPROVE, +issuer->wTxOutcome);
  // No transaction waits for the issuer any more.
  EXPECT_EQ(WFS_ERR_IDC_TRANSACTIONNOTINITIATED, Execute(223, &data, issuer.get()));

  std::string trace = Trace();
  EXPECT_NE(std::string::npos, trace.find("WFS_CMD_IDC_EMVCLESS_PERFORM_TRANSACTION(217)"));
  EXPECT_NE(std::string::npos, trace.find("WFS_IDC_CLESS_ONLINEREQUEST(3)"));
  // -226 comes from the two commands refused before configuration.
  EXPECT_NE(std::string::npos, trace.find("WFS_ERR_IDC_READERNOTCONFIGURED(-226)"));
  // The card's data is masked; public key data is shown.
  EXPECT_NE(std::string::npos, trace.find("lpDataRead=[Len=10]HEX=** ** "));
  // These are bytes 2 to 5 of kPanTlv; they must not appear unmasked anywhere in the trace.
  EXPECT_EQ(std::string::npos, trace.find("47 61 73 90"));
  // 146 is the key index 0x92 set in TwoAppsOneKey, printed in decimal.
  EXPECT_NE(std::string::npos, trace.find("wCAPublicKeyIndex=146"));
}

TEST_F(ContactlessTest, AsynchronousTransactionCompletesThroughTheCallback) {
  auto cfg = TwoAppsOneKey();
  ASSERT_EQ(0, Execute(221, cfg.get(), nullptr));
  _idc_emvcless_data data{};
  data.ulLength = 2;
  auto tx = std::make_unique<_idc_emvcless_tx_output>();
  std::memset(tx.get(), 0x5A, sizeof(*tx));
  // No card yet: the command starts and returns at once, the output stays as it was.
  ASSERT_EQ(0, Execute(222, &data, tx.get(), 1, 10000));
  EXPECT_EQ(0x5A, reinterpret_cast<unsigned char*>(tx.get())[0]);
  ASSERT_TRUE(field_.Tap(OnlineCard()));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(seen_.m);
    return !seen_.codes.empty();
  }));
  // The lock stays held for the rest of the test, so the callback thread cannot change seen_ while
  // it is read.
  std::lock_guard<std::mutex> lock(seen_.m);
  ASSERT_EQ(222, seen_.codes[0]);
  EXPECT_EQ(52616, seen_.lengths[0]);
  // The completion's copy carries the same two outputs the synchronous path returns.
  EXPECT_EQ(0, +seen_.tx.hResult);
  EXPECT_EQ(2u, +seen_.tx.ulCount);
  EXPECT_EQ(kPanTlv, HexBytes(seen_.tx.aOutput[0].DataRead));
}

TEST_F(ContactlessTest, CancelledTransactionCompletesAsCancelled) {
  auto cfg = TwoAppsOneKey();
  ASSERT_EQ(0, Execute(221, cfg.get(), nullptr));
  _idc_emvcless_data data{};
  // No card is tapped and no output buffer is given, so the transaction stays pending until
  // cancelled.
  ASSERT_EQ(0, Execute(222, &data, nullptr, 1, 10000));
  EXPECT_EQ(0, idc_.CancleRequest(nullptr, 30000));
  ASSERT_TRUE(WaitFor([&] {
    std::lock_guard<std::mutex> lock(seen_.m);
    return !seen_.codes.empty();
  }));
  std::lock_guard<std::mutex> lock(seen_.m);
  EXPECT_EQ(222, seen_.codes[0]);
  EXPECT_EQ(WFS_ERR_CANCELED, +seen_.tx.hResult);
  // The cancelled completion carries no outputs, and the field counted no transaction.
  EXPECT_EQ(0u, +seen_.tx.ulCount);
  EXPECT_EQ(0, field_.Status().transactions);
}

// The conversions on their own: limits of the records and the XFS memory.
TEST(ContactlessConversion, InputsAreChainedToOneHeadAndBounded) {
  size_t before = xfs::LiveBufferCount();
  IDCInfo info(nullptr);
  auto cfg = std::make_unique<_idc_emvcless_config>();
  SetHex(cfg->TerminalData, {0x01});
  cfg->ulAIDCount = 2;
  SetHex(cfg->aAID[0].AID, Bytes(500, 0x11));  // longer than its area
  void* head = nullptr;
  ASSERT_EQ(0, info.BuildEmvClessConfig(&head, cfg.get(), 0));
  auto* built = static_cast<LPWFSIDCEMVCLESSCONFIGDATA>(head);
  // The AID list is null-ended: entries 0 and 1, then a null at index 2.
  ASSERT_NE(nullptr, built->lppAIDData);
  EXPECT_NE(nullptr, built->lppAIDData[1]);
  EXPECT_EQ(nullptr, built->lppAIDData[2]);
  EXPECT_EQ(128u, +built->lppAIDData[0]->lpAID->ulLength);
  EXPECT_EQ(nullptr, built->lppKeyData);  // no keys, no key list
  EXPECT_NE(std::string::npos, info.Desc().find("lppAIDData Count=2"));

  // With 300 claimed entries, the list stops after index 127 and index 128 holds the terminating
  // null.
  cfg->ulAIDCount = 300;  // more entries than the record holds
  void* many = nullptr;
  ASSERT_EQ(0, info.BuildEmvClessConfig(&many, cfg.get(), 0));
  EXPECT_NE(nullptr, static_cast<LPWFSIDCEMVCLESSCONFIGDATA>(many)->lppAIDData[127]);
  EXPECT_EQ(nullptr, static_cast<LPWFSIDCEMVCLESSCONFIGDATA>(many)->lppAIDData[128]);

  auto data = std::make_unique<_idc_emvcless_data>();
  // A claimed length of 5000 is clipped to 4248 in the built transaction data.
  data->ulLength = 5000;
  void* tx = nullptr;
  ASSERT_EQ(0, info.BuildEmvClessTxData(&tx, data.get()));
  EXPECT_EQ(4248u, +static_cast<LPWFSIDCTRANSACTIONDATA>(tx)->lpData->ulLength);

  // One free of each head releases every part chained to it.
  for (void* p : {head, many, tx}) EXPECT_EQ(0, WFMFreeBuffer(p));
  EXPECT_EQ(before, xfs::LiveBufferCount());
}

TEST(ContactlessConversion, OutputsAreBoundedByTheirRecords) {
  IDCInfo info(nullptr);
  info.SetMaskInfo(0, 6, 4);
  // 3000 bytes of read data are copied only up to 2050 per output record.
  Bytes big(3000, 0x42);
  WFSIDCHEXDATA read{static_cast<ULONG>(big.size()), big.data()};
  std::string longText(2000, 'V');
  WFSIDCEMVCLESSUI ui{1, 4, 0, 0, longText.data(), nullptr, nullptr};
  WFSIDCEMVCLESSOUTCOME outcome{};
  outcome.wCVM = WFS_IDC_CLESS_SIGN;
  outcome.lpUIOutcome = &ui;
  WFSIDCEMVCLESSTXOUTPUT full{WFS_IDC_CHIP, WFS_IDC_CLESS_APPROVE, 0, &read, &outcome};
  // This output has no outcome pointer; its words and data are still copied.
  WFSIDCEMVCLESSTXOUTPUT bare{WFS_IDC_TRACK2, WFS_IDC_CLESS_DECLINE, 1, &read, nullptr};

  // Eight outputs: six are kept.
  std::vector<LPWFSIDCEMVCLESSTXOUTPUT> list(8, &full);
  list[1] = &bare;
  // The null entry ends the list the conversion walks.
  list.push_back(nullptr);
  auto tx = std::make_unique<_idc_emvcless_tx_output>();
  // The result passed in, -14, is stored unchanged in hResult.
  info.CopyEmvClessTxOutputs(list.data(), tx.get(), -14, 0);
  EXPECT_EQ(6u, +tx->ulCount);
  EXPECT_EQ(-14, +tx->hResult);
  EXPECT_EQ(2050u, +tx->aOutput[0].DataRead.ulLength);
  EXPECT_EQ(WFS_IDC_CLESS_SIGN, +tx->aOutput[0].wCVM);
  EXPECT_EQ(0, std::memcmp(tx->aOutput[0].UIOutcome.szValue, longText.data(), 1024));  // full, no terminator
  // The UI record's currency pointer is null, so the copied currency string stays empty.
  EXPECT_EQ(0, tx->aOutput[0].UIOutcome.szCurrencyCode[0]);
  // An output without an outcome keeps its words and data, the outcome stays zero.
  EXPECT_EQ(WFS_IDC_CLESS_DECLINE, +tx->aOutput[1].wTxOutcome);
  EXPECT_EQ(2050u, +tx->aOutput[1].DataRead.ulLength);
  EXPECT_EQ(0, +tx->aOutput[1].wCVM);
  // Only the six kept outputs are described, the last as Number=5.
  EXPECT_NE(std::string::npos, info.Desc().find("Number=5"));
  EXPECT_EQ(std::string::npos, info.Desc().find("Number=6"));

  auto none = std::make_unique<_idc_emvcless_tx_output>();
  // A null list gives a count of zero and a description of that single line.
  info.CopyEmvClessTxOutputs(nullptr, none.get(), 0, 0);
  EXPECT_EQ(0u, +none->ulCount);
  EXPECT_EQ("  lppClessTxDataOutput=NULL\r\n", info.Desc());

  // The 300-byte AID is clipped to 128. The null kernel identifier gives length 0, and the null
  // after the first application leaves the second entry empty.
  Bytes longAid(300, 0xA0);
  WFSIDCHEXDATA aid{static_cast<ULONG>(longAid.size()), longAid.data()};
  WFSIDCAPPDATA app{&aid, nullptr};
  LPWFSIDCAPPDATA apps[] = {&app, nullptr};
  auto out = std::make_unique<_idc_emvcless_app_list>();
  info.CopyEmvClessAppList(apps, out.get(), 0);
  EXPECT_EQ(128u, +out->aApp[0].AID.ulLength);
  EXPECT_EQ(0u, +out->aApp[0].KernelIdentifier.ulLength);
  EXPECT_EQ(0u, +out->aApp[1].AID.ulLength);
}

}  // namespace
