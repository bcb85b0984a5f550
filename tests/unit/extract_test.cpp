// Writing archive entries as files: target creation and its prompts, the
// directory chain of a name with sub-directories, and the decode into the
// target, from a small setup file built in a temporary directory.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "common/run_ledger.h"
#include "archive/directory.h"
#include "archive/crc32.h"
#include "archive/extract.h"
#include "common/memory.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "test_support.h"
#ifndef _WIN32
#include "host/faults.h"
#else
#include "common/test_seams.h"
#undef MessageBoxA
#undef SystemVerFindFileA
#undef GetShortPathNameW
#undef CreateDirectoryA
#undef RegSetValueExA
#endif

// What ExtractEntry reports to the run's ledger while a test answers for it: the
// events in order, and the answer to each LEDGER_FILE_TO_CREATE and LEDGER_FOLDER_TO_MAKE.
struct Watch {
  struct Event {
    int kind;
    std::string path;
  };
  static std::vector<Event>& Events() {
    static std::vector<Event> events;
    return events;
  }
  static std::vector<BOOL>& Answers() {
    static std::vector<BOOL> answers;
    return answers;
  }
  static BOOL Record(int kind, const char* path) {
    Events().push_back({kind, path});
    if (kind == LEDGER_FILE_CREATED || kind == LEDGER_FOLDER_MADE || Answers().empty()) return TRUE;
    BOOL answer = Answers().front();
    Answers().erase(Answers().begin());
    return answer;
  }
  explicit Watch(std::vector<BOOL> answers = {}) {
    Events().clear();
    Answers() = std::move(answers);
    g_ledgerSeam = Record;
  }
  ~Watch() { g_ledgerSeam = nullptr; }
  int Count(int kind) const {
    int n = 0;
    for (const Event& e : Events()) n += e.kind == kind;
    return n;
  }
  int Creations() const { return Count(LEDGER_FILE_CREATED); }
};

namespace {

typedef std::vector<BYTE> Bytes;

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Stored blocks: a 4-bit header (7 stored, bit 3 last block), four alignment
// bits, LEN least significant byte first, then the bytes. No NLEN.
void AppendStored(Bytes* stream, const BYTE* data, size_t length, bool last) {
  stream->push_back(last ? 0x0F : 0x07);
  stream->push_back((BYTE)length);
  stream->push_back((BYTE)(length >> 8));
  stream->insert(stream->end(), data, data + length);
}

Bytes Stored(const Bytes& content) {
  Bytes stream;
  AppendStored(&stream, content.data(), content.size(), true);
  return stream;
}

// More than one 32 KB buffer in both directions, in two stored blocks.
Bytes BigContent() {
  Bytes b(70000);
  for (size_t i = 0; i < b.size(); ++i) b[i] = (BYTE)(i * 7 + i / 251);
  return b;
}

Bytes StoredInTwoBlocks(const Bytes& content) {
  Bytes stream;
  AppendStored(&stream, content.data(), 40000, false);
  AppendStored(&stream, content.data() + 40000, content.size() - 40000, true);
  return stream;
}

Bytes AllByteValues() {
  Bytes b(256);
  for (int i = 0; i < 256; ++i) b[i] = (BYTE)i;
  return b;
}

struct EntrySpec {
  WORD flags;
  const char* name;
  Bytes stream;
  Bytes content;  // what the stream decodes to
};

enum { kAlpha, kOmega, kBig, kFixed, kBroken, kEntryCount };

// alpha and omega have names of the same length but differ in the version
// fields, so their DataOffsets stand 8 bytes apart within the record.
std::vector<EntrySpec> Entries() {
  return {
    {RF_VERSIONED, "alpha.txt", Stored(Text("alpha entry\r\n")), Text("alpha entry\r\n")},
    {RF_SUPPORT, "omega.txt", Stored(AllByteValues()), AllByteValues()},
    {0x0016, "kdrs32.dll", StoredInTwoBlocks(BigContent()), BigContent()},
    // One fixed block: a, b, c, then a match of length 6 at distance 3.
    {0x0000, "fixed.txt", {0x9D, 0x98, 0x94, 0x0C, 0x41, 0x00}, Text("abcabcabc")},
    // Block type 0 is invalid: the decoder's result 2.
    {0x0000, "broken.dat", {0x00, 0x00}, Bytes()},
  };
}

const int kTargetTooLong = 38;  // "Invalid directory!"

#ifdef _WIN32
// A second handle that shares reading only: the probe's read-only open still
// works while re-creating the file (write access) fails, as for a
// write-protected file.
class WriteProtect {
 public:
  explicit WriteProtect(const std::string& path)
      : h_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~WriteProtect() {
    if (ok()) CloseHandle(h_);
  }
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};
#else
class WriteProtect {
 public:
  explicit WriteProtect(const std::string& path) : path_(path), ok_(DenyWrites(path)) {}
  ~WriteProtect() {
    if (ok_) AllowWrites(path_);
  }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  bool ok_;
};
#endif

std::string CurrentDirectory() {
  char buf[1024] = {0};
  GetCurrentDirectoryA(sizeof buf, buf);
  return buf;
}

bool SamePath(const std::string& a, const std::string& b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

HWND const kProgressWindow = (HWND)(intptr_t)0x5150;
HWND const kMainWindow = (HWND)(intptr_t)0x4D41;

class ExtractTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreatePathBuffers());
    startDirectory_ = CurrentDirectory();
    entries_ = Entries();
    BuildSetupFile();
    State.SetupFileHandle = _lopen(setupPath_.c_str(), OF_READ);
    ASSERT_NE(HFILE_ERROR, State.SetupFileHandle);
    State.ProgressWindow = kProgressWindow;
    State.MainWindow = kMainWindow;
    lstrcpyA(State.AppCaption, "Zephyron! Installer");
#ifndef _WIN32
    hostfaults::Reset();
#endif
  }

  void TearDown() override {
#ifndef _WIN32
    hostfaults::Reset();
#endif
    if (State.SetupFileHandle != HFILE_ERROR) _lclose(State.SetupFileHandle);
    State.SetupFileHandle = HFILE_ERROR;
#ifdef _WIN32
    LedgerEndRun();  // the folders that the extractions made
#endif
    SetCurrentDirectoryA(startDirectory_.c_str());
    FreePathBuffers();
  }

  // An image, the directory with zero padding, then the streams.
  void BuildSetupFile() {
    const size_t kImage = 0x180;
    size_t directorySize = 16;
    for (const EntrySpec& e : entries_) directorySize += RecordSizeFor(e.flags, (DWORD)strlen(e.name));
    directory_.assign(directorySize, 0);
    Bytes file(kImage, 0xCC);
    file.resize(kImage + directorySize, 0);
    size_t at = 0;
    for (const EntrySpec& e : entries_) {
      DWORD offset = (DWORD)file.size();
      file.insert(file.end(), e.stream.begin(), e.stream.end());
      records_.push_back(directory_.data() + at);
      at += WriteDirectoryRecord(directory_.data() + at, e.flags, (WORD)((e.content.size() + 1023) / 1024), e.name, 0x00050006, 0x00070008, offset,
                                 (DWORD)e.stream.size());
    }
    std::copy(directory_.begin(), directory_.end(), file.begin() + kImage);
    setupPath_ = pack_.file("setup.exe");
    ASSERT_TRUE(WriteWholeFile(setupPath_, file));
  }

  int Extract(int entry, const std::string& name, const std::string& directory) {
    return ExtractEntry(name.c_str(), records_[entry], directory.c_str());
  }
  int Extract(int entry) { return Extract(entry, entries_[entry].name, out_.path()); }

  Bytes Contents(const std::string& path) {
    Bytes b;
    EXPECT_TRUE(ReadWholeFile(path, &b)) << path;
    return b;
  }

  void ExpectBox(const RecordedBox& box, HWND owner, const std::string& text, const std::string& caption, UINT type) {
    EXPECT_EQ(owner, box.owner);
    EXPECT_EQ(text, box.text);
    EXPECT_EQ(caption, box.caption);
    EXPECT_EQ(type, box.type);
  }

  TempDir pack_, out_;
  std::string setupPath_, startDirectory_;
  std::vector<EntrySpec> entries_;
  Bytes directory_;
  std::vector<const BYTE*> records_;
};

TEST_F(ExtractTest, EntriesInAnyOrderAndRepeated) {
  MessageScript noBoxes;
  const int order[] = {kFixed, kBig, kAlpha, kOmega, kAlpha, kBig, kFixed};
  for (int entry : order) {
    SCOPED_TRACE(entries_[entry].name);
    Watch watch;
    ASSERT_EQ(RESULT_OK, Extract(entry));
    EXPECT_EQ(1, watch.Creations());
    EXPECT_EQ(out_.path() + entries_[entry].name, std::string(State.TargetPath));
    EXPECT_EQ(entries_[entry].content, Contents(out_.file(entries_[entry].name)));
  }
}

TEST_F(ExtractTest, ExistingLongerFileIsTruncated) {
  MessageScript noBoxes;
  ASSERT_TRUE(WriteWholeFile(out_.file("alpha.txt"), Bytes(5000, 'x')));
  ASSERT_EQ(RESULT_OK, Extract(kAlpha));
  EXPECT_EQ(entries_[kAlpha].content, Contents(out_.file("alpha.txt")));
}

TEST_F(ExtractTest, DataOffsetDependsOnTheVersionFields) {
  ASSERT_EQ(strlen(entries_[kAlpha].name), strlen(entries_[kOmega].name));
  EXPECT_EQ(RecordTailOffset(records_[kOmega]) + 8, RecordTailOffset(records_[kAlpha]));
  MessageScript noBoxes;
  ASSERT_EQ(RESULT_OK, Extract(kAlpha, "a.out", out_.path()));
  ASSERT_EQ(RESULT_OK, Extract(kOmega, "o.out", out_.path()));
  EXPECT_EQ(entries_[kAlpha].content, Contents(out_.file("a.out")));
  EXPECT_EQ(entries_[kOmega].content, Contents(out_.file("o.out")));
}

TEST_F(ExtractTest, EmptyDirectoryAndFullPathWritesThatPath) {
  // As at start-up: the temporary logo file exists, empty.
  MessageScript noBoxes;
  std::string full = out_.file("Tmp1A2B.tmp");
  ASSERT_TRUE(WriteWholeFile(full, Bytes()));
  ASSERT_EQ(RESULT_OK, Extract(kOmega, full, ""));
  EXPECT_EQ(full, std::string(State.TargetPath));
  EXPECT_EQ(entries_[kOmega].content, Contents(full));

  std::string fresh = out_.file("fresh.bin");
  ASSERT_EQ(RESULT_OK, Extract(kAlpha, fresh, ""));
  EXPECT_EQ(entries_[kAlpha].content, Contents(fresh));
}

TEST_F(ExtractTest, NameWithSubDirectoriesCreatesThemWithoutAPrompt) {
  // Each level is tested by making it the current directory, so the current
  // directory ends at the deepest level that existed before.
  for (bool libExisted : {false, true}) {
    SCOPED_TRACE(libExisted ? "lib existed" : "nothing existed");
    TempDir out;
    std::string lib = out.path() + "lib", plug = lib + kSep + "plug";
    if (libExisted) ASSERT_EQ(0, _mkdir(lib.c_str()));
    SetCurrentDirectoryA(startDirectory_.c_str());
    MessageScript noBoxes;
    ASSERT_EQ(RESULT_OK, Extract(kAlpha, "lib\\plug\\alpha.txt", out.path()));
    EXPECT_TRUE(DirectoryExists(plug));
    EXPECT_EQ(entries_[kAlpha].content, Contents(plug + kSep + "alpha.txt"));
    std::string current = CurrentDirectory();
    EXPECT_TRUE(SamePath(libExisted ? lib : startDirectory_, current)) << current;
    SetCurrentDirectoryA(startDirectory_.c_str());
  }
}

TEST_F(ExtractTest, NameWithoutBackslashInMissingDirectoryPromptsAtOnce) {
  std::string missing = out_.path() + "missing" + kSep;
  std::string target = missing + "alpha.txt";
  struct { std::vector<int> answers; int result; } cases[] = {
    {{IDCANCEL}, RESULT_STOPPED},
    {{IDRETRY, IDRETRY, IDCANCEL}, RESULT_STOPPED},
    {{0}, ERR_NO_MEMORY},  // the box could not be shown
  };
  for (auto& c : cases) {
    MessageScript script(c.answers);
    Watch watch;
    EXPECT_EQ(c.result, Extract(kAlpha, "alpha.txt", missing));
    EXPECT_EQ(0, watch.Creations());
    ASSERT_EQ(c.answers.size(), script.boxes().size());
    for (const RecordedBox& box : script.boxes())
      ExpectBox(box, kProgressWindow, target + ": write error!", "<none>", 0x35);
    EXPECT_FALSE(DirectoryExists(missing));
    EXPECT_FALSE(FileExists(target));
    EXPECT_TRUE(SamePath(startDirectory_, CurrentDirectory()));
  }
}

TEST_F(ExtractTest, WriteProtectedExistingTarget) {
  std::string target = out_.file("alpha.txt");
  const Bytes old = Text("the copy that was there before, longer than the entry");
  struct { std::vector<int> answers; int result; } cases[] = {
    {{IDIGNORE}, RESULT_OK},
    {{IDABORT}, RESULT_STOPPED},
    {{IDRETRY, IDRETRY, IDIGNORE}, RESULT_OK},
    {{IDRETRY, IDABORT}, RESULT_STOPPED},
    {{0}, ERR_NO_MEMORY},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.answers.size());
    ASSERT_TRUE(WriteWholeFile(target, old));
    {
      WriteProtect protect(target);
      if (!protect.ok()) GTEST_SKIP() << "cannot write-protect a file here";
      MessageScript script(c.answers);
      Watch watch;
      EXPECT_EQ(c.result, Extract(kAlpha));
      EXPECT_EQ(0, watch.Creations());
      ASSERT_EQ(c.answers.size(), script.boxes().size());
      for (const RecordedBox& box : script.boxes())
        ExpectBox(box, kProgressWindow, target + ": Cannot remove this file because it is write protected.",
                  "<none>", 0x32);
    }
    EXPECT_EQ(old, Contents(target));
  }
}

TEST_F(ExtractTest, WriteProtectionLiftedBeforeRetry) {
  // Retry really tries again: once the file can be written, it is.
  std::string target = out_.file("alpha.txt");
  ASSERT_TRUE(WriteWholeFile(target, Text("old")));
  {
    WriteProtect protect(target);
    if (!protect.ok()) GTEST_SKIP() << "cannot write-protect a file here";
    MessageScript script({IDIGNORE});
    ASSERT_EQ(RESULT_OK, Extract(kAlpha));
  }
  MessageScript noBoxes;
  ASSERT_EQ(RESULT_OK, Extract(kAlpha));
  EXPECT_EQ(entries_[kAlpha].content, Contents(target));
}

// The placement's watch is asked before every attempt to create the target,
// a Retry's too; a refusal counts as a failed creation, so the user is asked,
// and nothing is created until the watch agrees. Folders of the name are
// announced before they are made, and a refused one is not made.
TEST_F(ExtractTest, WatchIsAskedBeforeEveryCreation) {
  struct Case {
    const char* what;
    bool existing;
    std::string name;
    std::vector<BOOL> watchAnswers;
    std::vector<int> boxAnswers;
    const char* ending;
    int result, creates, folders;
  } cases[] = {
    {"existing, refused once, Retry", true, "alpha.txt", {FALSE, TRUE}, {IDRETRY},
     ": Cannot remove this file because it is write protected.", RESULT_OK, 2, 0},
    {"existing, refused, Abort", true, "alpha.txt", {FALSE}, {IDABORT},
     ": Cannot remove this file because it is write protected.", RESULT_STOPPED, 1, 0},
    {"new, refused, Cancel", false, "alpha.txt", {FALSE}, {IDCANCEL}, ": write error!", RESULT_STOPPED, 1, 0},
    {"folder refused, Cancel", false, "sub\\alpha.txt", {FALSE, FALSE}, {IDCANCEL}, ": write error!", RESULT_STOPPED,
     1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir out;
    const std::string target = out.path() + c.name;
    const Bytes old = Text("there before");
    if (c.existing) ASSERT_TRUE(WriteWholeFile(target, old));
    MessageScript script(c.boxAnswers);
    Watch watch(c.watchAnswers);
    EXPECT_EQ(c.result, Extract(kAlpha, c.name, out.path()));
    EXPECT_EQ(c.creates, watch.Count(LEDGER_FILE_TO_CREATE));
    EXPECT_EQ(c.folders, watch.Count(LEDGER_FOLDER_TO_MAKE));
    EXPECT_EQ(c.result == RESULT_OK ? 1 : 0, watch.Creations());
    ASSERT_EQ(c.boxAnswers.size(), script.boxes().size());
    EXPECT_EQ(std::string(State.TargetPath) + c.ending, script.boxes()[0].text);
    for (const Watch::Event& e : Watch::Events())
      if (e.kind == LEDGER_FILE_TO_CREATE || e.kind == LEDGER_FILE_CREATED) EXPECT_EQ(std::string(State.TargetPath), e.path);
    if (c.result == RESULT_OK)
      EXPECT_EQ(entries_[kAlpha].content, Contents(target));
    else if (c.existing)
      EXPECT_EQ(old, Contents(target));
    else
      EXPECT_FALSE(FileExists(target));
    if (c.folders) EXPECT_FALSE(DirectoryExists(out.path() + "sub"));
    SetCurrentDirectoryA(startDirectory_.c_str());
  }
}

TEST_F(ExtractTest, PathLimit) {
  MessageScript noBoxes;
  const std::string dir = out_.path();
  const int room = PATH_SIZE - 1 - (int)dir.size();
  ASSERT_GT(room, 20);
  struct { std::string name; std::string directory; int result; } cases[] = {
    {std::string(room, 'n'), dir, RESULT_OK},
    {std::string(room + 1, 'n'), dir, kTargetTooLong},
    {"deep\\" + std::string(room - 4, 'n'), dir, kTargetTooLong},
    {"x", dir + std::string(room, 'd') + kSep, kTargetTooLong},
    {dir + std::string(room + 1, 'f'), "", kTargetTooLong},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    lstrcpyA(State.TargetPath, "before");
    std::string path = c.directory + c.name;
    Watch watch;
    EXPECT_EQ(c.result, Extract(kAlpha, c.name, c.directory));
    EXPECT_EQ(c.result == RESULT_OK ? 1 : 0, watch.Creations());
    if (c.result == RESULT_OK) {
      EXPECT_EQ(path, std::string(State.TargetPath));
      EXPECT_EQ(entries_[kAlpha].content, Contents(path));
    } else {
      EXPECT_STREQ("before", State.TargetPath);
      EXPECT_FALSE(FileExists(path));
      EXPECT_FALSE(DirectoryExists(dir + "deep"));
    }
  }
}

TEST_F(ExtractTest, FailuresAfterTheTargetWasCreated) {
  MessageScript noBoxes;
  Watch watch;
  // Invalid data: the decoder's own result; the target stays, as far as written.
  EXPECT_EQ(DECODE_BAD_BLOCK, Extract(kBroken));
  EXPECT_EQ(1, watch.Creations());
  EXPECT_TRUE(FileExists(out_.file("broken.dat")));

  // The setup file cannot be positioned at the entry's data.
  _lclose(State.SetupFileHandle);
  State.SetupFileHandle = HFILE_ERROR;
  EXPECT_EQ(ERR_READ, Extract(kAlpha));
  EXPECT_TRUE(FileExists(out_.file("alpha.txt")));
}

#ifdef _WIN32
TEST_F(ExtractTest, TargetInUseWithoutSharingCountsAsMissing) {
  // The read-only probe fails as well, so the file is taken for one that did
  // not exist: the write-error prompt, not the write-protection one.
  std::string target = out_.file("alpha.txt");
  ASSERT_TRUE(WriteWholeFile(target, Text("in use")));
  ASSERT_TRUE(DenyWrites(target));
  {
    MessageScript script({IDRETRY, IDCANCEL});
    EXPECT_EQ(RESULT_STOPPED, Extract(kAlpha));
    ASSERT_EQ(2u, script.boxes().size());
    for (const RecordedBox& box : script.boxes())
      ExpectBox(box, kProgressWindow, target + ": write error!", "<none>", 0x35);
  }
  AllowWrites(target);
  EXPECT_EQ(Text("in use"), Contents(target));
}
#else
TEST_F(ExtractTest, FailingChainEndsAtThePrompt) {
  // locked: exists but nothing can be created in it.
  std::string locked = out_.path() + "locked";
  ASSERT_EQ(0, _mkdir(locked.c_str()));
  WriteProtect protect(locked);
  if (!protect.ok()) GTEST_SKIP() << "cannot write-protect a directory here";
  struct { std::string name; std::string directory; std::string expectedCurrent; } cases[] = {
    // Nothing in the name is missing: the chain moves into it and gives up.
    {"locked\\alpha.txt", out_.path(), locked},
    // The missing level cannot be made.
    {"locked\\new\\alpha.txt", out_.path(), locked},
    {"new\\alpha.txt", locked + kSep, startDirectory_},
    // No backslash: straight to the prompt.
    {"alpha.txt", locked + kSep, startDirectory_},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetCurrentDirectoryA(startDirectory_.c_str());
    MessageScript script({IDRETRY, IDCANCEL});
    EXPECT_EQ(RESULT_STOPPED, Extract(kAlpha, c.name, c.directory));
    std::string target = c.directory + c.name;
    ASSERT_EQ(2u, script.boxes().size());
    for (const RecordedBox& box : script.boxes())
      ExpectBox(box, kProgressWindow, target + ": write error!", "<none>", 0x35);
    EXPECT_TRUE(SamePath(c.expectedCurrent, CurrentDirectory())) << CurrentDirectory();
    EXPECT_FALSE(FileExists(target));
    EXPECT_FALSE(DirectoryExists(locked + kSep + "new"));
  }
}

TEST_F(ExtractTest, NoMemoryGives37AndLeaksNothing) {
  MessageScript noBoxes;
  int localBefore = hostfaults::LiveLocalBlocks(), globalBefore = hostfaults::LiveGlobalBlocks();
  hostfaults::Reset();
  ASSERT_EQ(RESULT_OK, Extract(kFixed));
  int allocations = hostfaults::AllocCalls();
  ASSERT_GE(allocations, 4);
  // The first four are the two streams (record, buffer each); the decoder's
  // own allocations fail with its out-of-memory result.
  for (int n = 1; n <= allocations; ++n) {
    SCOPED_TRACE(n);
    hostfaults::Reset();
    hostfaults::FailAlloc(n);
    EXPECT_EQ(n <= 4 ? ERR_NO_MEMORY : DECODE_NO_MEMORY, Extract(kFixed));
    EXPECT_EQ(localBefore, hostfaults::LiveLocalBlocks());
    EXPECT_EQ(globalBefore, hostfaults::LiveGlobalBlocks());
  }

  // The work buffer of the directory chain.
  hostfaults::Reset();
  hostfaults::FailAlloc(1);
  EXPECT_EQ(ERR_NO_MEMORY, Extract(kAlpha, "sub\\alpha.txt", out_.path()));
  EXPECT_FALSE(DirectoryExists(out_.path() + "sub"));
  EXPECT_EQ(localBefore, hostfaults::LiveLocalBlocks());
}

TEST_F(ExtractTest, WriteFailureDuringTheDecodePrompts) {
  // A small entry reaches the file in the output stream's final write.
  struct { int entry; std::vector<int> answers; int result; bool complete; } cases[] = {
    {kAlpha, {IDCANCEL}, RESULT_STOPPED, false},
    {kAlpha, {IDRETRY}, RESULT_OK, true},
    {kBig, {IDCANCEL}, RESULT_STOPPED, false},
    {kBig, {IDRETRY}, RESULT_OK, true},
    // A prompt that cannot be shown is want of memory, not a Cancel.
    {kAlpha, {0}, ERR_NO_MEMORY, false},
    {kBig, {0}, ERR_NO_MEMORY, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(entries_[c.entry].name);
    std::string target = out_.file(entries_[c.entry].name);
    MessageScript script(c.answers);
    Watch watch;
    hostfaults::Reset();
    hostfaults::FailWrite(1);
    EXPECT_EQ(c.result, Extract(c.entry));
    EXPECT_EQ(1, watch.Creations());  // created, even when left incomplete
    ASSERT_EQ(c.answers.size(), script.boxes().size());
    ExpectBox(script.boxes()[0], kMainWindow, target + ": write error!", "Zephyron! Installer", 0x35);
    EXPECT_EQ(c.complete, entries_[c.entry].content == Contents(target));
  }
}

TEST_F(ExtractTest, ReadFailureOfTheSetupFilePrompts) {
  lstrcpyA(State.ErrorPath, setupPath_.c_str());
  struct { std::vector<int> answers; int result; } cases[] = {
    {{IDCANCEL}, RESULT_STOPPED},
    {{IDRETRY}, RESULT_OK},
    {{0}, ERR_NO_MEMORY},  // the box could not be shown
  };
  for (auto& c : cases) {
    MessageScript script(c.answers);
    hostfaults::Reset();
    hostfaults::FailRead(1);
    EXPECT_EQ(c.result, Extract(kBig));
    ASSERT_EQ(1u, script.boxes().size());
    ExpectBox(script.boxes()[0], kMainWindow, setupPath_ + ": read error!", "Zephyron! Installer", 0x35);
    if (c.result == RESULT_OK) EXPECT_EQ(entries_[kBig].content, Contents(out_.file("kdrs32.dll")));
  }
}
#endif

}  // namespace

// A stream that decodes to another size than its record says is damaged and
// must not count as installed (the only check a record without the integrity
// extension gets beyond the decoder's own).
TEST_F(ExtractTest, SizeThatDisagreesWithTheRecordIsInvalidData) {
  Watch watch;
  std::vector<BYTE> record(records_[kBig], records_[kBig] + RecordLength(records_[kBig]));
  WriteU16(record.data() + 4, (WORD)(RecordSizeKB(record.data()) - 1));
  EXPECT_EQ(DECODE_INVALID, ExtractEntry("kdrs32.dll", record.data(), out_.path().c_str()));
  EXPECT_EQ(1, watch.Creations());
}

// A record that carries the integrity extension: its stream is read to
// PackedSize, never further, and must match the CRC-32 that it carries.
TEST_F(ExtractTest, StreamIsCheckedAgainstTheCrcOfItsRecord) {
  MessageScript noBoxes;
  Bytes file = Contents(setupPath_);
  HGLOBAL tableBlock = nullptr;
  const DWORD* table = CreateCrc32Table(&tableBlock);
  ASSERT_NE(nullptr, table);
  auto extended = [&](int entry, DWORD packedSize, DWORD crc) {
    std::vector<BYTE> r(records_[entry], records_[entry] + RecordLength(records_[entry]));
    WriteU32(r.data() + RecordTailOffset(r.data()) + 6, packedSize);
    r.insert(r.end(), {'Z', 'I', 'C', '1', 0, 0, 0, 0});
    WriteU32(r.data() + r.size() - 4, crc);
    WriteU16(r.data(), (WORD)r.size());
    return r;
  };
  auto crcOf = [&](DWORD offset, DWORD size) { return UpdateCrc32(table, 0, file.data() + offset, size); };
  const BYTE* fixed = records_[kFixed];
  DWORD offset = RecordDataOffset(fixed), size = RecordPackedSize(fixed);
  // kFixed's stream is followed by another one: a reader that went on past
  // PackedSize would take those bytes into the CRC.
  ASSERT_LT(offset + size, file.size());
  DWORD rest = (DWORD)file.size() - offset;
  struct {
    const char* what;
    std::vector<BYTE> record;
    int result;
  } cases[] = {
      {"the stream matches", extended(kFixed, size, crcOf(offset, size)), RESULT_OK},
      {"the stream does not match", extended(kFixed, size, crcOf(offset, size) ^ 0x00010000), ERR_DAMAGED},
      {"PackedSize past the end of the file", extended(kFixed, rest + 10, crcOf(offset, rest)), ERR_DAMAGED},
      {"PackedSize shorter than the stream", extended(kFixed, size - 2, crcOf(offset, size - 2)), DECODE_INVALID},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, ExtractEntry(entries_[kFixed].name, c.record.data(), out_.path().c_str()));
    if (c.result == RESULT_OK) EXPECT_EQ(entries_[kFixed].content, Contents(out_.file(entries_[kFixed].name)));
  }
  FreeGlobalBlock(&tableBlock);
#ifndef _WIN32
  EXPECT_EQ(0, hostfaults::LiveGlobalBlocks()) << "the extraction's CRC table is released";
#endif
}
