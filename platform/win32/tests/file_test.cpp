/*
 * Tests of the Windows file calls on a POSIX file system, each run in its own scratch folder:
 * calls take Windows-form paths into that folder, and results are checked through the same calls
 * or by reading the POSIX path directly. Lookups must ignore case, so "LOG\\A.TXT" reaches the
 * file made as "Log/a.txt". Each failing call is followed by a GetLastError check of the code that
 * call set.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/path.h"
#include "test_support.h"

namespace {

using atm_test::ReadWhole;

class FileTest : public ::testing::Test {
 protected:
  // The folder is named after the running test, so tests never share files; w_ is the same folder
  // in Windows form.
  void SetUp() override {
    dir_ = atm_test::MakeScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    w_ = platform::ToWindowsPath(dir_);
  }
  // Joins with a backslash: W("Log\\a.txt") is w_ followed by "\\Log\\a.txt".
  std::string W(const std::string& rel) const { return w_ + "\\" + rel; }
  std::string dir_, w_;
};

TEST_F(FileTest, FoldersCopyMoveDelete) {
  // Makes every folder in the path up to the last backslash; the check below reads one back under
  // other case.
  EXPECT_TRUE(MakeSureDirectoryPathExists(W("Log\\2024\\day\\file.txt").c_str()));
  EXPECT_EQ(GetFileAttributesA(W("LOG\\2024\\DAY").c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(CreateDirectoryA(W("log").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryA(W("no\\such").c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  FILE* f = fopen(W("Log\\a.txt").c_str(), "wt");  // fopen maps the Windows path
  ASSERT_NE(f, nullptr);
  fputs("hello", f);
  fclose(f);
  EXPECT_EQ(ReadWhole(dir_ + "/Log/a.txt"), "hello");
  // kept means the descriptor stays open across exec: 'N' anywhere in the mode must set
  // FD_CLOEXEC, and plain "ab" must not.
  for (auto [mode, kept] : {std::pair{"ab", true}, {"abN", false}, {"a+tN", false}}) {
    f = fopen(W("Log\\a.txt").c_str(), mode);  // 'N': not inherited by child processes
    ASSERT_NE(f, nullptr) << mode;
    EXPECT_EQ((fcntl(fileno(f), F_GETFD) & FD_CLOEXEC) == 0, kept) << mode;
    fclose(f);
  }
  EXPECT_EQ(_access(W("log\\A.TXT").c_str(), 0), 0);
  EXPECT_EQ(_access(W("log\\none").c_str(), 0), -1);

  // TRUE refuses to overwrite, so the second copy onto b.txt fails with ERROR_FILE_EXISTS.
  EXPECT_TRUE(CopyFileA(W("Log\\a.txt").c_str(), W("Log\\b.txt").c_str(), TRUE));
  EXPECT_FALSE(CopyFileA(W("Log\\a.txt").c_str(), W("Log\\b.txt").c_str(), TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  // Another case of the same name counts as the same file, so the copy fails and the content stays
  // "hello".
  EXPECT_FALSE(CopyFileA(W("Log\\a.txt").c_str(), W("LOG\\A.TXT").c_str(), FALSE));  // onto itself
  EXPECT_EQ(ReadWhole(dir_ + "/Log/a.txt"), "hello");
  EXPECT_FALSE(CopyFileA(W("Log\\none").c_str(), W("Log\\c.txt").c_str(), FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  EXPECT_FALSE(MoveFileA(W("Log\\a.txt").c_str(), W("Log\\b.txt").c_str()));  // MoveFile does not replace
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // MOVEFILE_REPLACE_EXISTING allows the move over b.txt; after the next move b.txt is gone.
  EXPECT_TRUE(MoveFileExA(W("Log\\a.txt").c_str(), W("Log\\b.txt").c_str(), MOVEFILE_REPLACE_EXISTING));
  EXPECT_TRUE(MoveFileA(W("Log\\b.txt").c_str(), W("Log\\c.txt").c_str()));
  EXPECT_EQ(GetFileAttributesA(W("Log\\b.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // DeleteFile refuses a folder name.
  EXPECT_FALSE(DeleteFileA(W("Log").c_str()));
  EXPECT_FALSE(RemoveDirectoryA(W("Log").c_str()));  // not empty
  // Deletion ignores case; the second delete, under the original case, finds nothing.
  EXPECT_TRUE(DeleteFileA(W("log\\C.TXT").c_str()));
  EXPECT_FALSE(DeleteFileA(W("Log\\c.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileTest, ReadOnlyAttributeRoundTrip) {
  std::ofstream(dir_ + "/r.txt") << "x";
  EXPECT_EQ(GetFileAttributesA(W("R.TXT").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  ASSERT_TRUE(SetFileAttributesA(W("r.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA(W("r.txt").c_str()) & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(SetFileAttributesA(W("r.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA(W("r.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_FALSE(SetFileAttributesA(W("none.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileTest, FindFilesWithWildcards) {
  for (const char* n : {"b.ini", "A.INI", "c.txt", "noext"}) std::ofstream(dir_ + "/" + n) << n;
  ::mkdir((dir_ + "/Sub").c_str(), 0755);
  // Gathers what FindFirstFileA and FindNextFileA return; no match gives an empty list, and a
  // finished search must end with ERROR_NO_MORE_FILES and close.
  auto list = [&](const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(pattern.c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do names.push_back(fd.cFileName);
    while (FindNextFileA(h, &fd));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(h));
    return names;
  };
  // Names come sorted without regard to case, so "A.INI" precedes "b.ini".
  EXPECT_EQ(list(W("*.ini")), (std::vector<std::string>{"A.INI", "b.ini"}));
  // "*.*" also matches names with no dot, such as "noext" and the folder "Sub", after "." and
  // "..".
  EXPECT_EQ(list(W("*.*")), (std::vector<std::string>{".", "..", "A.INI", "b.ini", "c.txt", "noext", "Sub"}));
  EXPECT_EQ(list(W("?.TXT")), (std::vector<std::string>{"c.txt"}));
  EXPECT_EQ(list(W("NOEXT")), (std::vector<std::string>{"noext"}));
  WIN32_FIND_DATAA fd;
  // No match in an existing folder gives ERROR_FILE_NOT_FOUND, while a missing folder below gives
  // ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(FindFirstFileA(W("*.xyz").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(FindFirstFileA(W("nodir\\*").c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A name without wildcards finds that one entry, here the folder "Sub" asked for as "sub".
  HANDLE h = FindFirstFileA(W("sub").c_str(), &fd);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);
  h = FindFirstFileA(W("b.ini").c_str(), &fd);
  // b.ini holds its own name, 5 bytes.
  EXPECT_EQ(fd.nFileSizeLow, 5u);
  FindClose(h);
}

TEST_F(FileTest, HandlesReadWriteSeek) {
  HANDLE h = CreateFileA(W("data.bin").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(GetFileSize(h, nullptr), 10u);
  // From offset 4, a read of up to 16 bytes returns the 6 left: "456789".
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  char buf[16] = {0};
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "456789");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(n, 0u);  // end of file: TRUE with nothing read
  // 3 back from the end of 10 bytes is offset 7; SetEndOfFile cuts there, leaving "0123456".
  EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u);
  EXPECT_TRUE(SetEndOfFile(h));
  EXPECT_TRUE(FlushFileBuffers(h));
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_EQ(ReadWhole(dir_ + "/data.bin"), "0123456");

  EXPECT_EQ(CreateFileA(W("DATA.BIN").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  // CREATE_ALWAYS opens the existing file, empties it and still sets ERROR_ALREADY_EXISTS on
  // success.
  h = CreateFileA(W("DATA.BIN").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(h);
  EXPECT_EQ(ReadWhole(dir_ + "/data.bin"), "");
  EXPECT_EQ(CreateFileA(W("none").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileTest, ProgramAndCurrentFolders) {
  char buf[MAX_PATH];
  // The path comes back in Windows form; MapPath turns it into a POSIX path that must be
  // executable.
  DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
  ASSERT_GT(n, 0u);
  std::string self = buf;
  ASSERT_NE(self.rfind('\\'), std::string::npos);  // code cuts at the last backslash
  EXPECT_EQ(::access(platform::MapPath(self).c_str(), X_OK), 0);
  // With 4 bytes the call returns 4 with ERROR_INSUFFICIENT_BUFFER and keeps 3 characters plus the
  // NUL.
  EXPECT_EQ(GetModuleFileNameA(nullptr, buf, 4), 4u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(strlen(buf), 3u);

  char old[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(sizeof old, old), 0u);
  EXPECT_GT(GetCurrentDirectoryA(2, buf), 2u);  // the size needed
  ASSERT_TRUE(SetCurrentDirectoryA(w_.c_str()));
  n = GetCurrentDirectoryA(sizeof buf, buf);
  EXPECT_EQ(std::string(buf, n), w_);
  LPSTR part = nullptr;
  // ".." climbs to w_'s parent and "." is dropped; part points at "y.ini" inside buf.
  n = GetFullPathNameA("..\\x\\.\\y.ini", sizeof buf, buf, &part);
  std::string parent = w_.substr(0, w_.rfind('\\'));
  EXPECT_EQ(std::string(buf, n), parent + "\\x\\y.ini");
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part, "y.ini");
  n = GetFullPathNameA("C:\\a\\..\\b", sizeof buf, buf, nullptr);
  EXPECT_EQ(std::string(buf, n), "C:\\b");
  EXPECT_TRUE(SetCurrentDirectoryA(old));
  EXPECT_FALSE(SetCurrentDirectoryA(W("missing").c_str()));

  char drive[_MAX_DRIVE], folder[_MAX_DIR], name[_MAX_FNAME], ext[_MAX_EXT];
  // Only the last dot starts the extension, so the name keeps ".2024".
  _splitpath("C:\\ATM\\Log\\trace.2024.log", drive, folder, name, ext);
  EXPECT_STREQ(drive, "C:");
  EXPECT_STREQ(folder, "\\ATM\\Log\\");
  EXPECT_STREQ(name, "trace.2024");
  EXPECT_STREQ(ext, ".log");
}

}  // namespace
