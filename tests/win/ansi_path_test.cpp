// AnsiPathOf against Wine's own answers: paths spelled exactly in the ANSI code page (1252 here)
// or by their short form, never by a best-fit look-alike.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "ansi_path.h"
#include "launcher.h"

namespace {

std::string Spelled(const std::wstring& path, uint32_t cap = 600) {
  std::string out(cap, '\x7F');
  EXPECT_EQ(AnsiPathOf(path.c_str(), &out[0], cap), 0u);
  return out.c_str();
}

class AnsiPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (GetACP() != 1252) GTEST_SKIP() << "needs the ANSI code page 1252, not " << GetACP();
    Folder = MakeFreshFolder("sfxansi");
    ASSERT_FALSE(Folder.empty());
  }
  void TearDown() override { RemoveTree(Folder); }
  std::string Folder;  // ASCII, ends with "\"
};

// Paths that do not exist have no short form: what the code page lacks is "?", a character no
// name may hold, never the look-alike that names another folder (Ł as L, ź as z).
TEST_F(AnsiPathTest, SpelledExactlyOrWithQuestionMarks) {
  const struct {
    const wchar_t* Path;
    const char* Ansi;
  } rows[] = {
      {L"C:\\Plain\\folder\\", "C:\\Plain\\folder\\"},
      {L"C:\\nowhere\\Caf\u00e9 \u00e0 \u00fc\\", "C:\\nowhere\\Caf\xE9 \xE0 \xFC\\"},
      {L"C:\\nowhere\\Temp-\u0141ukasz\\", "C:\\nowhere\\Temp-?ukasz\\"},
      {L"C:\\nowhere\\\u0141\u00f3d\u017a\\", "C:\\nowhere\\?\xF3" "d?\\"},
      {L"C:\\nowhere\\\u0422\u0435\u043c\u043f \u043f\u0430\u043f\u043a\u0430\\", "C:\\nowhere\\???? ?????\\"},
  };
  for (const auto& row : rows) EXPECT_EQ(Spelled(row.Path), row.Ansi);
}

// Folders that exist: their short form, plain ASCII, which names the same folder.
TEST_F(AnsiPathTest, ExistingFoldersByTheirShortForm) {
  for (const wchar_t* name : {L"Temp-\u0141ukasz", L"\u0422\u0435\u043c\u043f \u043f\u0430\u043f\u043a\u0430",
                              L"\u0141\u00f3d\u017a Pobrane"}) {
    std::wstring wide = Utf8ToWide(Folder) + name;
    SCOPED_TRACE(WideToUtf8(wide));
    ASSERT_TRUE(CreateDirectoryW(wide.c_str(), nullptr));
    std::string ansi = Spelled(wide + L"\\");
    for (char c : ansi) EXPECT_TRUE(c > 0x20 && c < 0x7F) << ansi;
    EXPECT_EQ(ansi.back(), '\\');
    // A file made through the short form is the folder's own.
    HANDLE h = CreateFileA((ansi + "made.txt").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << ansi;
    CloseHandle(h);
    EXPECT_EQ(ListTreeUtf8(WideToUtf8(wide)), std::vector<std::string>{"made.txt"});
  }
  // Nothing else appeared beside them.
  EXPECT_EQ(ListTreeUtf8(Folder).size(), 3u + 3u);
}

// Too long for the room given, in either form: out is empty.
TEST_F(AnsiPathTest, TooLongForTheRoom) {
  char out[8] = "xxxxxxx";
  EXPECT_EQ(AnsiPathOf(L"C:\\Plain\\folder\\", out, sizeof out), uint32_t(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_STREQ(out, "");
}

}  // namespace
