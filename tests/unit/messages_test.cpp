// The message routines: texts, captions, styles, owners and bounded formatting.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "common/message_owner.h"
#include "common/setup_state.h"
#include "common/messages.h"
#include "test_support.h"

namespace {
// Runs the message routines against a MessageScript, which answers each box with a preset button
// and records its text, caption, style and owner for comparison. The fixture first fills State
// with the caption and the error path, because some routines take these from there and not from
// their arguments. The tests cover the plain texts, the returned button, an id without text, cut
// patterns and paths too long for the result buffer.
HWND FakeOwner() { return (HWND)(uintptr_t)0x1234; }

class Messages : public testing::Test {
 protected:
  // When the buffers cannot be created, the assertion leaves before anything is copied into State,
  // and gtest then skips the test body but still calls TearDown.
  void SetUp() override {
    ASSERT_TRUE(CreatePathBuffers());
    lstrcpyA(State.AppCaption, "Zephyron! Installer");
    lstrcpyA(State.ErrorPath, "C:\\Setup\\setup.exe");
  }
  void TearDown() override { FreePathBuffers(); }
};
}  // namespace

TEST_F(Messages, EachRoutineUsesItsCaptionAndStyle) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture anything. Those around
    // ReportError supply IDOK themselves; for these rows the recorded box is what counts.
    int (*show)();
    const char* text;
    const char* caption;
    // ShowMessage and ShowMessageText must pass on the style given in the call, while the other
    // routines take none and set their own.
    UINT style;
  } cases[] = {
    {"ShowMessage", [] { return ShowMessage(FakeOwner(), 42, 0x42); },
     "There is not enough disk space in the target directory. Do you want to try anyway?", "Zephyron! Installer", 0x42},
    {"ShowMessageText", [] { return ShowMessageText(FakeOwner(), 41, "D:\\A", 0x30); },
     "Cannot create D:\\A!", "Zephyron! Installer", 0x30},
    {"ShowWarning", [] { return ShowWarning(FakeOwner(), 38); }, "Invalid directory!", "<none>", 0x30},
    {"AskRetryCancel", [] { return AskRetryCancel(FakeOwner(), 39, "kdrs32.dll"); },
     "kdrs32.dll in use! Please, close all applications and retry.", "<none>", 0x35},
    {"AskAbortRetryIgnore", [] { return AskAbortRetryIgnore(FakeOwner(), 36, "C:\\x.dll"); },
     "C:\\x.dll: Cannot remove this file because it is write protected.", "<none>", 0x32},
    {"ReportError 34", [] { ReportError(FakeOwner(), 34); return IDOK; }, "C:\\Setup\\setup.exe: read error!", "<none>", 0x30},
    {"ReportError 35", [] { ReportError(FakeOwner(), 35); return IDOK; }, "C:\\Setup\\setup.exe: write error!", "<none>", 0x30},
    {"ReportError 37", [] { ReportError(FakeOwner(), 37); return IDOK; }, "Not enough memory!", "<none>", 0x30},
    {"ReportError 32", [] { ReportError(FakeOwner(), 32); return IDOK; }, "Window problem...", "<none>", 0x30},
    {"ReportError 44", [] { ReportError(FakeOwner(), 44); return IDOK; },
     "C:\\Setup\\setup.exe is damaged or incomplete. Please obtain a new copy of the setup program.", "<none>", 0x30},
  };
  for (const Case& c : cases) {
    // A new script for each row keeps boxes()[0] the box of this row. The size assertion below
    // must come before the index, since a routine that showed nothing would leave the list empty.
    MessageScript script({IDOK});
    EXPECT_EQ(IDOK, c.show()) << c.what;
    ASSERT_EQ(1u, script.boxes().size()) << c.what;
    const RecordedBox& box = script.boxes()[0];
    EXPECT_EQ(c.text, box.text) << c.what;
    EXPECT_EQ(c.caption, box.caption) << c.what;
    EXPECT_EQ(c.style, box.type) << c.what;
    EXPECT_EQ(FakeOwner(), box.owner) << c.what;
  }
}

TEST_F(Messages, ButtonIsReturnedUnchanged) {
  // 0 is what MessageBoxA returns when it fails, and IDNO is no button of an abort/retry/ignore
  // box. Both must come back as they are, without being mapped to another answer.
  for (int answer : {0, IDABORT, IDRETRY, IDIGNORE, IDNO}) {
    MessageScript script({answer});
    EXPECT_EQ(answer, AskAbortRetryIgnore(nullptr, 36, "x"));
  }
}

TEST_F(Messages, MissingIdShowsEmptyText) {
  MessageScript script({IDOK});
  // An id without a string must still lead to one box with empty text, not to silence or leftover
  // characters.
  ShowWarning(nullptr, 40);
  ASSERT_EQ(1u, script.boxes().size());
  EXPECT_EQ("", script.boxes()[0].text);
#ifdef _WIN32
  // A box without an owner of its caller's gets the process's hidden one.
  HWND owner = script.boxes()[0].owner;
  EXPECT_TRUE(owner && IsWindow(owner));
  EXPECT_FALSE(IsWindowVisible(owner));
  // Asking again must give the same window, so the hidden owner is kept and reused, not made anew
  // for each box.
  EXPECT_EQ(owner, MessageOwner(nullptr));
#else
  EXPECT_EQ(nullptr, script.boxes()[0].owner);
#endif
}

TEST_F(Messages, LoadLimitsCutPatterns) {
  // Message 73 has 131 characters; the abort/retry/ignore pattern keeps 126.
  char full[300] = {0};
  // The buffer is larger than the text, so this is the uncut string to compare with.
  LoadStringA(State.Instance, 73, full, sizeof full);
  // Pins the length: if the text were ever shortened to 126 characters or fewer, the comparison
  // below would no longer show a cut.
  ASSERT_EQ(131, lstrlenA(full));
  MessageScript script({IDABORT});
  AskAbortRetryIgnore(nullptr, 73, "unused");
  EXPECT_EQ(std::string(full, 126), script.boxes()[0].text);
}

TEST_F(Messages, CreateQuestionHasTwoEmptyLinesBetweenSentences) {
  MessageScript script({IDYES});
  // The path goes into the middle of the pattern. The expected text also fixes the space before
  // the first line break.
  ShowMessageText(nullptr, 49, "D:\\A\\B", 0x24);
  EXPECT_EQ("The directory D:\\A\\B does not exist. \n\nDo you want to create it?\n\n"
            "If you choose \"No\", you will have to re-enter a different location.",
            script.boxes()[0].text);
}

TEST_F(Messages, LongPathsAreBoundedToTheResultBuffer) {
  // A 259-character path keeps its end (the file name) behind "...".
  std::string path = "C:\\" + std::string(247, 'd') + "\\file.dll";
  // 3 characters for the drive, 247 for the folder and 9 for the backslash and file name make 259,
  // the longest path that fits MAX_PATH with its terminator.
  ASSERT_EQ(259u, path.size());
  // ReportError has no path parameter and reads this one; the other routines in the table get the
  // same path as an argument.
  lstrcpyA(State.ErrorPath, path.c_str());
  struct Case {
    const char* what;
    void (*show)(const char*);
    size_t limit;  // result buffer, terminator included
    const char* tail;
  } cases[] = {
    {"ReportError 34", [](const char*) { ReportError(nullptr, 34); }, 260, "\\file.dll: read error!"},
    {"ReportError 39", [](const char*) { ReportError(nullptr, 39); }, 260,
     "\\file.dll in use! Please, close all applications and retry."},
    {"AskRetryCancel 35", [](const char* p) { AskRetryCancel(nullptr, 35, p); }, 260, "\\file.dll: write error!"},
    {"AskAbortRetryIgnore 36", [](const char* p) { AskAbortRetryIgnore(nullptr, 36, p); }, 256,
     "\\file.dll: Cannot remove this file because it is write protected."},
  };
  for (const Case& c : cases) {
    MessageScript script({IDOK});
    c.show(path.c_str());
    const std::string& text = script.boxes()[0].text;
    // The result must fill its buffer exactly. For ReportError 34 that is 259 characters: ": read
    // error!" takes 13, which leaves 246 for the path, namely "..." and its last 243 characters.
    EXPECT_EQ(c.limit - 1, text.size()) << c.what;
    EXPECT_EQ(0u, text.find("...")) << c.what;
    EXPECT_EQ(std::string(c.tail), text.substr(text.size() - strlen(c.tail))) << c.what;
  }
  // The 512-byte buffer of ShowMessageText holds the whole text.
  MessageScript script({IDOK});
  // 14 characters before the path, 259 of path and the exclamation mark make 274, so nothing is
  // shortened here.
  ShowMessageText(nullptr, 41, path.c_str(), 0x30);
  EXPECT_EQ("Cannot create " + path + "!", script.boxes()[0].text);
}
