// build, verify, extract and list over small manifests: the layout of the
// file that build writes, every source byte back from extract, the problems
// that verify finds in damaged files, and the mistakes that stop a build
// without leaving an output behind.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <sys/stat.h>
#include <cstring>

#include "archive/directory.h"
#include "commands.h"
#include "common/bytes.h"
#include "fixtures.h"
#include "manifest.h"
#include "pe_version.h"
#include "setup_builder.h"
#include "setup_file.h"
#include "tool_error.h"
#include "verify.h"

using namespace setuppack;
using fixtures::TempDir;

namespace {

// The directory starts right behind the stub, so the size also serves as the expected
// DirectoryOffset. The six marker bytes and the 26 header bytes take bytes 1001 to 1032 of the
// image.
const size_t kStubSize = 5000, kMarkerAt = 1001;  // an odd offset, as the marker may stand anywhere

// One manifest entry and what must come back for it: name is what the record stores, with
// backslashes between components, while file is the path below the temporary directory that the
// bytes are read from.
struct Source {
  std::string name, file;
  uint16_t flags;
  std::vector<uint8_t> data;
};

// Writes six source files, a stub and a manifest into a fresh directory before each test, so tests
// may damage or overwrite files freely. The tests address records by their position in sources, so
// inserting or reordering entries changes what records[2] or records[5] means further down.
class SetupBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::PeOptions shared, plugin;
    shared.fileVersionMS = 0x00020001;
    shared.fileVersionLS = 0x00030009;
    shared.bodyBytes = 40000;
    plugin.fileVersionMS = 0x00010004;
    plugin.fileVersionLS = 0x00010026;
    plugin.bodyBytes = 70000;
    plugin.seed = 5;
    // The flags cover the cases that decide whether a record has version fields: several version
    // flags together, one alone, none, and a flag outside that set. The text is exactly 47 * 1024
    // bytes, so its SizeKB must be 47 and not 48.
    sources = {
        {"kdrs32.dll", "kdrs32.dll", 0x0016, fixtures::MakePe(shared)},
        {"npkdr32.dll", "plug in/npkdr32.dll", 0x0010, fixtures::MakePe(plugin)},
        {"docs\\read me.txt", "readme.txt", 0, fixtures::TextBytes(48128)},
        {"empty.dat", "empty.dat", 0, {}},
        {"random.bin", "random.bin", 0x0002, {}},  // shared without versioned: still carries a version
        {"logo.bmp", "logo.bmp", 0x0001, fixtures::RandomBytes(3000, 4)},
    };
    fixtures::PeOptions r;
    r.bodyBytes = 1025;
    r.fileVersionMS = 0x00090008;
    // Filled in here because it needs its own PE options, and before the loop below, which writes
    // each source's data to disk.
    sources[4].data = fixtures::MakePe(r);
    mkdir((dir / "plug in").c_str(), 0777);
    for (const Source& s : sources) fixtures::WriteFile(dir / s.file, s.data);
    stub = fixtures::MakeStub(kStubSize, {kMarkerAt});
    fixtures::WriteFile(dir / "setup stub.exe", stub);
    manifest = "# test payload\nstub setup stub.exe\nversion 1.4.1.38\nlanguage 0x0409\npadding 200\n";
    for (const Source& s : sources) {
      char flags[16];
      snprintf(flags, sizeof flags, "0x%04X", s.flags);
      manifest += "entry " + s.name + "\n  source " + s.file + "\n  flags " + flags + "\n";
    }
  }

  // Runs the whole path from manifest text to setup file and returns the output's path. A
  // ToolError from loading or building passes through to the caller. The manifest is rewritten on
  // each call, so one test can build several variants in turn.
  std::string Build(const std::string& text, const std::string& out = "setup.exe") {
    fixtures::WriteText(dir / "payload.manifest", text);
    Manifest m = LoadManifest(dir / "payload.manifest");
    BuildSetup(m, dir / out, 12);
    return dir / out;
  }

  TempDir dir;
  std::vector<Source> sources;
  std::vector<uint8_t> stub;
  std::string manifest;
};

}  // namespace

TEST_F(SetupBuild, LayoutFollowsTheFormat) {
  std::vector<uint8_t> f = fixtures::ReadFile(Build(manifest));
  // Offsets from here count from the marker: the entry count at 6, then six 32-bit values from 8
  // to 31, which are the directory's offset and size, the data offset, the two version halves and
  // the language.
  const uint8_t* h = f.data() + kMarkerAt;
  uint32_t directoryOffset = ReadU32(h + 8), directorySize = ReadU32(h + 12), dataOffset = ReadU32(h + 16);
  EXPECT_EQ(ReadU16(h + 6), sources.size());
  EXPECT_EQ(directoryOffset, kStubSize);
  EXPECT_EQ(dataOffset, directoryOffset + directorySize);
  EXPECT_EQ(ReadU32(h + 20), 0x00010004u);
  EXPECT_EQ(ReadU32(h + 24), 0x00010026u);
  EXPECT_EQ(ReadU32(h + 28), 0x0409u);
  // The image is the stub but for the 26 header bytes.
  for (size_t i = 0; i < kStubSize; ++i)
    if (i < kMarkerAt + 6 || i >= kMarkerAt + 32) ASSERT_EQ(f[i], stub[i]) << "image byte " << i;

  const uint8_t* r = f.data() + directoryOffset;
  // expectedData is a running file offset. It starts at the header's DataOffset and grows by each
  // PackedSize, so every record is checked to begin where the previous stream ended.
  uint32_t recordBytes = 0, expectedData = dataOffset;
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    size_t n = s.name.size();
    // Any one of the bits 0x0010, 0x0004 and 0x0002 adds the two 32-bit version fields. A record
    // is therefore 28 + n bytes without a version and 36 + n with one, integrity extension
    // included: 46 bytes for kdrs32.dll.
    bool version = (s.flags & 0x0016) != 0;
    // The fields, then the integrity extension: ZIC1 and the stream's CRC-32.
    ASSERT_EQ(RecordLength(r), (version ? 28 : 20) + n + 8);
    EXPECT_EQ(RecordFlags(r), s.flags);
    // Rounded up to whole KiB: 3,000 bytes give 3, and an empty file gives 0.
    EXPECT_EQ(RecordSizeKB(r), (s.data.size() + 1023) / 1024);
    EXPECT_EQ(std::string(RecordName(r)), s.name);
    // The Name starts at offset 6, so its terminator is at 6 + n and this is a second zero byte.
    // The version fields or the tail follow at 8 + n.
    EXPECT_EQ(r[7 + n], 0);
    if (version) {
      FileVersion fv;
      std::string why;
      ASSERT_TRUE(ReadPeFileVersion(s.data.data(), s.data.size(), &fv, &why)) << why;
      EXPECT_EQ(ReadU32(r + 8 + n), fv.ms);
      EXPECT_EQ(ReadU32(r + 12 + n), fv.ls);
    }
    // The tail moves with the name length and the version fields, so its parts are addressed from
    // its own start: a word that is 1, the data offset and packed size, a zero word, then the
    // extension.
    uint32_t v = RecordTailOffset(r);
    EXPECT_EQ(ReadU16(r + v), 1);
    EXPECT_EQ(ReadU16(r + v + 10), 0);
    EXPECT_EQ(RecordDataOffset(r), expectedData);
    EXPECT_EQ(0, memcmp(r + v + 12, "ZIC1", 4));
    // The checksum is over the packed bytes as they lie in the file, so a stream can be checked
    // without decoding it.
    EXPECT_EQ(ReadU32(r + v + 16), crc32(0, f.data() + RecordDataOffset(r), RecordPackedSize(r)));
    expectedData += RecordPackedSize(r);
    recordBytes += RecordLength(r);
    r = NextRecord(r);
  }
  EXPECT_EQ(expectedData, f.size()) << "the last stream ends with the file";
  // The padding figure includes the 12-byte integrity block, which leaves 188 zero bytes here.
  EXPECT_EQ(directorySize, recordBytes + 200);
  // The padding begins with ZID1, the records' CRC-32 and the image's, with
  // the PE checksum and certificate entry read as zero (this stub is no PE
  // file, so nothing is zeroed), and is zero behind that.
  const uint8_t* block = f.data() + directoryOffset + recordBytes;
  EXPECT_EQ(0, memcmp(block, "ZID1", 4));
  EXPECT_EQ(ReadU32(block + 4), crc32(0, f.data() + directoryOffset, recordBytes));
  // This range includes the filled-in header, so the header has to be final before the value is
  // computed. The value itself lies behind the range and does not affect it.
  EXPECT_EQ(ReadU32(block + 8), crc32(0, f.data(), directoryOffset));
  for (uint32_t i = recordBytes + 12; i < directorySize; ++i) EXPECT_EQ(f[directoryOffset + i], 0);
  EXPECT_TRUE(CheckArchiveDirectory(f.data() + directoryOffset, directorySize, (WORD)sources.size()));
  EXPECT_EQ(VerifySetup(dir / "setup.exe"), std::vector<std::string>());
}

// Entry 5 has only the flag 0x0002 and still carries a version, while the flag 0x0001 of the last
// entry does not bring one.
TEST_F(SetupBuild, FileVersionsComeFromEachFilesVersionResource) {
  SetupFile f = ReadSetupFile(Build(manifest));
  ASSERT_EQ(f.records.size(), sources.size());
  EXPECT_EQ(f.records[0].fileVersionMS, 0x00020001u);
  EXPECT_EQ(f.records[0].fileVersionLS, 0x00030009u);
  EXPECT_EQ(f.records[1].fileVersionMS, 0x00010004u);
  EXPECT_EQ(f.records[1].fileVersionLS, 0x00010026u);
  EXPECT_EQ(f.records[4].fileVersionMS, 0x00090008u);
  EXPECT_FALSE(f.records[2].hasVersion);
  EXPECT_FALSE(f.records[5].hasVersion);
}

TEST_F(SetupBuild, ExtractGivesBackEverySourceByteForByte) {
  std::string setup = Build(manifest);
  ASSERT_EQ(RunExtract({setup, dir / "out"}), EXIT_OK);
  for (const Source& s : sources) {
    // Entry names separate directories with a backslash, but extract creates real directories:
    // "docs\read me.txt" is expected at out/docs/read me.txt.
    std::string path = s.name;
    for (char& c : path)
      if (c == '\\') c = '/';
    EXPECT_EQ(fixtures::ReadFile(dir / ("out/" + path)), s.data) << s.name;
  }
  // The listing shows only the top level, so docs stands for the file inside it. empty.dat must
  // appear too, as an entry without data still creates a file.
  EXPECT_EQ(fixtures::ListDirectory(dir / "out"),
            (std::vector<std::string>{"docs", "empty.dat", "kdrs32.dll", "logo.bmp", "npkdr32.dll", "random.bin"}));

  // Named entries only, matched as Windows matches file names.
  ASSERT_EQ(RunExtract({setup, dir / "some", "LOGO.BMP", "docs/read me.txt"}), EXIT_OK);
  // The file gets the spelling stored in the record, logo.bmp, and not the LOGO.BMP of the
  // request.
  EXPECT_EQ(fixtures::ListDirectory(dir / "some"), (std::vector<std::string>{"docs", "logo.bmp"}));
  EXPECT_EQ(fixtures::ReadFile(dir / "some/docs/read me.txt"), sources[2].data);

  // An unknown name extracts nothing at all.
  try {
    // The good name comes first on purpose: if extract wrote files while still looking up names,
    // logo.bmp would exist by the time missing.dll failed.
    RunExtract({setup, dir / "none", "logo.bmp", "missing.dll"});
    ADD_FAILURE() << "accepted";
  } catch (const ToolError& e) {
    EXPECT_EQ(e.code(), EXIT_DATA);
    EXPECT_NE(std::string(e.what()).find("'missing.dll'"), std::string::npos);
  }
  EXPECT_FALSE(fixtures::Exists(dir / "none/logo.bmp"));
}

TEST_F(SetupBuild, ExtractRefusesUnsafeNamesAndWritesTheRest) {
  std::vector<uint8_t> b = fixtures::ReadFile(Build(manifest));
  SetupFile f = ReadSetupFile(dir / "setup.exe");
  // "docs\read me.txt" becomes "..\..read me.txt": same length, a ".." component.
  memcpy(&b[f.header.directoryOffset + f.records[2].offset + 6], "..\\..", 5);
  // The changed name climbs one level out of the target directory. With the target at deep/out, an
  // escaped file would land in deep, where the last check of this test would see it.
  mkdir((dir / "deep").c_str(), 0777);
  fixtures::WriteFile(dir / "deep/evil.exe", b);
  testing::internal::CaptureStderr();
  // One bad entry does not throw: the rest is written, the problem goes to stderr, and the exit
  // code reports it.
  EXPECT_EQ(RunExtract({dir / "deep/evil.exe", dir / "deep/out"}), EXIT_DATA);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("unsafe entry name '..\\..read me.txt'"), std::string::npos) << err;
  EXPECT_EQ(fixtures::ListDirectory(dir / "deep/out"),
            (std::vector<std::string>{"empty.dat", "kdrs32.dll", "logo.bmp", "npkdr32.dll", "random.bin"}));
  EXPECT_EQ(fixtures::ListDirectory(dir / "deep"), (std::vector<std::string>{"evil.exe", "out"}));
}

TEST_F(SetupBuild, ListJsonShowsHeaderAndRecords) {
  std::string setup = Build(manifest);
  testing::internal::CaptureStdout();
  int rc = RunList({setup, "--json"});
  std::string json = testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, EXIT_OK);
  SetupFile f = ReadSetupFile(setup);
  // Each part is looked up as a substring, so the order of most keys is free. The packedSize part,
  // though, fixes crc32 as the key right behind it and the last one in its object. 1033 is 0x0409
  // in decimal.
  for (const std::string& part : std::vector<std::string>{
           "\"entryCount\": 6", "\"directoryOffset\": 5000",
           "\"dataOffset\": " + std::to_string(f.header.dataOffset), std::string("\"version\": \"1.4.1.38\""),
           std::string("\"languageId\": 1033"), std::string("\"name\": \"docs\\\\read me.txt\""),
           std::string("\"fileVersion\": \"2.1.3.9\""), std::string("\"fileVersionMS\": null"),
           "\"packedSize\": " + std::to_string(f.records[5].packedSize) + ", \"crc32\": " +
               std::to_string(f.records[5].crc) + "}",
           "\"integrity\": {\"block\": true, \"recordsCrc32\": " + std::to_string(f.block.recordsCrc),
           std::string("\"problems\": []")})
    EXPECT_NE(json.find(part), std::string::npos) << part << "\n" << json;
}

// Twelve bytes are just the ZID1 tag and its two CRC-32 values. With no records, the directory is
// that block alone, and the data offset, 5012, is also the file size.
TEST_F(SetupBuild, EmptyPayloadAndTheLeastPadding) {
  std::string setup = Build("stub setup stub.exe\nversion 0.0.0.1\npadding 12\n");
  SetupFile f = ReadSetupFile(setup);
  EXPECT_EQ(f.header.entryCount, 0);
  EXPECT_EQ(f.header.directorySize, 12u);
  EXPECT_EQ(f.header.dataOffset, kStubSize + 12);
  EXPECT_EQ(f.size, kStubSize + 12);
  EXPECT_TRUE(f.integrityValues);
  EXPECT_TRUE(f.block.present);
  EXPECT_EQ(VerifySetup(setup), std::vector<std::string>());
}

TEST_F(SetupBuild, MistakesStopTheBuildNamingFileAndLineAndLeaveNoOutput) {
  // Changes the first occurrence in a copy of the text. The string to replace must be present,
  // because replace throws std::out_of_range when find returns npos. Each replacement stays within
  // one line, so line numbers do not shift.
  auto replace = [](std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    return text.replace(at, from.size(), to);
  };
  fixtures::WriteFile(dir / "plain.dll", fixtures::RandomBytes(3000, 8));
  fixtures::PeOptions noVersion;
  noVersion.withVersion = false;
  fixtures::WriteFile(dir / "nover.dll", fixtures::MakePe(noVersion));
  fixtures::WriteFile(dir / "no marker.exe", fixtures::MakeStub(3000, {}));
  fixtures::WriteFile(dir / "two markers.exe", fixtures::MakeStub(3000, {100, 2001}));
  fixtures::WriteFile(dir / "filled.exe", fixtures::MakeStub(3000, {100}, 7, {1, 0, 0, 0x10}));
  // Only 20 bytes remain from offset 2980, but the marker and the header behind it need 32.
  fixtures::WriteFile(dir / "short.exe", fixtures::MakeStub(3000, {2980}));
  struct Case {
    const char* name;
    std::string text;
    int code;
    std::vector<std::string> parts;  // all must appear in the message
  } cases[] = {
      {"missing source", replace(manifest, "source logo.bmp", "source gone.bmp"), EXIT_NO_INPUT,
       {"payload.manifest:22:", "gone.bmp", "cannot open"}},
      {"unknown flag", replace(manifest, "flags 0x0001", "flags supprt"), EXIT_DATA,
       {"payload.manifest:23:", "unknown flag 'supprt'"}},
      {"versioned entry without version resource", replace(manifest, "source plug in/npkdr32.dll", "source nover.dll"),
       EXIT_DATA, {"payload.manifest:10:", "nover.dll", "no version resource"}},
      {"versioned entry that is not a PE file", replace(manifest, "source kdrs32.dll", "source plain.dll"), EXIT_DATA,
       {"payload.manifest:7:", "plain.dll", "not a PE file"}},
      {"stub without marker", replace(manifest, "stub setup stub.exe", "stub no marker.exe"), EXIT_DATA,
       {"payload.manifest:2:", "no marker.exe", "no payload marker"}},
      {"stub with two markers", replace(manifest, "stub setup stub.exe", "stub two markers.exe"), EXIT_DATA,
       {"payload.manifest:2:", "2 payload markers", "100, 2001"}},
      {"stub whose header is filled", replace(manifest, "stub setup stub.exe", "stub filled.exe"), EXIT_DATA,
       {"payload.manifest:2:", "already carries"}},
      {"stub with a marker too close to its end", replace(manifest, "stub setup stub.exe", "stub short.exe"), EXIT_DATA,
       {"payload.manifest:2:", "not followed by the 26 bytes"}},
      {"missing stub", replace(manifest, "stub setup stub.exe", "stub nowhere.exe"), EXIT_NO_INPUT,
       {"payload.manifest:2:", "nowhere.exe"}},
      {"unsafe name", replace(manifest, "entry logo.bmp", "entry ..\\logo.bmp"), EXIT_DATA,
       {"payload.manifest:21:", "unsafe entry name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // The directory out does not exist in this test. A build that opened its output before
      // checking its input would fail on that, with EXIT_CANT_CREATE, and not with the error the
      // case expects.
      Build(c.text, "out/setup.exe");
      ADD_FAILURE() << "built";
    } catch (const ToolError& e) {
      EXPECT_EQ(e.code(), c.code);
      for (const std::string& p : c.parts) EXPECT_NE(std::string(e.what()).find(p), std::string::npos) << p << ": " << e.what();
    }
  }
}

TEST_F(SetupBuild, NothingIsLeftBehindWhenTheOutputCannotBeFinished) {
  mkdir((dir / "out").c_str(), 0777);
  std::string text = manifest;
  // 15 is the length of "source logo.bmp". It belongs to the last entry, so the stub and five good
  // entries come before the failure.
  text.replace(text.find("source logo.bmp"), 15, "source gone.bmp");
  EXPECT_THROW(Build(text, "out/setup.exe"), ToolError);
  // An empty listing also rules out a temporary file left under another name.
  EXPECT_EQ(fixtures::ListDirectory(dir / "out"), std::vector<std::string>());
  // An output in a directory that does not exist fails before anything is written.
  try {
    Build(manifest, "missing/setup.exe");
    ADD_FAILURE() << "built";
  } catch (const ToolError& e) {
    EXPECT_EQ(e.code(), EXIT_CANT_CREATE);
  }
  // An existing file keeps its bytes until the new one is complete.
  fixtures::WriteText(dir / "out/setup.exe", "old");
  EXPECT_THROW(Build(text, "out/setup.exe"), ToolError);
  EXPECT_EQ(fixtures::ReadFile(dir / "out/setup.exe"), std::vector<uint8_t>({'o', 'l', 'd'}));
  // The exact listing shows that the failed build left no partial file beside the old output.
  EXPECT_EQ(fixtures::ListDirectory(dir / "out"), std::vector<std::string>{"setup.exe"});
}

TEST_F(SetupBuild, VerifyNamesWhatIsWrongWithDamagedFiles) {
  std::string setup = Build(manifest);
  const std::vector<uint8_t> good = fixtures::ReadFile(setup);
  SetupFile f = ReadSetupFile(setup);
  const uint32_t dirAt = f.header.directoryOffset;
  // Record offsets count from the start of the directory, so this adds its position to give a file
  // offset.
  auto record = [&](size_t i) { return dirAt + f.records[i].offset; };
  // The part before the tail is 6 fixed bytes, the Name and two zero bytes, plus 8 for a version.
  // PackedSize is at offset 6 of the tail. Both helpers use the undamaged file's records, so they
  // stay right whatever a case changes.
  auto tail = [&](size_t i) { return record(i) + (f.records[i].hasVersion ? 16 : 8) + (uint32_t)f.records[i].name.size(); };
  // Problems count entries from 1, so records[2] is entry 3. A wrong PackedSize in one record
  // shows up as a wrong DataOffset in the next. For kdrs32.dll the least RecordLength is 28 + 10 =
  // 38, so the 30 of an entry without version is too short. The duplicate name fits because
  // "empty.dat" has nine characters, as many as "LOGO.BMP" with its terminator.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string problem;
  } cases[] = {
      {"a stream whose first block has type 0", [&](std::vector<uint8_t>& b) { b[f.records[2].dataOffset] &= 0xF8; },
       "entry 3 'docs\\read me.txt': invalid block type"},
      {"one byte cut off the end", [](std::vector<uint8_t>& b) { b.pop_back(); }, "runs past the end of the file"},
      {"one byte more at the end", [](std::vector<uint8_t>& b) { b.push_back(0); }, "not at the end of the file"},
      {"SizeKB one too large", [&](std::vector<uint8_t>& b) { WriteU16(&b[record(2) + 4], (WORD)(ReadU16(&b[record(2) + 4]) + 1)); },
       "but SizeKB is 48"},
      {"RF_INSTALLED stored", [&](std::vector<uint8_t>& b) { b[record(3) + 3] |= 0x20; }, "RF_INSTALLED"},
      {"a flag bit without meaning", [&](std::vector<uint8_t>& b) { b[record(3) + 2] |= 0x40; }, "without meaning"},
      {"header DataOffset off by one", [&](std::vector<uint8_t>& b) { WriteU32(&b[kMarkerAt + 16], f.header.dataOffset + 1); },
       "not DirectoryOffset + DirectorySize"},
      {"RecordLength too short for the flags", [&](std::vector<uint8_t>& b) { WriteU16(&b[record(0)], 20 + 10); },
       "shorter than the 38 bytes"},
      {"RecordLength past the directory", [&](std::vector<uint8_t>& b) { WriteU16(&b[record(5)], 0xFFFF); },
       "runs past the end of the directory"},
      {"a forward slash in a Name", [&](std::vector<uint8_t>& b) { b[record(2) + 6 + 4] = '/'; }, "unsafe Name 'docs/read me.txt'"},
      {"streams not back to back", [&](std::vector<uint8_t>& b) { WriteU32(&b[tail(1) + 6], f.records[1].packedSize + 1); },
       "entry 3 'docs\\read me.txt': DataOffset"},
      {"a stream longer than PackedSize says", [&](std::vector<uint8_t>& b) {
         // The size and the file shrink together, so the last stream still ends with the file and
         // the complaint has to come from the stream itself.
         WriteU32(&b[tail(5) + 6], f.records[5].packedSize - 1);
         b.pop_back();
       }, "entry 6 'logo.bmp': "},
      {"PackedSize longer than the stream", [&](std::vector<uint8_t>& b) {
         // The size and the file grow together here, so the end of the file still agrees and only
         // decoding the stream shows the spare byte.
         WriteU32(&b[tail(5) + 6], f.records[5].packedSize + 1);
         b.push_back(0);
       }, "entry 6 'logo.bmp': PackedSize is 1 byte longer than the stream"},
      {"FileVersionMS differs from the resource", [&](std::vector<uint8_t>& b) { b[record(1) + 6 + 11 + 2 + 1] ^= 1; },
       "the file's version resource 1.4.1.38"},
      {"reserved word not 1", [&](std::vector<uint8_t>& b) { b[tail(3)] = 2; }, "is 2, not 1"},
      {"the same Name twice", [&](std::vector<uint8_t>& b) { memcpy(&b[record(3) + 6], "LOGO.BMP\0", 9); },
       "the same Name as entry 4"},
      {"directory beyond the file", [&](std::vector<uint8_t>& b) { WriteU32(&b[kMarkerAt + 12], 0x7FFFFFFF); },
       "runs past the end of the file"},
      {"a second marker in the image", [&](std::vector<uint8_t>& b) { memcpy(&b[3000], &good[kMarkerAt], 6); },
       "2 payload markers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case damages a fresh copy, so no damage carries over to the next.
    std::vector<uint8_t> bad = good;
    c.damage(bad);
    fixtures::WriteFile(dir / "bad.exe", bad);
    std::vector<std::string> problems = VerifySetup(dir / "bad.exe");
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    // One change can cause several problems, since a changed record byte also no longer matches
    // the records' CRC-32. The expected text may therefore be in any of them.
    EXPECT_NE(all.find(c.problem), std::string::npos) << all;
  }
  // The intact file still verifies without problems, so those found above come from the damage.
  EXPECT_EQ(VerifySetup(setup), std::vector<std::string>());
}

TEST_F(SetupBuild, ReadingAFileWithoutHeaderFails) {
  fixtures::WriteFile(dir / "plain.bin", fixtures::RandomBytes(5000, 2));
  try {
    ReadSetupFile(dir / "plain.bin");
    ADD_FAILURE();
  } catch (const ToolError& e) {
    EXPECT_EQ(e.code(), EXIT_DATA);
    EXPECT_NE(std::string(e.what()).find("plain.bin"), std::string::npos);
  }
  // A stub or an uninstaller image: the empty locator block.
  fixtures::WriteFile(dir / "stub.exe", stub);
  // For an image with an empty header, verify returns a single problem where a file that cannot be
  // read would throw.
  std::vector<std::string> problems = VerifySetup(dir / "stub.exe");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("without payload"), std::string::npos);
  try {
    // A file that cannot be opened has its own exit code, apart from the one for a file with the
    // wrong contents.
    ReadSetupFile(dir / "missing.exe");
    ADD_FAILURE();
  } catch (const ToolError& e) {
    EXPECT_EQ(e.code(), EXIT_NO_INPUT);
  }
}
