#include <windows.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "platform/path.h"
#include "platform/runtime.h"
#include "test_support.h"

namespace {

void Touch(const std::string& p) { std::ofstream(p) << "x"; }

TEST(PathTest, MappingTable) {
  std::string root = atm_test::MakeScratchDir("map");
  ::mkdir((root + "/Vistel").c_str(), 0755);
  ::mkdir((root + "/Vistel/Screens").c_str(), 0755);
  Touch(root + "/Vistel/Screens/Main.HTML");
  std::string w = platform::ToWindowsPath(root);
  std::string drive = platform::RuntimeDir() + "/drive_c";
  struct Case {
    std::string in, want;
  } cases[] = {
      {"..\\Vistel\\x.ini", "../Vistel/x.ini"},
      {"a\\\\b", "a/b"},
      {"C:\\ATM\\Log\\a.log", drive + "/ATM/Log/a.log"},
      {"c:/", drive + "/"},
      {"C:", drive},
      {"D:\\x", platform::RuntimeDir() + "/drive_d/x"},
      {w + "\\vistel\\SCREENS\\main.html", root + "/Vistel/Screens/Main.HTML"},  // case found per component
      {w + "\\VISTEL\\new\\File.txt", root + "/Vistel/new/File.txt"},          // the rest stays as spelt
      {w + "\\Vistel\\Screens\\", root + "/Vistel/Screens/"},
      {"/abs/unix/path", "/abs/unix/path"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::MapPath(c.in), c.want) << c.in;
  EXPECT_EQ(platform::ToWindowsPath(drive + "/ATM/x.ini"), "C:\\ATM\\x.ini");
  EXPECT_EQ(platform::ToWindowsPath("/opt/atm/VARNEL"), "\\opt\\atm\\VARNEL");
}

// Look-ups found by case are kept; after each change of the tree a name must
// still give what a fresh look-up gives.
TEST(PathTest, CaseLookupsFollowChangesOfTheTree) {
  const std::string root = atm_test::MakeScratchDir("follow");
  const std::string asked = platform::ToWindowsPath(root) + "\\conf\\main.ini";
  const std::string missing = platform::ToWindowsPath(root) + "\\CONF\\sub\\x.ini";
  ::mkdir((root + "/Conf").c_str(), 0755);
  Touch(root + "/Conf/Main.ini");
  const auto run = [](const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; };
  // A folder changed a while ago ("sleep") keeps what it lacks in the cache too.
  struct Step {
    std::string change;
    const std::string& asked;
    std::string want;
  } steps[] = {
      {"", asked, "/Conf/Main.ini"},
      {"", asked, "/Conf/Main.ini"},
      {"mv Conf/Main.ini Conf/MAIN.INI", asked, "/Conf/MAIN.INI"},
      {"mkdir conf", asked, "/conf/main.ini"},  // the folder as spelt, without the file: the rest stays as spelt
      {"touch conf/Main.ini", asked, "/conf/Main.ini"},
      {"rm -r conf", asked, "/Conf/MAIN.INI"},
      {"touch Conf/main.ini", asked, "/Conf/main.ini"},  // the file as spelt
      {"rm Conf/main.ini", asked, "/Conf/MAIN.INI"},
      {"mv Conf Other", asked, "/conf/main.ini"},  // nothing of that name
      {"mv Other CONF", asked, "/CONF/MAIN.INI"},
      {"mkdir CONF/Sub && sleep 0.05", missing, "/CONF/Sub/x.ini"},
      {"", missing, "/CONF/Sub/x.ini"},
      {"touch CONF/Sub/X.Ini", missing, "/CONF/Sub/X.Ini"},
      {"rm CONF/Sub/X.Ini && sleep 0.05", missing, "/CONF/Sub/x.ini"},
      {"mkdir CONF/Sub/x.ini", missing, "/CONF/Sub/x.ini"},
      {"rmdir CONF/Sub/x.ini && mv CONF/Sub CONF/sub && sleep 0.05", missing, "/CONF/sub/x.ini"},
      {"touch CONF/sub/x.ini", missing, "/CONF/sub/x.ini"},
  };
  for (const auto& s : steps) {
    if (!s.change.empty()) run("cd '" + root + "' && " + s.change);
    EXPECT_EQ(platform::MapPath(s.asked), root + s.want) << "after: " << s.change;
  }
  EXPECT_EQ(GetFileAttributesA(missing.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);

  // A relative name is looked up from the current folder.
  const std::string other = atm_test::MakeScratchDir("follow2");
  ::mkdir((other + "/conf").c_str(), 0755);
  Touch(other + "/conf/Main.ini");
  char before[4096];
  ASSERT_NE(getcwd(before, sizeof before), nullptr);
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(chdir(root.c_str()), 0);
    EXPECT_EQ(platform::MapPath("Conf\\main.INI"), "CONF/MAIN.INI");
    ASSERT_EQ(chdir(other.c_str()), 0);
    EXPECT_EQ(platform::MapPath("Conf\\main.INI"), "conf/Main.ini");
  }
  ASSERT_EQ(chdir(before), 0);
}

// Names missing from a folder that stood still are answered from its kept
// listing; each change of the folder, at once or within the same time-stamp
// step as the look-up before it, shows in the next look-up.
TEST(PathTest, MissingNamesFollowChangesOfTheirFolder) {
  const std::string root = atm_test::MakeScratchDir("listing");
  const std::string w = platform::ToWindowsPath(root);
  ::mkdir((root + "/Screens").c_str(), 0755);
  Touch(root + "/Screens/Main.htm");
  const auto run = [](const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; };
  struct Step {
    std::string change;
    std::string asked;
    std::string want;
  } steps[] = {
      {"sleep 0.05", "screens\\a.htm", "/Screens/a.htm"},
      {"", "SCREENS\\B.HTM", "/Screens/B.HTM"},  // another missing name of the same folder
      {"", "screens\\MAIN.HTM", "/Screens/Main.htm"},
      {"touch Screens/b.htm", "SCREENS\\B.HTM", "/Screens/b.htm"},
      {"sleep 0.05", "screens\\c.htm", "/Screens/c.htm"},
      {"mv Screens/b.htm Screens/C.Htm", "screens\\c.htm", "/Screens/C.Htm"},  // renamed to the name asked
      {"", "SCREENS\\B.HTM", "/Screens/B.HTM"},                                // gone from its old name
      {"sleep 0.05 && mv Screens/C.Htm Screens/c.htm", "Screens\\C.HTM", "/Screens/c.htm"},  // another case
      {"rm Screens/c.htm", "Screens\\C.HTM", "/Screens/C.HTM"},
      {"sleep 0.05", "screens\\sub\\x.htm", "/Screens/sub/x.htm"},
      {"mkdir Screens/Sub", "screens\\sub\\x.htm", "/Screens/Sub/x.htm"},  // a folder made where it was missing
      {"touch Screens/Sub/X.HTM", "screens\\sub\\x.htm", "/Screens/Sub/X.HTM"},
      {"rm -r Screens/Sub && mkdir Screens/SUB", "screens\\sub\\x.htm", "/Screens/SUB/x.htm"},
      // A name as spelt in a folder found by case, then in another case, then both.
      {"touch Screens/Exact.htm && sleep 0.05", "SCREENS\\Exact.htm", "/Screens/Exact.htm"},
      {"mv Screens/Exact.htm Screens/exact.htm", "SCREENS\\Exact.htm", "/Screens/exact.htm"},
      {"touch Screens/Exact.htm", "SCREENS\\Exact.htm", "/Screens/Exact.htm"},
      {"sleep 0.05 && rm Screens/Exact.htm", "SCREENS\\Exact.htm", "/Screens/exact.htm"},
      // Both spellings in a folder whose listing is kept: each is found as spelt.
      {"touch Screens/Pair.htm Screens/pair.htm && sleep 0.05", "screens\\none.htm", "/Screens/none.htm"},
      {"", "screens\\Pair.htm", "/Screens/Pair.htm"},
      {"", "screens\\pair.htm", "/Screens/pair.htm"},
      // The folder read within the step of a change, then changed again in that step.
      {"touch Screens/d1.htm", "screens\\d2.htm", "/Screens/d2.htm"},
      {"touch Screens/D2.htm", "screens\\d2.htm", "/Screens/D2.htm"},
      {"sleep 0.05", "screens\\e.htm", "/Screens/e.htm"},
      {"mv Screens Old && mkdir Screens && touch Screens/E.htm", "screens\\e.htm", "/Screens/E.htm"},  // replaced
      {"", "SCREENS\\MAIN.HTM", "/Screens/MAIN.HTM"},
  };
  for (const auto& s : steps) {
    if (!s.change.empty()) run("cd '" + root + "' && " + s.change);
    EXPECT_EQ(platform::MapPath(w + "\\" + s.asked), root + s.want) << "after: " << s.change << ", " << s.asked;
  }
  // Changes made here at once, most within one time-stamp step of the look-up before.
  for (int i = 0; i < 20; ++i) {
    const std::string name = "f" + std::to_string(i) + ".htm";
    const std::string asked = w + "\\screens\\F" + std::to_string(i) + ".HTM";
    Touch(root + "/Screens/other.htm");
    EXPECT_EQ(platform::MapPath(asked), root + "/Screens/F" + std::to_string(i) + ".HTM");
    Touch(root + "/Screens/" + name);
    EXPECT_EQ(platform::MapPath(asked), root + "/Screens/" + name);
    ASSERT_EQ(::rename((root + "/Screens/" + name).c_str(), (root + "/Screens/x" + name).c_str()), 0);
    EXPECT_EQ(platform::MapPath(asked), root + "/Screens/F" + std::to_string(i) + ".HTM");
  }
}

// Each case's name is looked up twice (kept), its tree changed by another
// thread, and looked up again: that must give the fresh answer at once.
// Failures come back as text.
std::string RunTreeChanges(const std::string& root) {
  const auto mkdirs = [](const std::string& top, const char* sub) {
    ::mkdir(top.c_str(), 0755);
    ::mkdir((top + sub).c_str(), 0755);
  };
  // The folder above top renamed and another made in its place.
  const auto moveAside = [](const std::string& top) {
    const std::string up = top.substr(0, top.rfind('/'));
    ::rename(up.c_str(), (up + ".old").c_str());
    ::mkdir(up.c_str(), 0755);
  };
  struct Case {
    const char* asked;  // under the case's top folder, which holds Conf/Main.ini
    std::function<void(const std::string& top)> change;
    const char* before;
    const char* after;
  } cases[] = {
      {"\\conf\\main.ini",
       [&](const std::string& top) {
         moveAside(top);
         mkdirs(top, "/conf");
         Touch(top + "/conf/main.ini");
       },
       "/Conf/Main.ini", "/conf/main.ini"},
      {"\\conf\\x.ini",
       [&](const std::string& top) {
         moveAside(top);
         mkdirs(top, "/CONF");
       },
       "/Conf/x.ini", "/CONF/x.ini"},
      {"\\CONF\\X.ini", [](const std::string& top) { Touch(top + "/Conf/x.INI"); }, "/Conf/X.ini", "/Conf/x.INI"},
      {"\\CONF\\sub\\X.ini", [](const std::string& top) { ::mkdir((top + "/Conf/SUB").c_str(), 0755); },
       "/Conf/sub/X.ini", "/Conf/SUB/X.ini"},
      {"\\conf\\MAIN.INI", [](const std::string& top) { ::unlink((top + "/Conf/Main.ini").c_str()); },
       "/Conf/Main.ini", "/Conf/MAIN.INI"},
      {"\\conf\\MAIN.INI",
       [](const std::string& top) { ::rename((top + "/Conf").c_str(), (top + "/Other").c_str()); },
       "/Conf/Main.ini", "/conf/MAIN.INI"},
  };
  std::string failures;
  int n = 0;
  for (const Case& c : cases) {
    const std::string top = root + "/" + std::to_string(n++) + "/top";
    ::mkdir(top.substr(0, top.rfind('/')).c_str(), 0755);
    mkdirs(top, "/Conf");
    Touch(top + "/Conf/Main.ini");
    const std::string asked = platform::ToWindowsPath(top) + c.asked;
    for (int round = 0; round < 2; ++round)
      if (platform::MapPath(asked) != top + c.before) failures += asked + ": before " + platform::MapPath(asked) + "\n";
    std::thread([&] { c.change(top); }).join();
    if (platform::MapPath(asked) != top + c.after) failures += asked + ": after " + platform::MapPath(asked) + "\n";
  }
  return failures;
}

TEST(PathTest, LookupsFollowTreeChangesOfOtherThreadsAtOnce) {
  EXPECT_EQ(RunTreeChanges(atm_test::MakeScratchDir("tree")), "");
}

// A forked child keeps to stats (it shares its parent's watches): the same answers.
TEST(PathTest, LookupsFollowTreeChangesWithoutWatches) {
  const std::string root = atm_test::MakeScratchDir("tree_child");
  platform::MapPath(platform::ToWindowsPath(root) + "\\NONE");  // watched in this process first
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    ::close(fds[0]);
    const std::string failures = RunTreeChanges(root);
    _exit(::write(fds[1], failures.data(), failures.size()) == static_cast<ssize_t>(failures.size()) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string failures;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) failures.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(failures, "");
}

TEST(PathTest, ProgramsMapToBuiltNames) {
  std::string root = atm_test::MakeScratchDir("prog");
  Touch(root + "/Vistel");
  Touch(root + "/Real.exe");
  std::string w = platform::ToWindowsPath(root);
  EXPECT_EQ(platform::MapProgram(w + "\\Vistel.exe"), root + "/Vistel");
  EXPECT_EQ(platform::MapProgram(w + "\\VISTEL.EXE"), root + "/Vistel");
  EXPECT_EQ(platform::MapProgram(w + "\\real.exe"), root + "/Real.exe");  // an existing .exe stays
  EXPECT_EQ(platform::MapProgram(w + "\\None.exe"), root + "/None.exe");
}

TEST(PathTest, WildcardTable) {
  struct Case {
    const char* pattern;
    const char* name;
    bool want;
  } cases[] = {
      {"*", "abc", true},          {"*.*", "abc", true},        {"*.*", "a.b", true},
      {"*.ini", "X.INI", true},    {"*.ini", "x.ini.bak", false}, {"?.txt", "a.txt", true},
      {"?.txt", "ab.txt", false},  {"a*b*c", "aXXbYYc", true},  {"a*b*c", "aXXbYY", false},
      {"*.", "noext", true},       {"*.", "has.ext", false},    {"TR*.LOG", "tr20240101.log", true},
      {"abc", "ABC", true},        {"", "a", false},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::WildcardMatch(c.pattern, c.name), c.want) << c.pattern << " " << c.name;
}

}  // namespace
