// The failure message: the system's text trimmed at its end, the subject put into it.
#include <gtest/gtest.h>

#include <string>

#include "failure_message.h"

namespace {

std::string Trim(std::string text) {
  uint32_t n = TrimSystemText(&text[0], uint32_t(text.size()));
  EXPECT_EQ(n, std::string(text.c_str()).size());
  return text.c_str();
}

std::string Compose(const std::string& system, const std::string& subject, uint32_t cap = 1024) {
  std::string out(cap, '\x7F');
  uint32_t n = ComposeFailureMessage(system.c_str(), subject.c_str(), &out[0], cap);
  EXPECT_EQ(n, std::string(out.c_str()).size());
  return out.c_str();
}

TEST(FailureMessageTest, TrimSystemText) {
  const struct {
    const char* Text;
    const char* Trimmed;
  } cases[] = {
      {"There is not enough space on the disk.\r\n", "There is not enough space on the disk"},
      {"%1 is not a valid Win32 application. \r\n", "%1 is not a valid Win32 application"},
      {"Done...\t \r\n.", "Done"},
      {"  leading. blanks stay.", "  leading. blanks stay"},
      {"v1.2 mid.dots", "v1.2 mid.dots"},
      {" .\r\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Trim(c.Text), c.Trimmed);
  }
}

TEST(FailureMessageTest, ComposeFailureMessage) {
  const struct {
    const char* System;
    const char* Subject;
    const char* Message;
  } cases[] = {
      {"%1 is not a valid Win32 application", "C:\\a.exe", "C:\\a.exe is not a valid Win32 application"},
      {"%1 and %1 and %2", "S", "S and %1 and %2"},
      {"There is not enough space on the disk", "C:\\   (1 MB<2 MB)",
       "C:\\   (1 MB<2 MB)\r\n\r\nThere is not enough space on the disk"},
      {"", "C:\\x", "C:\\x\r\n\r\n"},
      {"Access is denied", "", "\r\n\r\nAccess is denied"},
      {"%1", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.System);
    EXPECT_EQ(Compose(c.System, c.Subject), c.Message);
  }
}

TEST(FailureMessageTest, ComposeCutsAtCap) {
  EXPECT_EQ(Compose("%1 is bad", "subject", 10), "subject i");
  EXPECT_EQ(Compose("text", "subject", 10), "subject\r\n");
  EXPECT_EQ(Compose("text", "subject", 1), "");
  EXPECT_EQ(ComposeFailureMessage("text", "subject", nullptr, 0), 0u);
}

// The console head's failure line: the message box's text on one line.
TEST(FailureMessageTest, JoinMessageLines) {
  const struct {
    const char* Message;
    const char* Line;
  } cases[] = {
      // Subject above the system's text (no %1 insert): the empty line becomes ": ".
      {"C:\\   (1.00 kB<2.00 MB)\r\n\r\nThere is not enough space on the disk",
       "C:\\   (1.00 kB<2.00 MB): There is not enough space on the disk"},
      // The subject put into the text: one line already.
      {"Z:\\pkg.exe is not a valid Win32 application", "Z:\\pkg.exe is not a valid Win32 application"},
      // A system text of two lines: a single break becomes a blank.
      {"subject\r\n\r\nfirst line\r\nsecond line", "subject: first line second line"},
      {"a\nb\rc", "a b c"},
      {"a\n\nb", "a: b"},
      // A code without a text: nothing follows the subject.
      {"subject\r\n\r\n", "subject"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    std::string text = c.Message;
    uint32_t n = JoinMessageLines(&text[0]);
    EXPECT_EQ(std::string(text.c_str()), c.Line);
    EXPECT_EQ(n, std::string(c.Line).size());
  }
}

}  // namespace
