// A cardholder's withdrawal on a DDC terminal: the DDC test host behind the
// DDC host link stand-in puts Varnel in service; the sample DDC state table
// reads the test card, takes its PIN and an FDK and sends the request record;
// the host checks the PIN block and answers with a transaction reply that pays
// notes and prints the receipt; notes and card come out and are taken. The
// display program on the browser engine plays the sample DDC screens, each
// pictured into the build tree's artefacts (artefacts/ddc-withdrawal/).
#include "host_script.h"
#include "terminal.h"

namespace {

namespace fs = std::filesystem;

// The DDC terminal: layout with the DDC overlay, ddchost, DDCLink, Varnel and,
// when asked, the display program on the browser engine.
class DdcTerminalRun {
 public:
  explicit DdcTerminalRun(terminal::DisplayProgram display = terminal::DisplayProgram::kStandIn) {
    root_ = fs::path(atm_test::MakeScratchDir("ddcterminal"));
    host_ = terminal::Terminal::BankSide() / "ddc";
    fs::remove_all(host_);
    fs::create_directories(host_);
    const std::string bin = fs::path(atm_test::BinPath("Varnel")).parent_path().string();
    const std::string layout = "bash '" + (install_tree::SourceRoot() / "scripts" / "layout").string() + "' '" +
                               root_.string() + "' '" + bin + "' DDC >/dev/null";
    EXPECT_EQ(std::system(layout.c_str()), 0) << layout;
    fs::create_directories(root_ / "VARNEL" / "Log");
    // The sample bank's cassettes and the money boxes of their note types.
    const fs::path sim = fs::path(atm_test::RuntimeDir()) / "sim";
    fs::create_directories(sim);
    fs::copy_file(terminal::Bank() / "cassettes.ini", sim / "cassettes.ini", fs::copy_options::overwrite_existing);
    fs::copy_file(terminal::Bank() / "userdata.xml", root_ / "VARNEL" / "data" / "userdata.xml",
                  fs::copy_options::overwrite_existing);
    // A one-second close state delay (timer 02), short waits for the host
    // (03) and for the customer's takes of notes (05) and card (09).
    for (const char* timer : {"t02=1", "t03=10", "t05=6", "t09=6"})
      terminal::Terminal::AddKey(root_ / "VARNEL" / "DDCConfig" / "ZEPConfig.ini", "HLXENPARAM", timer);
    if (display == terminal::DisplayProgram::kVistel) engine_ = std::make_unique<terminal::EngineDisplay>(root_ / "Vistel");
  }
  ~DdcTerminalRun() { Stop(); }

  void Start() {
    const fs::path port = host_ / "host.port";
    hostPid_ = atm_test::Spawn({atm_test::BinPath("ddchost"), "--port-file", port.string(), "--decoded",
                                Decoded().string(), "--bank", (terminal::Bank() / "host.script").string(), "--reply",
                                reply_.string()},
                               "", &hostIn_);
    ASSERT_TRUE(atm_test::WaitUntil([&] { return fs::exists(port); }, 10000));
    std::string number = atm_test::ReadWhole(port.string());
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    linkPid_ = atm_test::Spawn({(root_ / "outside" / "DDCLink").string(), "--port", number, "--end-with-parent"}, "");
    ASSERT_NE(install_tree::WaitWindow("Protocol Window", 20000), nullptr);
    if (engine_) {
      ASSERT_NO_FATAL_FAILURE(engine_->Start());
    }
    varnel_ = install_tree::Start(root_);
    main_ = install_tree::WaitWindow("ovarnel", 20000);
    ASSERT_NE(main_, nullptr);
  }
  // The host's answer to every request (the sample bank's unless set before Start).
  void Reply(const fs::path& file) { reply_ = file; }
  // Status texts with their MDS part, and a request state that waits 10 s
  // for the host's next message after a reply ended with a fault.
  void MdsAndShortRequestWait() {
    terminal::Terminal::AddKey(root_ / "VARNEL" / "DDCConfig" / "ZEPConfig.ini", "HLXENPARAM", "misc15=1");
    const fs::path request = root_ / "VARNEL" / "DDCConfig" / "Localstate" / "006.txt";
    std::string state = install_tree::ReadAll(request);
    ASSERT_EQ(state.compare(0, 12, "@I 040030009"), 0) << state;
    state.replace(6, 3, "010");
    std::ofstream(request, std::ios::binary) << state;
  }
  // Started and put in service; the test card (the magnetic one unless
  // named), its PIN and FDK A make the request. *at: past the trace lines of
  // the road. A control line given is sent to the simulated terminal once in service.
  void StartAndRequest(size_t* at, const char* cardName = "magnetic", const char* inService = nullptr) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NE(*at = WaitTrace("ENTER OFFLINE MODE", 0), std::string::npos) << Trace();
    Host("send 1");
    ASSERT_NE(*at = WaitTrace("INSERVICE: ZERO STATE 000.", *at), std::string::npos) << Trace();
    if (inService) {
      ASSERT_EQ(terminal::Terminal::Sim(inService), "OK") << inService;
    }
    ASSERT_EQ(terminal::Terminal::Sim("pinkey W01 " + terminal::TestKey("W01")), "OK");
    const terminal::Card card = terminal::TestCard(cardName);
    ASSERT_EQ(terminal::Terminal::Sim(card.InsertLine()), "OK");
    ASSERT_NE(*at = WaitTrace("STATE 003 TYPE @D", *at), std::string::npos) << Trace();
    ASSERT_EQ(terminal::Terminal::Sim("keys " + card.pin + "!"), "OK");
    ASSERT_NE(*at = WaitTrace("@D. WAIT FOR KEY ENTERED BY CUSTOMER.", *at), std::string::npos) << Trace();
    ASSERT_EQ(terminal::Terminal::Sim("keys A"), "OK");
  }
  int StopVarnel() {
    if (varnel_ <= 0) return 0;
    RecordingWindow monitor("Monitor Stand-in");
    monitor.Send(main_, 999, nullptr, 0);
    const int code = install_tree::WaitExit(varnel_, 30000);
    if (code == -1000) {
      kill(varnel_, SIGKILL);
      install_tree::WaitExit(varnel_, 5000);
    }
    varnel_ = -1;
    return code;
  }
  void Stop() {
    StopVarnel();
    if (engine_) engine_->Stop();
    if (hostIn_ >= 0) {
      Host("quit");
      close(hostIn_);
      hostIn_ = -1;
    }
    for (pid_t* pid : {&hostPid_, &linkPid_}) {
      if (*pid <= 0) continue;
      if (install_tree::WaitExit(*pid, 3000) == -1000) {
        kill(*pid, SIGTERM);
        if (install_tree::WaitExit(*pid, 3000) == -1000) {
          kill(*pid, SIGKILL);
          install_tree::WaitExit(*pid, 3000);
        }
      }
      *pid = -1;
    }
  }
  void Host(const std::string& command) {
    const std::string line = command + "\n";
    ASSERT_EQ(write(hostIn_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  fs::path Decoded() const { return host_ / "decoded.jsonl"; }
  // The host's first decoded frame that matches.
  template <class Match>
  bool WaitFrame(Match match, nlohmann::json* got, int ms = 30000) const {
    return atm_test::WaitUntil(
        [&] {
          std::ifstream in(Decoded());
          std::string line;
          while (std::getline(in, line)) {
            const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
            if (!j.is_discarded() && match(j)) {
              *got = j;
              return true;
            }
          }
          return false;
        },
        ms);
  }
  fs::path Root() const { return root_; }
  fs::path Device() const { return root_ / "VARNEL" / "DDCConfig" / "Device.ini"; }
  std::string DeviceText() const { return install_tree::ReadAll(Device()); }
  std::string Trace() const { return install_tree::ReadLogs(root_ / "VARNEL" / "Log", "TRACE"); }
  std::string Journal() const { return install_tree::ReadLogs(root_ / "VARNEL" / "Log", "EJ"); }
  size_t WaitTrace(const std::string& text, size_t from, int ms = 30000) const {
    size_t at = std::string::npos;
    atm_test::WaitUntil([&] { return (at = Trace().find(text, from)) != std::string::npos; }, ms);
    return at;
  }
  terminal::EngineDisplay* Engine() { return engine_.get(); }

 private:
  fs::path root_, host_;
  fs::path reply_ = terminal::Bank() / "ddc_reply.txt";
  std::unique_ptr<terminal::EngineDisplay> engine_;
  pid_t varnel_ = -1, hostPid_ = -1, linkPid_ = -1;
  int hostIn_ = -1;
  HWND main_ = nullptr;
};

TEST(TerminalDDC, WithdrawalFromCardToIdleThroughTheDDCHost) {
  const fs::path artefacts = fs::path(TERMINAL_ARTEFACTS_DIR) / "ddc-withdrawal";
  fs::remove_all(artefacts);
  DdcTerminalRun t(terminal::DisplayProgram::kVistel);
  size_t at = 0;
  ASSERT_NO_FATAL_FAILURE(t.StartAndRequest(&at));
  const terminal::Card card = terminal::TestCard("magnetic");

  // The request record as the host decoded it.
  nlohmann::json request;
  ASSERT_TRUE(t.WaitFrame([](const nlohmann::json& j) { return j.value("request", "") == "full"; }, &request))
      << atm_test::ReadWhole(t.Decoded().string());
  EXPECT_EQ(request["code"], 23);
  EXPECT_EQ(request["luno"], "001");
  EXPECT_EQ(request["pan"], card.Pan().substr(0, 6) + "******" + card.Pan().substr(12));
  EXPECT_EQ(request["card"], "magnetic");
  EXPECT_EQ(request["pin"], "ok") << "the host deciphers the PIN block to the card's PIN";
  EXPECT_EQ(request["bufferB"], "A") << "the FDK";
  EXPECT_EQ(request["buffers"], nlohmann::json::array({66, 67}));
  nlohmann::json reply;
  EXPECT_TRUE(t.WaitFrame([](const nlohmann::json& j) { return j.value("dir", "") == "out" && j["code"] == 6; }, &reply))
      << "the transaction reply";

  // Notes presented and taken; the card returned at the close state and taken.
  ASSERT_TRUE(terminal::Terminal::SimUntilOk("cash take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("STATE 009 TYPE J", at), std::string::npos) << t.Trace();
  ASSERT_TRUE(terminal::Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
  ASSERT_NE(t.WaitTrace("SHOW SCREEN 010", at), std::string::npos) << "idle again\n" << t.Trace();
  // The idle screen's page is in place before the display program ends.
  const auto idleAgain = [&] {
    const auto s = t.Engine()->ScreensShown();
    return s.size() > 1 && s.back().name == "010" && !s.back().page.empty();
  };
  EXPECT_TRUE(atm_test::WaitUntil(idleAgain, 20000)) << t.Engine()->Log();
  // The simulated dispenser lives in Varnel: its balance before Varnel ends.
  auto cash = terminal::Terminal::CashCount();
  EXPECT_EQ(t.StopVarnel(), 0);
  t.Stop();

  // The sample DDC screens of the road on the display program, one picture a screen.
  const std::vector<screenpics::ShownScreen> screens = t.Engine()->ScreensShown();
  std::vector<size_t> onRoad;
  ASSERT_NO_FATAL_FAILURE(terminal::ExpectScreensOnRoad(screens,
                                                        {{"010", "WELCOME"},
                                                         {"020", "ENTER&nbsp;YOUR&nbsp;PIN"},
                                                         {"030", "WITHDRAWAL"},
                                                         {"040", "WAIT"},
                                                         {"100", "TAKE&nbsp;YOUR&nbsp;CASH"},
                                                         {"080", "TAKE&nbsp;YOUR&nbsp;CARD"},
                                                         {"010", "WELCOME"}},
                                                        t.Engine()->Log(), &onRoad));
  terminal::ExpectPicturesOfRoad(screens, onRoad, t.Engine()->Pictures(screens, artefacts), artefacts);

  const std::string receipt = atm_test::ReadWhole(atm_test::RuntimeDir() + "/printers/receipt.txt");
  EXPECT_NE(receipt.find("WITHDRAWAL IDR 150000"), std::string::npos) << receipt;
  EXPECT_NE(receipt.find("WITHDRAWAL APPROVED - THANK YOU FOR BANKING"), std::string::npos) << receipt;
  const std::string journal = t.Journal();
  size_t line = journal.find("ENTER INSERVICE MODE");
  for (const char* text : {"CARD INSERTED. PAN: 5622********8904", "PIN ENTERED", "TRANSACTION REPLY NEXT 009",
                           "TRANSACTION SERIAL NUMBER:0001", "DISPENSE SUCCESS", "PRESENT SUCCESS.", "MONEY TAKEN",
                           "CARD TAKEN"}) {
    ASSERT_NE(line, std::string::npos) << journal;
    line = journal.find(text, line);
    EXPECT_NE(line, std::string::npos) << text << "\n" << journal;
  }
  EXPECT_EQ(journal.find("CARD CAPTURED"), std::string::npos) << "no card was captured\n" << journal;
  // One note of each denomination paid; every note is somewhere.
  EXPECT_EQ(cash["taken"], 2);
  EXPECT_EQ(cash["loaded"], 2000);
  EXPECT_EQ(cash["cassettes"] + cash["stacker"] + cash["output"] + cash["taken"] + cash["reject"] + cash["retract"],
            cash["loaded"]);
  // The DDC supply counters: five digits for each of the eight logical cassettes (one a denomination here).
  auto counters = terminal::Section(t.Device(), "SupplyCounters");
  const std::string none(30, '0');
  EXPECT_EQ(counters["notesloaded"], "0050000500" + none) << t.DeviceText();
  EXPECT_EQ(counters["notesdispensed"], "0000100001" + none) << t.DeviceText();
  EXPECT_EQ(counters["notesremained"], "0049900499" + none) << t.DeviceText();
  EXPECT_EQ(counters["notesretracted"], "0000000000" + none) << t.DeviceText();
  EXPECT_EQ(counters["cardsretained"], "00000");

  // Nothing the terminal wrote holds the card's number, tracks, PIN or PIN key.
  const std::string key = terminal::TestKey("W01");
  std::vector<unsigned char> keyBytes;
  for (size_t i = 0; i + 1 < key.size(); i += 2)
    keyBytes.push_back(static_cast<unsigned char>(std::stoi(key.substr(i, 2), nullptr, 16)));
  // The block as the record carries it: 'A' to 'F' written ':' to '?'.
  std::string block = hostscript::BlockOfPin(card.pin, keyBytes, card.Pan());
  ASSERT_EQ(block.size(), 16u);
  for (char& c : block)
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 7);
  const std::map<std::string, std::string> secrets = {{"card number", card.Pan()}, {"track 1", card.track1},
                                                      {"track 2", card.track2},    {"PIN block", block},
                                                      {"PIN key", key}};
  const std::vector<std::string> found =
      terminal::FilesHolding({fs::path(atm_test::RuntimeDir())}, terminal::Terminal::BankSide(), secrets);
  std::string list;
  for (const std::string& f : found) list += f + "\n";
  EXPECT_TRUE(found.empty()) << list;
}

}  // namespace

namespace {

// The customer leaves both the notes and the card: the reply only marks the
// notes, the end of the request state retracts them and reports the cash
// door to the host link; the close state captures the card. Counters and the
// dispenser's balance agree.
TEST(TerminalDDC, NotesAndCardNotTakenAreRetractedCapturedAndReported) {
  DdcTerminalRun t;
  // The status texts with their MDS part; the request state waits 10 s for
  // the host's next message after the notes were not taken.
  ASSERT_NO_FATAL_FAILURE(t.MdsAndShortRequestWait());
  size_t at = 0;
  ASSERT_NO_FATAL_FAILURE(t.StartAndRequest(&at));
  ASSERT_NE(at = t.WaitTrace("EXIT I STATE", at, 60000), std::string::npos) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at, 60000), std::string::npos) << t.Trace();
  auto cash = terminal::Terminal::CashCount();
  EXPECT_EQ(t.StopVarnel(), 0);
  t.Stop();

  const std::string journal = t.Journal();
  size_t line = journal.find("PRESENT SUCCESS.");
  for (const char* text : {"*******RETRACT*******", "TOTAL:2??", "CARD CAPTURED: TAKE CARD TIMEOUT."}) {
    ASSERT_NE(line, std::string::npos) << journal;
    line = journal.find(text, line);
    EXPECT_NE(line, std::string::npos) << text << "\n" << journal;
  }
  EXPECT_EQ(journal.find("MONEY TAKEN"), std::string::npos) << journal;
  // The cash door: notes not taken (solicited, with the function's number),
  // then retracted (two notes); a notice to the host link each time.
  auto door = terminal::Section(t.Device(), "CashDoor");
  EXPECT_EQ(door["solicitedstatus"], "04\x1c" "001DR01:23:00:01") << t.DeviceText();
  EXPECT_EQ(door["unsolicitedstatus"], "00");
  EXPECT_EQ(door["MDSStatus"], "000DR01:3F:46:02");
  size_t notices = 0;
  std::ifstream decoded(t.Decoded());
  for (std::string l; std::getline(decoded, l);) {
    const nlohmann::json j = nlohmann::json::parse(l, nullptr, false);
    notices += !j.is_discarded() && j["code"] == 8 && j.value("text", "") == "@21";
  }
  EXPECT_EQ(notices, 2u) << atm_test::ReadWhole(t.Decoded().string());
  auto counters = terminal::Section(t.Device(), "SupplyCounters");
  const std::string none(30, '0');
  EXPECT_EQ(counters["notesretracted"], "0000100001" + none) << t.DeviceText();
  EXPECT_EQ(counters["cardsretained"], "00001");
  EXPECT_EQ(cash["retract"], 2);
  EXPECT_EQ(cash["taken"], 0);
  EXPECT_EQ(cash["cassettes"] + cash["stacker"] + cash["output"] + cash["taken"] + cash["reject"] + cash["retract"],
            cash["loaded"]);
}

// A reply that pays notes and coins while a coin hopper is jammed: the
// notes and the coins of the good hopper are paid; the coin dispenser's
// solicited status (CN01, with its MDS part) is written for the host link
// and its notice reaches the host through the host link stand-in.
TEST(TerminalDDC, AJammedCoinHopperSendsTheCoinStatusThroughTheHostLink) {
  DdcTerminalRun t;
  terminal::WithCoinDispenser(t.Root());
  ASSERT_NO_FATAL_FAILURE(t.MdsAndShortRequestWait());
  const fs::path reply = t.Root() / "coin_reply.txt";
  std::ofstream(reply) << "notes 1 1\ncoins 2 3\nfunction 2100\nprint 2 WITHDRAWAL AND COINS\ncard return\nnext 9\n";
  t.Reply(reply);
  size_t at = 0;
  ASSERT_NO_FATAL_FAILURE(t.StartAndRequest(&at, "magnetic", "coin jam C2"));
  ASSERT_TRUE(terminal::Terminal::SimUntilOk("cash take")) << t.Trace();
  ASSERT_TRUE(terminal::Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at, 60000), std::string::npos) << t.Trace();
  auto coins = terminal::Terminal::CoinCount();
  EXPECT_EQ(t.StopVarnel(), 0);
  t.Stop();

  EXPECT_EQ(coins["taken"], 2) << "the two coins of type 1";
  EXPECT_EQ(coins["cassettes"] + coins["taken"], coins["loaded"]);
  const std::string journal = t.Journal();
  EXPECT_NE(journal.find("COIN DISPENSER | DISPENSE(-306/"), std::string::npos) << journal;
  EXPECT_EQ(journal.find("COIN PRESENT SUCCESS."), std::string::npos) << journal;
  // Hopper 2 inoperative: its code, the supply text (hopper 1 paid two coins,
  // hopper 2 none), the command number, the device and the MDS part.
  const std::string status = terminal::Section(t.Device(), "COINDISPENSER")["solicitedstatus"];
  EXPECT_EQ(status.substr(0, 12), "01851A022b00") << t.DeviceText();
  EXPECT_EQ(status.substr(status.size() - 13), "CN01:3D:31:38") << status;
  size_t notices = 0;
  std::ifstream decoded(t.Decoded());
  for (std::string l; std::getline(decoded, l);) {
    const nlohmann::json j = nlohmann::json::parse(l, nullptr, false);
    notices += !j.is_discarded() && j["code"] == 8 && j.value("text", "").rfind("G3", 0) == 0;
  }
  EXPECT_EQ(notices, 1u) << atm_test::ReadWhole(t.Decoded().string());
}

// A chip card: the smart card states power its chip and select its
// application before the PIN; the request carries the application's EMV
// data, which the host reads by its tags. The magnetic card of the other
// roads passes the same states to the PIN without a chip.
TEST(TerminalDDC, ChipCardsRequestCarriesTheSelectedApplicationsData) {
  DdcTerminalRun t;
  size_t at = 0;
  ASSERT_NO_FATAL_FAILURE(t.StartAndRequest(&at, "chip"));
  nlohmann::json request;
  ASSERT_TRUE(t.WaitFrame([](const nlohmann::json& j) { return j.value("request", "") == "full"; }, &request))
      << atm_test::ReadWhole(t.Decoded().string());
  EXPECT_EQ(request["card"], "chip");
  EXPECT_EQ(request["pin"], "ok");
  EXPECT_EQ(request["emvFlag"], 50) << request.dump();
  EXPECT_EQ(request["emvAid"], "A0000000031010") << request.dump();
  const std::string tags = " " + request.value("emvTags", "") + " ";
  EXPECT_EQ(tags.find('?'), std::string::npos) << tags;
  for (const char* tag : {"9F02", "82", "95", "9F1A", "5F2A", "9A", "9C", "84"})
    EXPECT_NE(tags.find(std::string(" ") + tag + " "), std::string::npos) << tag << " of the sample application file's list in" << tags;
  ASSERT_TRUE(terminal::Terminal::SimUntilOk("cash take")) << t.Trace();
  ASSERT_TRUE(terminal::Terminal::SimUntilOk("card take")) << t.Trace();
  ASSERT_NE(at = t.WaitTrace("----> TRANSACTION END", at), std::string::npos) << t.Trace();
  EXPECT_EQ(t.StopVarnel(), 0);
  t.Stop();
  const std::string trace = t.Trace();
  size_t step = trace.find("CARD ACCEPTED");
  for (const char* text : {"STATE SC(9X-99)", "STATE SC(9X-97)", "STATE 003 TYPE @D"}) {
    ASSERT_NE(step, std::string::npos) << trace;
    step = trace.find(text, step);
    EXPECT_NE(step, std::string::npos) << text;
  }
  EXPECT_EQ(trace.find("failed, Ret:"), std::string::npos) << "the selection went through";
  // The chip's data left no card number or track behind either.
  const terminal::Card card = terminal::TestCard("chip");
  const std::vector<std::string> found = terminal::FilesHolding(
      {fs::path(atm_test::RuntimeDir())}, terminal::Terminal::BankSide(),
      {{"card number", card.Pan()}, {"track 1", card.track1}, {"track 2", card.track2}});
  std::string list;
  for (const std::string& f : found) list += f + "\n";
  EXPECT_TRUE(found.empty()) << list;
  const std::string journal = t.Journal();
  size_t line = journal.find("ENTER INSERVICE MODE");
  for (const char* text : {"CARD INSERTED. PAN: 5622********3214", "PIN ENTERED", "DISPENSE SUCCESS", "MONEY TAKEN",
                           "CARD TAKEN"}) {
    ASSERT_NE(line, std::string::npos) << journal;
    line = journal.find(text, line);
    EXPECT_NE(line, std::string::npos) << text << "\n" << journal;
  }
}

}  // namespace
