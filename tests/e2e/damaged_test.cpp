// Damaged setup files: copies of the demo setup file with bytes changed. Each
// must be refused with message 44 before the first page, exit code -1.
#include <gtest/gtest.h>

#include "driver.h"
#include "wizard.h"

namespace e2e {
namespace {

// Runs the setup program on damaged copies of the demo file and expects each to be refused. A
// table pairs a name with a function that edits the bytes in memory, using the offsets of the
// parsed layout. The parameterized test applies one entry, writes the result as a new setup file
// and starts it. It then checks the message, the absence of the wizard frame, the exit code and
// the temporary directory, in that order, because the program ends once the message is answered.
struct Damage {
  const char* name;
  // Changes a copy of the setup file; returns false when the demo payload
  // does not have what the damage needs.
  bool (*apply)(std::vector<uint8_t>& file, const PayloadLayout& layout);
};

// Returns the first record with none of the three low flag bits set and a long enough name, or
// null. The pointer refers into the layout's own records, so it is valid only while they are.
const PayloadRecord* ProgramRecord(const PayloadLayout& layout, size_t minimumName) {
  for (const PayloadRecord& r : layout.records)
    if (!(r.flags & 0x0007) && r.name.size() >= minimumName) return &r;
  return nullptr;
}

// Writes a name of the same length as the record's own over it.
bool Rename(std::vector<uint8_t>& file, const PayloadLayout& layout, std::string (*make)(const std::string&)) {
  // Eight characters cover every replacement below: the longest prefix takes six, so substr never
  // starts past the end of the name.
  const PayloadRecord* r = ProgramRecord(layout, 8);
  if (!r) return false;
  std::string name = make(r->name);
  // An equal length keeps the terminator, the record length and all later offsets valid, so the
  // name's content is the only damage.
  if (name.size() != r->name.size()) return false;
  memcpy(&file[r->nameAt()], name.data(), name.size());
  return true;
}

// The lambdas capture nothing, which lets them convert to the plain function pointer. Each name
// becomes part of a test name, so it must be unique and free of spaces and punctuation.
const Damage kDamages[] = {
    {"CutInsideTheDirectory",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       // With a directory of 300 bytes at offset 1000, the file ends at 1150, while the recorded
       // size still says 300.
       f.resize(l.directoryOffset + l.directorySize / 2);
       return true;
     }},
    {"CutBeforeTheDirectory",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       f.resize(l.directoryOffset);
       return true;
     }},
    {"LastRecordRunsPastTheBlock",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       // The block ends in the middle of the last record.
       const PayloadRecord& last = l.records.back();
       // Only the recorded size shrinks, the file keeps its length. A last record of 40 bytes that
       // starts 200 bytes into the directory gives 220.
       Put32(f, l.directorySizeAt(), static_cast<uint32_t>(last.at - l.directoryOffset + last.length / 2));
       return true;
     }},
    {"RecordLengthBeyondTheBlock",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       Put16(f, l.records.back().at, 0xFFFF);
       return true;
     }},
    {"RecordLengthShorterThanItsFields",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       // The first record is a shared component with version fields: a
       // length that covers only its name leaves them outside.
       const PayloadRecord& first = l.records.front();
       Put16(f, first.at, static_cast<uint16_t>(8 + first.name.size()));
       return true;
     }},
    {"MoreEntriesThanRecords",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       Put16(f, l.entryCountAt(), static_cast<uint16_t>(l.entryCount + 1));
       return true;
     }},
    {"NameNotTerminatedInTheBlock",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       // The block ends inside the last record's name.
       const PayloadRecord& last = l.records.back();
       // Three characters of the name stay inside the block; its terminator falls outside.
       Put32(f, l.directorySizeAt(), static_cast<uint32_t>(last.nameAt() + 3 - l.directoryOffset));
       return true;
     }},
    {"NameWithParentComponent",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       return Rename(f, l, [](const std::string& n) { return "..\\" + n.substr(3); });
     }},
    {"NameWithInnerParentComponent",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       // Five characters replace five: "npsa32.exe" becomes "a\..\2.exe".
       return Rename(f, l, [](const std::string& n) { return "a\\..\\" + n.substr(5); });
     }},
    {"AbsoluteName",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       return Rename(f, l, [](const std::string& n) { return "\\" + n.substr(1); });
     }},
    {"NameWithDrive",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       return Rename(f, l, [](const std::string& n) { return "C:" + n.substr(2); });
     }},
    {"NameWithColon",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       return Rename(f, l, [](const std::string& n) { return n.substr(0, 4) + ":" + n.substr(5); });
     }},
    {"NameWithForwardSlash",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       return Rename(f, l, [](const std::string& n) { return n.substr(0, 3) + "/" + n.substr(4); });
     }},
    {"NameWithEmptyComponent",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       return Rename(f, l, [](const std::string& n) { return n.substr(0, 3) + "\\\\" + n.substr(5); });
     }},
    {"NameEndingInBackslash",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       return Rename(f, l, [](const std::string& n) { return n.substr(0, n.size() - 1) + "\\"; });
     }},
    {"NameWithADeviceComponent",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       // Windows reserves the device name even with an extension, so "nul.x" still counts as one.
       return Rename(f, l, [](const std::string& n) { return "nul.x\\" + n.substr(6); });
     }},
    {"RecordWithTheRunTimeMark",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       const PayloadRecord* r = ProgramRecord(l, 1);
       if (!r) return false;
       // The flags are the 16-bit word at offset 2 of the record; the other bits are kept.
       Put16(f, r->at + 2, static_cast<uint16_t>(r->flags | 0x2000));
       return true;
     }},
    {"EmptyName",
     [](std::vector<uint8_t>& f, const PayloadLayout& l) {
       const PayloadRecord* r = ProgramRecord(l, 1);
       if (!r) return false;
       f[r->nameAt()] = 0;
       return true;
     }},
};

class DamagedTest : public SetupTest, public testing::WithParamInterface<Damage> {};

TEST_P(DamagedTest, IsRefusedWithMessage44AndExitCodeMinusOne) {
  std::vector<uint8_t> bytes = demo_;
  ASSERT_TRUE(GetParam().apply(bytes, layout_)) << "the demo payload does not allow this damage";
  // An edit that happened to change nothing would start an intact setup file and prove nothing
  // about damage.
  ASSERT_NE(bytes, demo_);
  std::string path = WriteSetup(bytes);
  SetupRun run;
  ASSERT_TRUE(run.Start(path));
  const std::string message = path + " is damaged or incomplete. Please obtain a new copy of the setup program.";
  HWND box = nullptr;
  ASSERT_TRUE(WaitMessageBox(run.pid(), message, &box, 15000));
  // No page came before the message.
  WindowQuery frame;
  frame.pid = run.pid();
  frame.cls = kMainClass;
  // Looked up while the message box is still open, since answering it ends the run. The frame is a
  // child dialog of the main window, and "#32770" is the class of Windows dialogs.
  for (HWND main : FindWindows(frame)) {
    WindowQuery child;
    child.parent = main;
    child.cls = "#32770";
    EXPECT_TRUE(FindWindows(child).empty()) << "the wizard frame is shown";
  }
  ASSERT_TRUE(Click(box, IDOK));
  DWORD code = 0;
  ASSERT_TRUE(run.WaitExit(&code));
  // The exit code -1, read as an unsigned DWORD.
  EXPECT_EQ(code, 0xFFFFFFFFu);
  // Checked after the exit, when the program has had its chance to clean up. The streamed text is
  // evaluated only on failure, so front() is not called on an empty list.
  EXPECT_TRUE(NewTempFiles().empty()) << "left behind in " << TempDir() << ": " << NewTempFiles().front();
}

INSTANTIATE_TEST_SUITE_P(Setup, DamagedTest, testing::ValuesIn(kDamages),
                         [](const testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace e2e
