// Directory records: field positions, the checks that a loaded directory must
// pass before anything walks it, and loading the directory from the setup file.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "archive/crc32.h"
#include "archive/directory.h"
#include "archive/integrity.h"
#include "archive/locator.h"
#include "common/memory.h"
#include "common/results.h"
#include "common/setup_state.h"
#include "test_support.h"
#ifndef _WIN32
#include "host/faults.h"
#endif

namespace {

typedef std::vector<BYTE> Bytes;

// One record as the packer writes it.
Bytes Record(WORD flags, const std::string& name, DWORD dataOffset = 0x1000, DWORD packedSize = 10,
             DWORD versionMS = 0x00010004, DWORD versionLS = 0x00010026, WORD sizeKB = 1) {
  Bytes r(RecordSizeFor(flags, (DWORD)name.size()));
  // WriteDirectoryRecord is given no capacity, so RecordSizeFor must have reserved enough before
  // the call. Comparing the returned length with the buffer keeps the two size rules in step.
  DWORD written = WriteDirectoryRecord(r.data(), flags, sizeKB, name.c_str(), versionMS, versionLS, dataOffset,
                                       packedSize);
  EXPECT_EQ(r.size(), written);
  return r;
}

// Lays the records end to end and appends zero bytes. If a test's count is too high, the walk
// reads these zeros as a record with RecordLength 0.
Bytes Concat(const std::vector<Bytes>& parts, size_t padding = 0) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  out.resize(out.size() + padding, 0);
  return out;
}

}  // namespace

// The cases share a nine-character name. Without version words the tail starts at 6 + 9 + 2 = 17,
// DataOffset lies at 19 and the record ends at 17 + 12 = 29. With them the tail moves by eight to
// 25, so DataOffset is at 27 and the size is 37. Flag 0x2001 stays at 29 because 0x2000 adds no
// field.
TEST(DirectoryRecord, SizeAndDataOffsetFollowTheVersionTest) {
  // The version words are there when any of 0x0002, 0x0004, 0x0010 is set.
  struct { WORD flags; DWORD size; DWORD dataOffsetAt; } cases[] = {
    {0x0010, 37, 27}, {0x0001, 29, 19}, {0x0000, 29, 19}, {0x0002, 37, 27},
    {0x0004, 37, 27}, {0x0016, 37, 27}, {0x2001, 29, 19}, {0x2010, 37, 27},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.flags);
    Bytes r = Record(c.flags, "npsa3.exe", 0x0000F5B7, 50949, 0x11223344, 0x55667788);
    ASSERT_EQ(c.size, r.size());
    EXPECT_EQ(c.size, RecordLength(r.data()));
    EXPECT_EQ(c.flags, RecordFlags(r.data()));
    EXPECT_EQ(c.dataOffsetAt - 2, RecordTailOffset(r.data()));
    EXPECT_EQ(1, ReadU16(r.data() + c.dataOffsetAt - 2));  // the reserved word before DataOffset
    EXPECT_EQ(0x0000F5B7u, ReadU32(r.data() + c.dataOffsetAt));
    EXPECT_EQ(0x0000F5B7u, RecordDataOffset(r.data()));
    EXPECT_EQ(50949u, RecordPackedSize(r.data()));
    EXPECT_EQ(0, ReadU16(r.data() + c.size - 2));
    bool versioned = c.size == 37;
    EXPECT_EQ(versioned, RecordHasVersion(r.data()) != 0);
    // A record without version words reads as 0, not as the bytes that happen to stand at that
    // place, although the writer was handed nonzero halves.
    EXPECT_EQ(versioned ? 0x11223344u : 0u, RecordFileVersionMS(r.data()));
    EXPECT_EQ(versioned ? 0x55667788u : 0u, RecordFileVersionLS(r.data()));
    EXPECT_EQ(r.data() + c.size, NextRecord(r.data()));
  }
}

// Fixed bytes, independent of the writer, anchor the format: the readers are tested on them first
// and the writer must then reproduce them. If readers and writer drifted in the same way, the
// round trips of the other tests would still agree. The length is 6 + 8 + 2 + 12 = 28.
TEST(DirectoryRecord, LogoRecordOfTheProductPayload) {
  const BYTE logo[28] = {0x1C, 0x00, 0x01, 0x00, 0x46, 0x00, 0x6C, 0x6F, 0x67, 0x6F, 0x2E, 0x62, 0x6D, 0x70,
                         0x00, 0x00, 0x01, 0x00, 0xA6, 0x33, 0x07, 0x00, 0x05, 0xC7, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(28, RecordLength(logo));
  EXPECT_EQ(RF_SUPPORT, RecordFlags(logo));
  EXPECT_EQ(70, RecordSizeKB(logo));
  EXPECT_STREQ("logo.bmp", RecordName(logo));
  EXPECT_FALSE(RecordHasVersion(logo));
  EXPECT_EQ(0x000733A6u, RecordDataOffset(logo));
  EXPECT_EQ(50949u, RecordPackedSize(logo));
  EXPECT_EQ(logo + 28, NextRecord(logo));
  EXPECT_TRUE(CheckArchiveDirectory(logo, sizeof logo, 1));

  // The packer writes exactly these bytes.
  Bytes written = Record(RF_SUPPORT, "logo.bmp", 0x000733A6, 50949, 0, 0, 70);
  EXPECT_EQ(Bytes(logo, logo + 28), written);
}

// Flag 0x0002 alone brings in the version words, which start behind the ten-character name and its
// two bytes at 6 + 10 + 2 = 18, with the low half at 22. A reader that looked at 0x0010 alone
// would take them for the tail and return a wrong DataOffset.
TEST(DirectoryRecord, SharedComponentWithoutVersionedFlagCarriesVersion) {
  Bytes r = Record(0x0002, "kdrs32.dll", 0x0000F5B7, 77, 0x00010004, 0x00010026);
  ASSERT_EQ(28u + 10, r.size());
  EXPECT_EQ(0x00010004u, ReadU32(r.data() + 18));
  EXPECT_EQ(0x00010026u, ReadU32(r.data() + 22));
  EXPECT_EQ(0x00010004u, RecordFileVersionMS(r.data()));
  EXPECT_EQ(0x00010026u, RecordFileVersionLS(r.data()));
  EXPECT_EQ(0x0000F5B7u, RecordDataOffset(r.data()));
}

TEST(DirectoryRecord, NamesInCapitalsMatchIgnoringCase) {
  struct { WORD flags; const char* stored; const char* wanted; } cases[] = {
    {RF_SUPPORT, "LOGO.BMP", "logo.bmp"}, {RF_VERSIONED, "NpKdr32.DLL", "npkdr32.dll"},
  };
  for (auto& c : cases) {
    Bytes r = Record(c.flags, c.stored);
    EXPECT_EQ(0, lstrcmpiA(RecordName(r.data()), c.wanted)) << c.stored;
  }
}

TEST(DirectoryCheck, NoRecordsMeansNothingIsLookedAt) {
  // With EntryCount 0 the block is never interpreted, whatever it holds.
  Bytes garbage(64, 0xFF);
  EXPECT_TRUE(CheckArchiveDirectory(garbage.data(), (DWORD)garbage.size(), 0));
  Bytes zeros(16, 0);
  EXPECT_TRUE(CheckArchiveDirectory(zeros.data(), (DWORD)zeros.size(), 0));
}

TEST(DirectoryCheck, SoundDirectoriesPass) {
  std::string longest(MAX_RECORD_NAME, 'n');
  Bytes padded = Record(0x0000, "readme.txt");
  padded.resize(padded.size() + 5, 0);  // bytes beyond the last field are allowed
  // The length word must grow together with the buffer: 30 bytes for this ten-character name
  // become 35. RecordLength has to cover the fields but may exceed them.
  WriteU16(padded.data(), (WORD)padded.size());
  // These rows stay just inside a limit. The device words are compared as whole name parts without
  // their extension, so com10, lpt0, COM without a digit and a device word used as an extension
  // pass.
  struct { const char* what; Bytes block; WORD count; } cases[] = {
    {"three records and padding",
     Concat({Record(0x0016, "kdrs32.dll"), Record(0x0010, "npkdr32.dll"), Record(0x0001, "logo.bmp")}, 200), 3},
    {"fewer records than the block holds", Concat({Record(0x0010, "a.dll"), Record(0x0010, "b.dll")}), 1},
    {"sub-directory in the name", Concat({Record(0x0000, "docs\\html\\index.htm")}), 1},
    {"dots inside names", Concat({Record(0x0000, "x..y\\.profile\\a.b.c")}), 1},
    {"longest name", Concat({Record(0x0000, longest)}), 1},
    {"record longer than its fields", padded, 1},
    {"record ends exactly at the block end", Concat({Record(0x0010, "last.dll")}), 1},
    {"names that only begin like devices",
     Concat({Record(0x0000, "CONFIG.SYS"), Record(0x0000, "com10.dat"), Record(0x0000, "lpt0"),
             Record(0x0000, "nullify.dll"), Record(0x0000, "console\\aux1.txt"), Record(0x0000, "COM.dat"),
             Record(0x0000, "x.con")}),
     7},
  };
  for (auto& c : cases)
    EXPECT_TRUE(CheckArchiveDirectory(c.block.data(), (DWORD)c.block.size(), c.count)) << c.what;
}

TEST(DirectoryCheck, DamagedDirectoriesAreRefused) {
  Bytes good = Concat({Record(0x0016, "kdrs32.dll"), Record(0x0001, "logo.bmp")});
  ASSERT_TRUE(CheckArchiveDirectory(good.data(), (DWORD)good.size(), 2));

  Bytes unterminated = Record(0x0001, "logo.bmp");
  // From offset 6 on, name, terminator and tail all become letters, while the length, flags and
  // size words keep their values. A plain string function would run out of the record here.
  for (size_t i = 6; i < unterminated.size(); ++i) unterminated[i] = 'A';
  Bytes versionedButShort = Record(0x0001, "npkdr32.dll");
  // An eleven-character name without version words takes 31 bytes. With 0x0010 set the fields need
  // 39, but RecordLength still says 31.
  SetRecordFlags(versionedButShort.data(), 0x0010);  // now claims 8 version bytes it does not have
  Bytes lengthZero = good;
  // The second record begins where the first one's length says. With a length of 0 a walk would
  // not move forward.
  WriteU16(lengthZero.data() + RecordLength(good.data()), 0);
  Bytes lengthInsideName = Record(0x0001, "logo.bmp");
  // The name occupies offsets 6 to 13, so a length of 9 ends after three of its characters.
  WriteU16(lengthInsideName.data(), 9);
  Bytes oneShort = Record(0x0001, "logo.bmp");
  WriteU16(oneShort.data(), (WORD)(oneShort.size() - 1));
  Bytes runsPast = Record(0x0001, "logo.bmp");
  WriteU16(runsPast.data(), (WORD)(runsPast.size() + 1));

  // In some rows count and block disagree: forty zero bytes offer a third record of length 0, and
  // four bytes do not even hold the three leading words. An empty vector may give a null data
  // pointer, so the size has to be tested before a byte is read.
  struct { const char* what; Bytes block; WORD count; } cases[] = {
    {"block cut inside the last record", Bytes(good.begin(), good.end() - 1), 2},
    {"RecordLength past the block", runsPast, 1},
    {"more records than the block holds", good, 3},
    {"count reaches into zero padding", Concat({good}, 40), 3},
    {"fewer than six bytes left for a record", Concat({good}, 4), 3},
    {"name not terminated inside the record", unterminated, 1},
    {"RecordLength too small for version fields", versionedButShort, 1},
    {"RecordLength one byte short", oneShort, 1},
    {"RecordLength ending inside the name", lengthInsideName, 1},
    {"RecordLength 0", lengthZero, 2},
    {"empty block", Bytes(), 1},
  };
  for (auto& c : cases) EXPECT_FALSE(CheckArchiveDirectory(c.block.data(), (DWORD)c.block.size(), c.count)) << c.what;
}

TEST(DirectoryCheck, UnsafeNamesAreRefused) {
  // The first two rows hold parts made of dots or spaces alone, rooted paths, drive letters,
  // forward slashes, empty parts and a name one character over the limit. Colons and slashes are
  // refused wherever they stand.
  const std::string names[] = {
    "..", "..\\x", "a\\..\\b", "a\\..", ".", "a\\.\\b", "...\\x", ". \\x", "a\\ ",
    "\\x", "\\\\server\\share\\x", "C:x", "C:\\x", "a:b", "a/b", "../x",
    "a\\\\b", "a\\", "", std::string(MAX_RECORD_NAME + 1, 'n'),
    // DOS devices: Windows opens the device, whatever the folder or extension.
    "CON", "con.txt", "a\\NUL", "aux.dat\\x", "Prn", "COM1", "com9.log", "LPT1", "lpt9.x.y", "CON .txt", "nul ",
  };
  for (const std::string& name : names) {
    // The unsafe record stands behind a good one, so that the walk must reach it.
    Bytes block = Concat({Record(0x0010, "npsa32.exe"), Record(0x0010, name)}, 20);
    EXPECT_FALSE(CheckArchiveDirectory(block.data(), (DWORD)block.size(), 2)) << "name \"" << name << "\"";
    EXPECT_FALSE(IsSafeRecordName(name.c_str(), (DWORD)name.size())) << "name \"" << name << "\"";
  }
}

// The installed uninstaller's copy of the directory carries the run-time
// mark; a setup file's own directory must not.
TEST(DirectoryCheck, RunTimeMarkIsRefusedInASetupFileOnly) {
  struct { const char* what; WORD secondFlags; bool setupFile; } cases[] = {
    {"no mark", 0x0010, true},
    {"marked program file", 0x2010, false},
    {"marked support record", 0x2001, false},
  };
  for (auto& c : cases) {
    Bytes block = Concat({Record(0x0016, "kdrs32.dll"), Record(c.secondFlags, "npsa32.exe")}, 20);
    EXPECT_TRUE(CheckArchiveDirectory(block.data(), (DWORD)block.size(), 2)) << c.what;
    // The mark sits on the second record, so a check of the first alone would miss it. The
    // comparison with FALSE turns the BOOL into a bool, so a nonzero answer of another value also
    // counts as accepted.
    EXPECT_EQ(c.setupFile, CheckSetupDirectory(block.data(), (DWORD)block.size(), 2) != FALSE) << c.what;
  }
}

// LoadArchiveDirectory reads the directory of the setup file through the
// handle the start-up opened, at the place that the locator block gives.
class LoadDirectoryTest : public testing::Test {
 protected:
  // PayloadLocator and State are global to the test program, so the locator bytes are saved here
  // and put back in TearDown. The three records take 38 + 42 + 28 = 108 bytes; with 200 bytes of
  // padding the directory is 308 bytes long, and the cut positions used below count on that.
  void SetUp() override {
    memcpy(savedLocator_, PayloadLocator, LOCATOR_SIZE);
    ASSERT_TRUE(CreatePathBuffers());
    path_ = tmp_.file("setup.exe");
    lstrcpyA(State.ModulePath, path_.c_str());
    directory_ = Concat({Record(0x0016, "kdrs32.dll", 0x300), Record(0x0010, "bin\\npsa32.exe", 0x310),
                         Record(0x0001, "logo.bmp", 0x320)}, 200);
  }
  void TearDown() override {
    FreeGlobalBlock(&State.ArchiveBlock);
    // FreeGlobalBlock is handed the block alone, so the directory pointer is cleared separately
    // and cannot outlive the memory.
    State.ArchiveDirectory = nullptr;
    CloseFile();
    FreePathBuffers();
    memcpy(PayloadLocator, savedLocator_, LOCATOR_SIZE);
  }

  // Image bytes, then the directory, then some stream bytes; the locator
  // names the directory as directory_.size() bytes at offset kImage. The
  // file is open in SetupFileHandle afterwards, as the start-up leaves it.
  void WriteSetupFile(const Bytes& directory, WORD count, size_t keep = (size_t)-1) {
    CloseFile();
    Bytes file = image_.empty() ? Bytes(kImage, 0xCC) : image_;
    file.insert(file.end(), directory.begin(), directory.end());
    file.insert(file.end(), 48, 0x5A);
    if (keep < file.size()) file.resize(keep);
    ASSERT_TRUE(WriteWholeFile(path_, file));
    SetLocator(count, kImage, (DWORD)directory.size());
    State.SetupFileHandle = _lopen(path_.c_str(), OF_READ);
    ASSERT_NE(HFILE_ERROR, State.SetupFileHandle);
  }
  static void CloseFile() {
    if (State.SetupFileHandle != HFILE_ERROR) _lclose(State.SetupFileHandle);
    State.SetupFileHandle = HFILE_ERROR;
  }
  static void SetLocator(WORD count, DWORD offset, DWORD size) {
    WriteU16(PayloadLocator + HDR_ENTRY_COUNT, count);
    WriteU32(PayloadLocator + HDR_DIRECTORY_OFFSET, offset);
    WriteU32(PayloadLocator + HDR_DIRECTORY_SIZE, size);
  }
  void ExpectNoDirectory() {
    EXPECT_EQ(nullptr, State.ArchiveBlock);
    EXPECT_EQ(nullptr, State.ArchiveDirectory);
#ifndef _WIN32
    EXPECT_EQ(0, hostfaults::LiveGlobalBlocks());
#endif
  }

  static const DWORD kImage = 0x200;
  Bytes image_;  // kImage bytes; empty: 0xCC throughout
  BYTE savedLocator_[LOCATOR_SIZE];
  TempDir tmp_;
  std::string path_;
  Bytes directory_;
};

TEST_F(LoadDirectoryTest, CompleteDirectoryLoadsWithItsPadding) {
  WriteSetupFile(directory_, 3);
  ASSERT_EQ(RESULT_OK, LoadArchiveDirectory());
  ASSERT_NE(nullptr, State.ArchiveBlock);
  ASSERT_NE(nullptr, State.ArchiveDirectory);
  EXPECT_EQ(0, memcmp(directory_.data(), State.ArchiveDirectory, directory_.size()));
  EXPECT_STREQ("bin\\npsa32.exe", RecordName(NextRecord(State.ArchiveDirectory)));

  // Loading again replaces the block instead of leaking it.
  ASSERT_EQ(RESULT_OK, LoadArchiveDirectory());
#ifndef _WIN32
  EXPECT_EQ(1, hostfaults::LiveGlobalBlocks());
#endif
}

// The 40 bytes are still read from the file and handed out, but with a count of 0 they are not
// checked as records.
TEST_F(LoadDirectoryTest, NoEntriesLoadsWithoutLookingAtTheBytes) {
  Bytes junk(40, 0xEE);
  WriteSetupFile(junk, 0);
  ASSERT_EQ(RESULT_OK, LoadArchiveDirectory());
  ASSERT_NE(nullptr, State.ArchiveDirectory);
  EXPECT_EQ(0, memcmp(junk.data(), State.ArchiveDirectory, junk.size()));
}

TEST_F(LoadDirectoryTest, DamagedSetupFileGives44AndNoBlock) {
  Bytes bad = directory_;
  WriteU16(bad.data(), 3);  // first RecordLength inside the fixed fields
  Bytes marked = directory_;
  SetRecordFlags(marked.data(), (WORD)(RecordFlags(marked.data()) | 0x2000));
  // The first cut keeps 100 of the 108 record bytes. The second loses one byte of padding, which
  // is also damage because the locator promised the full size. With a count of 4 the walk enters
  // the zero padding and meets RecordLength 0.
  struct { const char* what; const Bytes* directory; WORD count; size_t keep; } cases[] = {
    {"file cut inside the directory", &directory_, 3, kImage + 100},
    {"file cut inside the padding", &directory_, 3, kImage + directory_.size() - 1},
    {"file ends before the directory", &directory_, 3, kImage - 10},
    {"directory fails the check", &bad, 3, (size_t)-1},
    {"EntryCount beyond the records", &directory_, 4, (size_t)-1},
    {"a record carries the run-time mark", &marked, 3, (size_t)-1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSetupFile(*c.directory, c.count, c.keep);
    EXPECT_EQ(ERR_DAMAGED, LoadArchiveDirectory());
    ExpectNoDirectory();
  }
}

// No open setup file is not a damaged one: a read error.
TEST_F(LoadDirectoryTest, NoOpenSetupFileGives34) {
  SetLocator(3, kImage, (DWORD)directory_.size());
  EXPECT_EQ(ERR_READ, LoadArchiveDirectory());
  ExpectNoDirectory();
}

// The second file keeps ten bytes of directory. The good block of the first load must go too, or
// callers would walk a directory that no longer belongs to the file.
TEST_F(LoadDirectoryTest, FailedLoadDropsAnEarlierDirectory) {
  WriteSetupFile(directory_, 3);
  ASSERT_EQ(RESULT_OK, LoadArchiveDirectory());
  WriteSetupFile(directory_, 3, kImage + 10);
  EXPECT_EQ(ERR_DAMAGED, LoadArchiveDirectory());
  ExpectNoDirectory();
}

#ifndef _WIN32
TEST_F(LoadDirectoryTest, NoMemoryForTheBlockGives37) {
  WriteSetupFile(directory_, 3);
  // The reset comes after the setup file is written, so that the counting starts at the load and
  // the first allocation is the directory block.
  hostfaults::Reset();
  hostfaults::FailAlloc(1);
  EXPECT_EQ(ERR_NO_MEMORY, LoadArchiveDirectory());
  hostfaults::Reset();
  ExpectNoDirectory();
}

TEST_F(LoadDirectoryTest, FailedReadGives34) {
  WriteSetupFile(directory_, 3);
  hostfaults::Reset();
  // The file is complete and the read call itself fails. That is reported as a read error, unlike
  // a file that is too short, which counts as damaged.
  hostfaults::FailRead(1);
  EXPECT_EQ(ERR_READ, LoadArchiveDirectory());
  hostfaults::Reset();
  ExpectNoDirectory();
}
#endif

// ---------------------------------------------------------------------------
// The integrity values: the records' extensions and the block at the start
// of the padding, checked when the directory is loaded.

namespace {

DWORD Crc(const BYTE* data, size_t n) {
  HGLOBAL block = nullptr;
  const DWORD* table = CreateCrc32Table(&block);
  DWORD crc = table ? UpdateCrc32(table, 0, data, (DWORD)n) : 0;
  FreeGlobalBlock(&block);
  return crc;
}

// A record with its extension: the tag and a stream CRC (not read here).
Bytes Extended(Bytes r, const char* tag = "ZIC1") {
  r.insert(r.end(), tag, tag + 4);
  r.insert(r.end(), {0x11, 0x22, 0x33, 0x44});
  WriteU16(r.data(), (WORD)r.size());
  return r;
}

// The records, then the block for this image (or one with the tag given),
// then zeros up to padding bytes.
Bytes WithBlock(const Bytes& records, const Bytes& image, size_t padding = 200, const char* tag = "ZID1") {
  Bytes out = records;
  Bytes block(12, 0);
  memcpy(block.data(), tag, 4);
  WriteU32(block.data() + 4, Crc(records.data(), records.size()));
  Bytes head = image;
  ZeroSignedFields(head.data(), (DWORD)head.size());
  WriteU32(block.data() + 8, Crc(head.data(), head.size()));
  out.insert(out.end(), block.begin(), block.begin() + (padding < 12 ? padding : 12));
  if (padding > 12) out.resize(records.size() + padding, 0);
  return out;
}

// A PE image of kImage bytes: MZ, e_lfanew 0x80, the PE signature, a PE32
// optional header whose checksum and certificate entry signing would set.
Bytes PeImage() {
  Bytes image(0x200, 0xCC);
  image[0] = 'M';
  image[1] = 'Z';
  WriteU32(&image[0x3C], 0x80);
  WriteU32(&image[0x80], 0x00004550);
  WriteU16(&image[0x80 + 24], 0x10B);
  WriteU32(&image[0x80 + 24 + 64], 0);                  // CheckSum
  for (int i = 0; i < 8; ++i) image[0x80 + 24 + 128 + i] = 0;  // the certificate table's entry
  return image;
}

}  // namespace

TEST_F(LoadDirectoryTest, IntegrityValuesThatMatchLoadAndAnyMismatchIsDamage) {
  Bytes kdrs = Record(0x0016, "kdrs32.dll", 0x300), npsa = Record(0x0010, "bin\\npsa32.exe", 0x310),
        logo = Record(0x0001, "logo.bmp", 0x320);
  Bytes plain = Concat({kdrs, npsa, logo});
  Bytes extended = Concat({Extended(kdrs), Extended(npsa), Extended(logo)});
  Bytes mixed = Concat({Extended(kdrs), npsa, Extended(logo)});
  Bytes odd = Concat({Extended(kdrs), Extended(npsa), Extended(logo, "ZIC2")});
  Bytes fourMore = Concat({Extended(kdrs), Extended(npsa), logo});
  fourMore.insert(fourMore.end(), {'Z', 'I', 'C', '1'});
  WriteU16(fourMore.data() + fourMore.size() - 4 - logo.size(), (WORD)(logo.size() + 4));
  Bytes cc(kImage, 0xCC), pe = PeImage();
  Bytes changedImage = cc;
  changedImage[0x100] ^= 1;
  // Signing sets the checksum and the certificate entry: read as zero.
  Bytes signedPe = pe;
  WriteU32(&signedPe[0x80 + 24 + 64], 0x0001F00D);
  WriteU32(&signedPe[0x80 + 24 + 128], 0x00012340);
  WriteU32(&signedPe[0x80 + 24 + 132], 0x00000888);
  Bytes otherPeField = pe;
  otherPeField[0x80 + 24 + 68] ^= 1;  // the field behind the checksum counts
  Bytes badRecordsCrc = WithBlock(extended, cc);
  badRecordsCrc[extended.size() + 4] ^= 1;

  struct Case {
    const char* what;
    Bytes directory;
    Bytes image;  // the file's image; the block was computed for cc or pe
    WORD count;
    int result;
  } cases[] = {
      {"values that match", WithBlock(extended, cc), cc, 3, RESULT_OK},
      {"a file built before: no values at all", Concat({plain}, 200), cc, 3, RESULT_OK},
      {"values of a PE image", WithBlock(extended, pe), pe, 3, RESULT_OK},
      {"the PE image signed afterwards", WithBlock(extended, pe), signedPe, 3, RESULT_OK},
      {"the least padding", WithBlock(extended, cc, 12), cc, 3, RESULT_OK},
      {"no records, only the block", WithBlock(Bytes(), cc), cc, 0, RESULT_OK},
      {"a changed image byte", WithBlock(extended, cc), changedImage, 3, ERR_DAMAGED},
      {"a changed PE field that signing leaves alone", WithBlock(extended, pe), otherPeField, 3, ERR_DAMAGED},
      {"a changed records CRC", badRecordsCrc, cc, 3, ERR_DAMAGED},
      {"one record without its extension", WithBlock(mixed, cc), cc, 3, ERR_DAMAGED},
      {"an extension with another tag", WithBlock(odd, cc), cc, 3, ERR_DAMAGED},
      {"four bytes more that are no extension", WithBlock(fourMore, cc), cc, 3, ERR_DAMAGED},
      {"extensions without the block", Concat({extended}, 200), cc, 3, ERR_DAMAGED},
      {"the block with another tag", WithBlock(extended, cc, 200, "ZID2"), cc, 3, ERR_DAMAGED},
      {"the block without extensions", WithBlock(plain, cc), cc, 3, ERR_DAMAGED},
      {"a padding too short for the block", WithBlock(extended, cc, 11), cc, 3, ERR_DAMAGED},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    image_ = c.image;
    WriteSetupFile(c.directory, c.count);
    EXPECT_EQ(c.result, LoadArchiveDirectory());
    if (c.result != RESULT_OK) ExpectNoDirectory();
#ifndef _WIN32
    else EXPECT_EQ(1, hostfaults::LiveGlobalBlocks()) << "only the directory stays";
#endif
  }
}

TEST_F(LoadDirectoryTest, UninstallerCopyDropsTheBlockAndKeepsTheRecords) {
  Bytes extended = Concat({Extended(Record(0x0016, "kdrs32.dll")), Extended(Record(0x0001, "logo.bmp"))});
  Bytes directory = WithBlock(extended, Bytes(kImage, 0xCC));
  DropDirectoryBlock(directory.data(), (DWORD)directory.size(), 2);
  EXPECT_EQ(Concat({extended}, 200), directory);
  // A directory without values is left as it is.
  Bytes plain = Concat({Record(0x0016, "kdrs32.dll")}, 40);
  plain.back() = 7;
  Bytes copy = plain;
  DropDirectoryBlock(copy.data(), (DWORD)copy.size(), 1);
  EXPECT_EQ(plain, copy);
}

#ifndef _WIN32
TEST_F(LoadDirectoryTest, IntegrityCheckWithoutMemoryGives37AndAFailedReadGives34) {
  Bytes cc(kImage, 0xCC);
  Bytes directory = WithBlock(Concat({Extended(Record(0x0016, "kdrs32.dll"))}), cc);
  struct { const char* what; void (*fault)(); int result; } cases[] = {
      {"no table", [] { hostfaults::FailAlloc(2); }, ERR_NO_MEMORY},
      {"no image buffer", [] { hostfaults::FailAlloc(3); }, ERR_NO_MEMORY},
      {"the image read fails", [] { hostfaults::FailRead(2); }, ERR_READ},
      {"the image read is short", [] { hostfaults::ShortenRead(2, 100); }, ERR_READ},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteSetupFile(directory, 1);
    hostfaults::Reset();
    c.fault();
    EXPECT_EQ(c.result, LoadArchiveDirectory());
    hostfaults::Reset();
    ExpectNoDirectory();
  }
}
#endif
