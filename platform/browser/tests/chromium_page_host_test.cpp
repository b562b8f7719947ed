// The page host on the real engine: a page of the display folder is shown,
// script runs, page calls reach the program, other origins are refused, a
// screenshot is written and an engine that dies is started again.
#include "platform/chromium_page_host.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <fstream>

#include "recording_page_listener.h"
#include "test_support.h"

namespace {

using Listener = platform::RecordingPageListener;

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Pumps until the listener has seen want (bounded).
bool PumpFor(platform::ChromiumPageHost& host, const Listener& l, const std::string& want) {
  for (int i = 0; i < 50 && !l.Has(want); ++i) host.Pump(100);
  return l.Has(want);
}

TEST(ChromiumPageHost, ShowsTrustedPagesRunsScriptAndCarriesPageCalls) {
  std::string dir = atm_test::MakeScratchDir("pages");
  Write(dir + "/main.html",
        "<html><body style='margin:0;background:#00ff00'><div id=t>hello</div>"
        "<iframe src='child.html' style='display:none'></iframe><script>"
        "window.chrome.webview.addEventListener('message', e => "
        "  window.chrome.webview.postMessage({echo: e.data}));"
        "</script></body></html>");
  Write(dir + "/child.html", "<html><body>child</body></html>");
  std::string outside = atm_test::MakeScratchDir("outside");
  Write(outside + "/other.html", "<html><body>other</body></html>");

  platform::ChromiumPageHost host(dir);
  Listener l;
  ASSERT_TRUE(host.Start(&l, 320, 240));
  EXPECT_GT(host.EnginePid(), 0);
  ASSERT_TRUE(host.AddBinding("ProcessAllDeviceEvent"));

  std::string url = platform::ChromiumPageHost::FileUrl(dir + "/main.html");
  ASSERT_TRUE(host.Navigate(url));
  ASSERT_TRUE(host.WaitForLoad(10000));
  EXPECT_TRUE(l.Has("nav " + url));
  EXPECT_TRUE(l.Has("load " + url + " ok"));
  std::string child = platform::ChromiumPageHost::FileUrl(dir + "/child.html");
  EXPECT_TRUE(l.Has("child nav " + child));
  EXPECT_TRUE(PumpFor(host, l, "child load " + child));

  std::string result;
  ASSERT_TRUE(host.ExecuteScript("document.getElementById('t').textContent + 1", &result, 5000));
  EXPECT_EQ(result, "\"hello1\"");
  EXPECT_FALSE(host.ExecuteScript("throw new Error('x')", &result, 5000)) << "a script error fails";
  EXPECT_FALSE(host.ExecuteScript("new Promise(() => {})", &result, 300)) << "bounded wait";
  // A new size is the page's at once.
  ASSERT_TRUE(host.Resize(400, 300));
  ASSERT_TRUE(host.ExecuteScript("window.innerWidth + 'x' + window.innerHeight", &result, 5000));
  EXPECT_EQ(result, "\"400x300\"");
  EXPECT_FALSE(host.Resize(0, 300));
  ASSERT_TRUE(host.Resize(320, 240));

  // Page to program: a binding with its arguments, and a web message both ways.
  ASSERT_TRUE(host.ExecuteScript("ProcessAllDeviceEvent('IDC', {a: \"q\\\"\"}, 3)", nullptr, 5000));
  EXPECT_TRUE(PumpFor(host, l, "call ProcessAllDeviceEvent[\"IDC\",{\"a\":\"q\\\"\"},3]"));
  ASSERT_TRUE(host.PostWebMessage("{\"k\":\"</script>'\"}"));
  EXPECT_TRUE(PumpFor(host, l, "msg {\"echo\":{\"k\":\"</script>'\"}}"));
  EXPECT_FALSE(host.PostWebMessage("not json"));

  // Other origins: refused by the host, and cancelled when the page goes there itself.
  EXPECT_FALSE(host.Navigate(platform::ChromiumPageHost::FileUrl(outside + "/other.html")));
  EXPECT_FALSE(host.Navigate("http://127.0.0.1:1/"));
  EXPECT_FALSE(host.Navigate(platform::ChromiumPageHost::FileUrl(dir + "/../outside/other.html")));
  ASSERT_TRUE(host.ExecuteScript("location.href = '" + platform::ChromiumPageHost::FileUrl(outside + "/other.html") + "'", nullptr, 5000));
  for (int i = 0; i < 10; ++i) host.Pump(50);
  ASSERT_TRUE(host.ExecuteScript("document.getElementById('t') ? 'still' : location.href", &result, 5000));
  EXPECT_EQ(result, "\"still\"");

  // The display origin serves the folder's files and nothing outside it.
  ASSERT_TRUE(host.Navigate(platform::ChromiumPageHost::PageUrl("main.html")));
  ASSERT_TRUE(host.WaitForLoad(10000));
  const std::pair<const char*, const char*> fetches[] = {
      {"child.html", "200 <html><body>child</body></html>"},
      {"%2e%2e/outside/other.html", "404 "},
      {"..%2Foutside%2Fother.html", "404 "},
      {"missing.html", "404 "},
  };
  for (const auto& [path, want] : fetches) {
    ASSERT_TRUE(host.ExecuteScript(std::string("fetch('") + path + "').then(r => r.text().then(t => r.status + ' ' + t))",
                                   &result, 5000));
    EXPECT_EQ(result, std::string("\"") + want + "\"") << path;
  }

  std::string png = dir + "/shot.png";
  ASSERT_TRUE(host.Screenshot(png));
  std::string bytes = atm_test::ReadWhole(png);
  ASSERT_GT(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  // Width and height of the IHDR chunk.
  auto be32 = [&](size_t at) {
    return (unsigned char)bytes[at] << 24 | (unsigned char)bytes[at + 1] << 16 | (unsigned char)bytes[at + 2] << 8 |
           (unsigned char)bytes[at + 3];
  };
  EXPECT_EQ(be32(16), 320u);
  EXPECT_EQ(be32(20), 240u);

  // The engine dies: the next pump starts it again on the same page, bindings kept.
  kill(host.EnginePid(), SIGKILL);
  l.got.clear();
  EXPECT_TRUE(PumpFor(host, l, "load " + platform::ChromiumPageHost::PageUrl("main.html") + " ok"));
  ASSERT_TRUE(host.ExecuteScript("ProcessAllDeviceEvent(1)", nullptr, 5000));
  EXPECT_TRUE(PumpFor(host, l, "call ProcessAllDeviceEvent[1]"));

  host.Stop();
  EXPECT_EQ(host.EnginePid(), 0);
  EXPECT_FALSE(host.ExecuteScript("1", &result, 100)) << "nothing after Stop";
}

}  // namespace

namespace {

TEST(ChromiumPageHost, AnEngineThatEndsAtOnceFailsTheStartAndNotTheProgram) {
  // SIGPIPE keeps its default, as in the programs.
  signal(SIGPIPE, SIG_DFL);
  std::string dir = atm_test::MakeScratchDir("gone");
  const char* kept = getenv("ATM_CHROMIUM");
  const std::string before = kept ? kept : "";
  // An engine that closes its end of the pipe at once, one that ends at once
  // and one that does not exist.
  const std::string closing = dir + "/closing-engine";
  Write(closing, "#!/bin/sh\nexec 3<&- 4>&-\nsleep 2\n");
  chmod(closing.c_str(), 0755);
  for (const std::string& engine : {closing, std::string("/bin/true"), std::string("/nonexistent/engine")}) {
    setenv("ATM_CHROMIUM", engine.c_str(), 1);
    platform::ChromiumPageHost host(dir);
    platform::RecordingPageListener l;
    EXPECT_FALSE(host.Start(&l, 64, 48)) << engine;
    EXPECT_FALSE(host.Navigate(platform::ChromiumPageHost::PageUrl("x.html"))) << engine;
  }
  if (kept) setenv("ATM_CHROMIUM", before.c_str(), 1);
  else unsetenv("ATM_CHROMIUM");
}

}  // namespace
