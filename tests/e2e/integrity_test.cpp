// One changed byte in each place of the setup file that an integrity value
// covers. Changes that the start-up sees (the image, a record, the block at
// the start of the padding, the logo that the start-up unpacks) are refused
// with message 44 before the first page; changes inside an installed entry's
// stream (early, middle and last byte, a stored block) are found when that
// entry is read, and the installation rolls back. Either way the machine is
// as before, and setuppack verify fails the file too.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "install_harness.h"

namespace e2e {
namespace {

const char kInstallDir[] = "C:\\Tovan\\Zephyron";

// The entry whose stream the installation cases change: a program file in
// the middle of the payload, Huffman-coded.
const char kModule[] = "npsa32.exe";
// An entry of random bytes added to the demo entries: its stream is stored
// blocks.
const char kRandomEntry[] = "random.bin";

struct Change {
  const char* name;
  bool atStart;  // refused before the first page; otherwise at the entry
  // The file offset of the byte to change; SIZE_MAX when the payload lacks
  // what the case needs.
  size_t (*where)(const std::vector<uint8_t>& file, const PayloadLayout& l);
};

size_t RecordsEnd(const PayloadLayout& l) { return l.records.back().at + l.records.back().length; }

const PayloadRecord* Stream(const PayloadLayout& l, const char* name) {
  const PayloadRecord* r = l.Find(name);
  return r && r->packedSize >= 16 ? r : nullptr;
}

const Change kChanges[] = {
    {"ImageDosStubText", true,
     [](const std::vector<uint8_t>& f, const PayloadLayout&) -> size_t {
       // A byte that the loader never reads: the text of the DOS stub.
       for (size_t i = 0; i + 11 < 0x200 && i + 11 < f.size(); ++i)
         if (memcmp(&f[i], "Win32 only.", 11) == 0) return i + 5;
       return SIZE_MAX;
     }},
    {"ImageLocatorLanguageId", true,
     [](const std::vector<uint8_t>&, const PayloadLayout& l) -> size_t { return l.markerAt + 28; }},
    {"RecordSizeKB", true,
     [](const std::vector<uint8_t>&, const PayloadLayout& l) -> size_t {
       const PayloadRecord* r = l.Find(kModule);
       return r ? r->at + 4 : SIZE_MAX;
     }},
    {"RecordStreamCrc", true,
     [](const std::vector<uint8_t>&, const PayloadLayout& l) -> size_t {
       const PayloadRecord* r = l.Find(kModule);
       return r && r->hasCrc ? r->at + r->fieldsEnd + 5 : SIZE_MAX;
     }},
    {"PaddingBlockTag", true, [](const std::vector<uint8_t>&, const PayloadLayout& l) { return RecordsEnd(l); }},
    {"PaddingBlockRecordsCrc", true,
     [](const std::vector<uint8_t>&, const PayloadLayout& l) { return RecordsEnd(l) + 4; }},
    {"PaddingBlockImageCrc", true,
     [](const std::vector<uint8_t>&, const PayloadLayout& l) { return RecordsEnd(l) + 11; }},
    {"LogoStreamMiddle", true,
     [](const std::vector<uint8_t>&, const PayloadLayout& l) -> size_t {
       const PayloadRecord* r = Stream(l, "logo.bmp");
       return r ? r->dataOffset + r->packedSize / 2 : SIZE_MAX;
     }},
    {"StreamEarlyByte", false,
     [](const std::vector<uint8_t>&, const PayloadLayout& l) -> size_t {
       const PayloadRecord* r = Stream(l, kModule);
       return r ? r->dataOffset + 8 : SIZE_MAX;
     }},
    {"StreamMiddleByte", false,
     [](const std::vector<uint8_t>&, const PayloadLayout& l) -> size_t {
       const PayloadRecord* r = Stream(l, kModule);
       return r ? r->dataOffset + r->packedSize / 2 : SIZE_MAX;
     }},
    {"StreamLastByte", false,
     [](const std::vector<uint8_t>&, const PayloadLayout& l) -> size_t {
       const PayloadRecord* r = Stream(l, kModule);
       return r ? r->dataOffset + r->packedSize - 1 : SIZE_MAX;
     }},
    {"StoredBlock", false,
     [](const std::vector<uint8_t>&, const PayloadLayout& l) -> size_t {
       const PayloadRecord* r = Stream(l, kRandomEntry);
       return r ? r->dataOffset + r->packedSize / 2 : SIZE_MAX;
     }},
};

class IntegrityTest : public InstallScenario, public testing::WithParamInterface<Change> {
 protected:
  // The demo payload with one entry of random bytes more, built by this
  // version of setuppack (so it carries the integrity values).
  void BuildPayload() {
    std::mt19937 random(23);
    std::vector<uint8_t> data(150000);
    for (uint8_t& b : data) b = static_cast<uint8_t>(random());
    ASSERT_TRUE(WriteWholeFile(workDir_ + kRandomEntry, data));
    std::string path = BuildVariant("integrity", DemoEntries() + "entry " + kRandomEntry + "\n  source " +
                                                     UnixPath(workDir_ + kRandomEntry) + "\n");
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(ReadWholeFile(path, &payload_));
    std::string why;
    ASSERT_TRUE(ParsePayload(payload_, &layout, &why)) << why;
    for (const PayloadRecord& r : layout.records) ASSERT_TRUE(r.hasCrc) << r.name << " carries no CRC";
  }

  // setuppack verify of the file: its exit status.
  int Verify(const std::string& path) {
    std::string log;
    return RunHostScript(ShellQuote(Env("E2E_SETUPPACK")) + " verify " + ShellQuote(UnixPath(path)), workDir_, &log,
                         120000);
  }

  std::vector<uint8_t> payload_;
  PayloadLayout layout;
};

TEST_P(IntegrityTest, ChangedByteIsRefusedAndNothingStays) {
  const Change& c = GetParam();
  BuildPayload();
  if (HasFatalFailure()) return;
  size_t at = c.where(payload_, layout);
  ASSERT_NE(at, SIZE_MAX) << "the payload does not have what " << c.name << " changes";
  ASSERT_LT(at, payload_.size());
  std::vector<uint8_t> bytes = payload_;
  bytes[at] ^= 0x10;
  std::string path = WriteSetup(bytes);
  EXPECT_NE(Verify(path), 0) << "setuppack verify accepts " << c.name;
  const std::string message = path + " is damaged or incomplete. Please obtain a new copy of the setup program.";

  PlaceBothBrowsers();
  MachineState before = Snapshot();
  SetupRun run;
  if (c.atStart) {
    ASSERT_TRUE(run.Start(path));
    HWND box = nullptr;
    ASSERT_TRUE(WaitMessageBox(run.pid(), message, &box, 15000));
    WindowQuery frame;
    frame.pid = run.pid();
    frame.cls = kMainClass;
    for (HWND main : FindWindows(frame)) {
      WindowQuery child;
      child.parent = main;
      child.cls = "#32770";
      EXPECT_TRUE(FindWindows(child).empty()) << "the wizard frame is shown";
    }
    ASSERT_TRUE(Click(box, IDOK));
    DWORD code = 0;
    ASSERT_TRUE(run.WaitExit(&code));
    EXPECT_EQ(code, 0xFFFFFFFFu);
  } else {
    HWND page = nullptr;
    ToBrowserPage(&run, Choices(), &page, path);
    if (HasFatalFailure()) return;
    InstallOutcome outcome;
    Install(&run, page, &outcome, [&](const std::string& box) { return box == message ? IDOK : 0; });
    if (HasFatalFailure()) return;
    EXPECT_EQ(outcome.boxes, std::vector<std::string>{message});
    EXPECT_TRUE(outcome.failed);
    // The entries before the changed one were written and are gone again;
    // the changed one never got its name in the list of written files.
    Leave(&run, outcome);
  }
  ExpectSameMachine(before, Snapshot(), std::string("after ") + c.name);
  ExpectNoLeftovers({SystemDir()});
  EXPECT_TRUE(NewTempFiles().empty()) << "left behind in " << TempDir() << ": " << NewTempFiles().front();
}

INSTANTIATE_TEST_SUITE_P(Setup, IntegrityTest, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

// With arguments the same refusals end with 1603, silently.
class IntegritySilentTest : public IntegrityTest {};

TEST_F(IntegritySilentTest, ChangedBytesFailWith1603) {
  BuildPayload();
  if (HasFatalFailure()) return;
  PlaceBothBrowsers();
  for (const char* name : {"PaddingBlockImageCrc", "StreamMiddleByte"}) {
    SCOPED_TRACE(name);
    const Change* c = nullptr;
    for (const Change& one : kChanges)
      if (strcmp(one.name, name) == 0) c = &one;
    ASSERT_NE(c, nullptr);
    std::vector<uint8_t> bytes = payload_;
    bytes[c->where(payload_, layout)] ^= 0x01;
    std::string path = WriteSetup(bytes, std::string(name) + ".exe");
    MachineState before = Snapshot();
    SetupRun run;
    ASSERT_TRUE(run.Start(path, std::string("/S /D=") + kInstallDir));
    DWORD code = 0;
    ASSERT_TRUE(run.WaitExit(&code, nullptr, 120000));
    EXPECT_EQ(code, 1603u);
    ExpectSameMachine(before, Snapshot(), std::string("after the silent run of ") + name);
  }
  // The unchanged file installs.
  SetupRun run;
  ASSERT_TRUE(run.Start(WriteSetup(payload_, "unchanged.exe"), std::string("/S /D=") + kInstallDir));
  DWORD code = 1;
  ASSERT_TRUE(run.WaitExit(&code, nullptr, 120000));
  EXPECT_EQ(code, 0u);
  EXPECT_TRUE(SameContent(std::string(kInstallDir) + "\\" + kRandomEntry, workDir_ + kRandomEntry));
}

}  // namespace
}  // namespace e2e
