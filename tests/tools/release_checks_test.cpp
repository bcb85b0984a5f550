// What a release engineer relies on before shipping: signed setup files
// (the certificate table behind the payload), the warnings of build and
// verify for payloads that work but disappoint the user, and the SHA-256
// that list --hash prints.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "archive/locator.h"
#include "common/bytes.h"
#include "fixtures.h"
#include "manifest.h"
#include "pe_signature.h"
#include "setup_builder.h"
#include "setup_file.h"
#include "digests.h"
#include "tool_error.h"
#include "verify.h"
#include "warnings.h"

using namespace setuppack;
using fixtures::TempDir;

namespace {

// Takes the whole text in one Update, in contrast to the piecewise feeding further down.
std::string Hash(const std::string& text) {
  Sha256 h;
  h.Update((const uint8_t*)text.data(), text.size());
  return h.HexDigest();
}

TEST(Sha256, KnownVectors) {
  EXPECT_EQ(Hash(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // These 56 bytes do not fit one block with their padding: 56 + 1 marker byte + 8 length bytes is
  // 65, so a second block is needed.
  EXPECT_EQ(Hash("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Hash("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
            "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1");
  // A million 'a' fed in pieces that straddle the 64-byte blocks.
  Sha256 h;
  // 997 is 15 * 64 + 37, so a call generally leaves a partly filled block that the next one has to
  // carry on from.
  std::string piece(997, 'a');
  size_t left = 1000000;
  while (left) {
    // 1003 full pieces make 999991 bytes, and the last call brings the remaining 9.
    size_t n = left < piece.size() ? left : piece.size();
    h.Update((const uint8_t*)piece.data(), n);
    left -= n;
  }
  EXPECT_EQ(h.HexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // Lengths around the padding boundary (55, 56, 63, 64 bytes).
  EXPECT_EQ(Hash(std::string(55, 'x')), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072");
  // With 55 bytes the marker byte and the 8 length bytes just fill the block (55 + 1 + 8 = 64).
  // From 56 on the length moves into a second block; at 63 only the marker byte still fits the
  // first, and at 64 all of the padding goes into the second.
  EXPECT_EQ(Hash(std::string(56, 'x')), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e");
  EXPECT_EQ(Hash(std::string(63, 'x')), "75220b47218278e656f2013bb8f0c455a25eaf01e86c64924e9d48d89776d6f2");
  EXPECT_EQ(Hash(std::string(64, 'x')), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c");
}

// A bitmap file: the 14-byte file header, a 40-byte info header, a full
// colour table for 8 bits, and the bits; shaped by change.
std::vector<uint8_t> Bitmap(const std::function<void(std::vector<uint8_t>&)>& change = nullptr) {
  // A row of 6 one-byte pixels is rounded up to a multiple of 4 bytes, hence the stride of 8.
  const int width = 6, height = 4, stride = 8;
  // The colour table has 256 entries of 4 bytes, 1024 in all, and the file comes to 14 + 40 + 1024
  // + 32 = 1110 bytes. Fields left at zero matter too: compression 0 is uncompressed, and 0
  // colours used means the full table.
  std::vector<uint8_t> b(14 + 40 + 1024 + stride * height, 0);
  b[0] = 'B';
  b[1] = 'M';
  WriteU32(&b[2], (DWORD)b.size());
  // The offset of the pixel bits, 1078, directly behind the colour table.
  WriteU32(&b[10], 14 + 40 + 1024);
  WriteU32(&b[14], 40);
  WriteU32(&b[18], width);
  // A positive height means bottom-up rows; a test case turns it negative to get top-down ones.
  WriteU32(&b[22], height);
  WriteU16(&b[26], 1);
  WriteU16(&b[28], 8);
  for (size_t i = 14 + 40 + 1024; i < b.size(); ++i) b[i] = (uint8_t)i;
  // The change runs last, on a complete bitmap, so it can overwrite a single field or cut the file
  // without being undone by the code above.
  if (change) change(b);
  return b;
}

// Each row but the first spoils one property of the bitmap that is drawn, or leaves out nearly the
// whole file. The offsets are those of the file: 30 is the compression, 46 the number of colours
// used. Cutting to 14 + 40 + 500 = 554 bytes ends the file inside the colour table.
TEST(LogoCheck, TheProductsOwnCheckDecides) {
  struct {
    const char* name;
    std::vector<uint8_t> file;
    const char* objection;  // nullptr: drawn
  } cases[] = {
      {"8 bits, bottom-up, full table", Bitmap(), nullptr},
      {"RLE8", Bitmap([](std::vector<uint8_t>& b) { WriteU32(&b[30], 1); }), "compression 1 (RLE8)"},
      {"a 108-byte header", Bitmap([](std::vector<uint8_t>& b) { WriteU32(&b[14], 108); }), "info header 108 bytes"},
      {"top-down rows", Bitmap([](std::vector<uint8_t>& b) { WriteU32(&b[22], (DWORD)-4); }), "top-down"},
      {"colour table outside the file", Bitmap([](std::vector<uint8_t>& b) { b.resize(14 + 40 + 500); }),
       "file 554 bytes"},
      {"fewer colours used than the bit count gives", Bitmap([](std::vector<uint8_t>& b) { WriteU32(&b[46], 16); }),
       "16 colours used"},
      {"bits cut short", Bitmap([](std::vector<uint8_t>& b) { b.pop_back(); }), "will not draw"},
      {"only a file header", std::vector<uint8_t>(14, 0), "14 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why = LogoObjection(c.file.data(), c.file.size());
    if (!c.objection) {
      EXPECT_EQ(why, "");
    } else {
      // All refusals share this wording; the row with the bits cut short has no more specific text
      // to look for.
      EXPECT_NE(why.find("will not draw"), std::string::npos) << why;
      EXPECT_NE(why.find(c.objection), std::string::npos) << why;
    }
  }
}

// The text shows the high word, then the low word minus 2 with at least two digits: 4 gives "02"
// and 101 gives "99". Below 2 the unsigned subtraction wraps, so 1 becomes 4294967295, and 102
// gives the three-digit "100". It therefore reads well from 2 to 101.
TEST(WelcomeVersion, TheSetupProgramsTextAndWhenItReadsOddly) {
  struct {
    uint32_t versionMS;
    const char* text;
    bool readsWell;
  } cases[] = {
      {0x00010004, "1.02", true},   {0x00010002, "1.00", true},          {0x00020065, "2.99", true},
      {0x00010001, "1.4294967295", false}, {0x00010000, "1.4294967294", false}, {0x00010066, "1.100", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WelcomeVersionText(c.versionMS), c.text) << std::hex << c.versionMS;
    EXPECT_EQ(WelcomeVersionReadsWell(c.versionMS), c.readsWell) << std::hex << c.versionMS;
  }
}

// Small payloads from manifests, each with what build and verify warn of.
class ReleaseChecks : public ::testing::Test {
 protected:
  // Runs before each scenario and puts four files into its directory: the uninstaller, a logo that
  // is drawn, one that is not, and the stub. Manifests name them by relative paths, so the
  // manifest has to be written to the same directory.
  void SetUp() override {
    fixtures::PeOptions pe;
    pe.bodyBytes = 3000;
    // The uninstaller carries the empty locator block that the installation fills in.
    std::vector<uint8_t> uninstaller = fixtures::MakePe(pe);
    // The marker and header go into the last 64 bytes, overwriting body bytes, so the file keeps
    // its size.
    size_t at = uninstaller.size() - 64;
    memcpy(&uninstaller[at], PayloadMarker, PAYLOAD_MARKER_SIZE);
    memset(&uninstaller[at + PAYLOAD_MARKER_SIZE], 0, PAYLOAD_HEADER_SIZE);
    fixtures::WriteFile(dir / "npu32.exe", uninstaller);
    fixtures::WriteFile(dir / "logo.bmp", Bitmap());
    fixtures::WriteFile(dir / "rle.bmp", Bitmap([](std::vector<uint8_t>& b) { WriteU32(&b[30], 1); }));
    fixtures::WriteFile(dir / "stub.exe", Stub());
  }

  // A PE image with a locator block: the shape of the real stub, so that a
  // certificate table can be placed through its security directory entry.
  static std::vector<uint8_t> Stub() {
    fixtures::PeOptions o;
    o.bodyBytes = 2000;
    // A seed other than the default 1 gives the stub other body bytes than the uninstaller.
    o.seed = 9;
    std::vector<uint8_t> b = fixtures::MakePe(o);
    for (uint8_t& c : b)
      if (c == 0x77) c = 0x76;  // no stray marker
    // The real marker is added only after the replacement above, which would otherwise run over it
    // as well.
    b.insert(b.end(), PayloadMarker, PayloadMarker + PAYLOAD_MARKER_SIZE);
    b.resize(b.size() + 26 + 301, 0);  // the header and a tail of an odd length
    return b;
  }

  static std::string Manifest(const std::string& version, const std::string& entries) {
    return "stub stub.exe\nversion " + version + "\n" + entries;
  }

  // Writes the manifest, loads it back from the file and builds from that, so warnings and errors
  // carry the path of m.txt. Each call replaces m.txt and aims at the same setup.exe. When the
  // build throws, summary is left as it was.
  std::string Build(const std::string& text, bool strict = false, BuildSummary* summary = nullptr) {
    fixtures::WriteText(dir / "m.txt", text);
    BuildSummary s = BuildSetup(LoadManifest(dir / "m.txt"), dir / "setup.exe", 1, strict);
    if (summary) *summary = s;
    return dir / "setup.exe";
  }

  // Signs the file as a signing tool does: zero padding to an 8-byte
  // boundary, one WIN_CERTIFICATE entry, the security entry pointing at it.
  static void Sign(std::vector<uint8_t>& b, size_t certificateBytes = 100) {
    while (b.size() % 8) b.push_back(0);
    // The table starts here, at a multiple of 8 after the padding.
    size_t at = b.size();
    // The length counts the 8-byte entry header as well as the certificate.
    size_t length = 8 + certificateBytes;
    // The space is rounded up to 8 bytes while the length field keeps the exact value: 100
    // certificate bytes give a length of 108 in a space of 112.
    b.resize(at + ((length + 7) & ~size_t(7)), 0);
    WriteU32(&b[at], (DWORD)length);
    WriteU16(&b[at + 4], 0x0200);
    // The type for PKCS #7 signed data; a test case further down changes it to have the entry
    // refused.
    WriteU16(&b[at + 6], 0x0002);
    for (size_t i = 8; i < length; ++i) b[at + i] = (uint8_t)(i * 7);
    // Called only to learn where the security directory entry lies, as the entry is not filled in
    // yet. A failed ASSERT leaves just this function, so a caller that must stop has to ask
    // HasFatalFailure.
    PeSignature s = ReadPeSignature(b.data(), b.size());
    ASSERT_TRUE(s.pe);
    // Unlike the other data directories, this one holds a file offset and not a virtual address.
    WriteU32(&b[s.entryAt], (DWORD)at);
    WriteU32(&b[s.entryAt + 4], (DWORD)(b.size() - at));
  }

  TempDir dir;
  // A payload that gives no warnings when the version reads well: the uninstaller without the
  // support flag and the logo with it.
  const std::string entries_ =
      "entry npu32.exe\n  source npu32.exe\nentry logo.bmp\n  source logo.bmp\n  flags support\n";
};

TEST_F(ReleaseChecks, BuildAndVerifyWarnNamingTheEntryOrLine) {
  const std::string uninstaller = "entry npu32.exe\n  source npu32.exe\n";
  const std::string logo = "entry logo.bmp\n  source logo.bmp\n  flags support\n";
  struct {
    const char* name;
    std::string manifest;
    std::string buildWarning;   // "" for none; else a part of the one warning of build
    std::string verifyWarning;  // the same warning as verify words it
  } cases[] = {
      {"a sound payload", Manifest("1.4.1.38", uninstaller + logo), "", ""},
      {"no logo entry", Manifest("1.4.1.38", uninstaller), "m.txt: warning: no 'logo.bmp' entry",
       "setup.exe: warning: no 'logo.bmp' entry"},
      {"a logo without the support flag", Manifest("1.4.1.38", uninstaller + "entry LOGO.BMP\n  source logo.bmp\n"),
       "m.txt:5: warning: entry 'LOGO.BMP' is not a support entry", "entry 2 'LOGO.BMP' is not a support entry"},
      {"a logo the setup program does not draw",
       Manifest("1.4.1.38", uninstaller + "entry logo.bmp\n  source rle.bmp\n  flags support\n"),
       "m.txt:5: warning: entry 'logo.bmp': the setup program will not draw", "entry 2 'logo.bmp': the setup program will not draw"},
      {"no uninstaller", Manifest("1.4.1.38", logo), "m.txt: warning: no 'npu32.exe' entry", "no 'npu32.exe' entry"},
      {"the uninstaller as a support file",
       Manifest("1.4.1.38", "entry NpU32.exe\n  source npu32.exe\n  flags support\n" + logo),
       "m.txt:3: warning: entry 'NpU32.exe' has the flag support", "entry 1 'NpU32.exe' has the flag support"},
      {"minor version 0", Manifest("2.0.0.0", uninstaller + logo),
       "m.txt:2: warning: version 2.0.0.0: the welcome page will show version \"2.4294967294\"",
       "VersionMS 0x00020000 (version 2.0.0.0): the welcome page will show version \"2.4294967294\""},
      {"minor version 1", Manifest("2.1.0.0", uninstaller + logo), "\"2.4294967295\"", "\"2.4294967295\""},
      {"minor version 102", Manifest("2.102.0.0", uninstaller + logo), "\"2.100\"", "\"2.100\""},
      {"minor versions 2 and 101 read well", Manifest("2.2.0.0", uninstaller + logo), "", ""},
      {"", Manifest("2.101.0.0", uninstaller + logo), "", ""},
  };
  for (const auto& c : cases) {
    // Rows that carry on the one above have an empty name and are traced by their manifest text.
    SCOPED_TRACE(c.name[0] ? c.name : c.manifest.c_str());
    BuildSummary summary;
    std::string setup = Build(c.manifest, false, &summary);
    VerifyReport report = VerifySetupReport(setup);
    // Warnings are kept apart from problems: the payload counts as sound even when a warning is
    // due.
    EXPECT_EQ(report.problems, std::vector<std::string>());
    if (c.buildWarning.empty()) {
      EXPECT_EQ(summary.warnings, std::vector<std::string>());
      EXPECT_EQ(report.warnings, std::vector<std::string>());
      continue;
    }
    // Fatal on purpose, since the lines below read element 0.
    ASSERT_EQ(summary.warnings.size(), 1u);
    EXPECT_NE(summary.warnings[0].find(c.buildWarning), std::string::npos) << summary.warnings[0];
    EXPECT_EQ(summary.warnings[0].compare(0, (dir / "m.txt").size(), dir / "m.txt"), 0) << summary.warnings[0];
    ASSERT_EQ(report.warnings.size(), 1u);
    EXPECT_NE(report.warnings[0].find(c.verifyWarning), std::string::npos) << report.warnings[0];
    // Verify's warnings open with the path of the setup file, where those of build open with the
    // path of the manifest.
    const std::string head = setup + ": warning:";
    EXPECT_EQ(report.warnings[0].compare(0, head.size(), head), 0) << report.warnings[0];
  }
}

TEST_F(ReleaseChecks, StrictMakesWarningsErrorsAndWritesNothing) {
  std::string setup = Build(Manifest("1.4.1.38", entries_), true);  // no warning: builds
  EXPECT_TRUE(fixtures::Exists(setup));
  // The first output is removed so that the check after the failed build tells whether that build
  // wrote a file.
  std::remove(setup.c_str());
  try {
    // Two warnings are due: minor version 0 reads oddly on the welcome page, and there is no logo
    // entry.
    Build(Manifest("1.0.0.0", "entry npu32.exe\n  source npu32.exe\n"), true);
    ADD_FAILURE() << "built";
  } catch (const ToolError& e) {
    EXPECT_EQ(e.code(), EXIT_DATA);
    EXPECT_NE(std::string(e.what()).find("2 warnings, which --strict makes errors"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fixtures::Exists(setup));
  // The five names are the four files from SetUp and the m.txt that Build writes.
  EXPECT_EQ(fixtures::ListDirectory(dir.path()).size(), 5u) << "no temporary file left";
}

TEST_F(ReleaseChecks, SignedFilesAreSoundAndBrokenSignaturesAreNamed) {
  // Built once; each row then works on a copy of these bytes.
  const std::vector<uint8_t> unsigned_ = fixtures::ReadFile(Build(Manifest("1.4.1.38", entries_)));
  // The row with non-zero padding needs at least one padding byte. With a size already divisible
  // by 8 it would change the first byte of the table instead.
  ASSERT_NE(unsigned_.size() % 8, 0u) << "the fixture should need padding";
  struct {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> make;
    std::string problem;  // "" for sound
  } cases[] = {
      {"not signed", [](std::vector<uint8_t>&) {}, ""},
      {"signed behind the payload", [](std::vector<uint8_t>& b) { Sign(b); }, ""},
      {"two certificates", [](std::vector<uint8_t>& b) {
         // 21 certificate bytes give a length of 29, rounded up to 32, so the second entry starts
         // 32 bytes into the table.
         Sign(b, 21);
         size_t at = ReadU32(&b[ReadPeSignature(b.data(), b.size()).entryAt]);
         size_t first = b.size() - at;
         b.resize(b.size() + 40, 0);
         WriteU32(&b[at + first], 40);
         WriteU16(&b[at + first + 4], 0x0200);
         WriteU16(&b[at + first + 6], 0x0002);
         // The directory size has to grow with the table, here from 32 to 72 bytes, or the second
         // entry would lie outside it.
         WriteU32(&b[ReadPeSignature(b.data(), b.size()).entryAt + 4], (DWORD)(b.size() - at));
       }, ""},
      {"padding that is not zero", [](std::vector<uint8_t>& b) {
         // Taken before signing, this is the offset of the first padding byte.
         size_t end = b.size();
         Sign(b);
         b[end] = 1;
       }, "the padding in front of the certificate table (offset "},
      {"a gap of eight bytes", [](std::vector<uint8_t>& b) {
         // Eight zero bytes more than alignment calls for, so they cannot pass as padding.
         b.resize(b.size() + 8, 0);
         Sign(b);
       }, "bytes lie between the end of the payload"},
      {"bytes behind the table", [](std::vector<uint8_t>& b) {
         Sign(b);
         b.resize(b.size() + 8, 0);
       }, "does not follow the payload at the end of the file"},
      {"a table past the end of the file", [](std::vector<uint8_t>& b) {
         Sign(b);
         // The directory entry still gives the old size, so the table now reaches 8 bytes past the
         // end of the file.
         b.resize(b.size() - 8);
       }, "is not inside the file"},
      {"an entry longer than the table", [](std::vector<uint8_t>& b) {
         Sign(b);
         // The inner read gives the table's offset, where the first entry's length field stands;
         // 4000 is far more than the 112 bytes of the table.
         WriteU32(&b[ReadU32(&b[ReadPeSignature(b.data(), b.size()).entryAt])], 4000);
       }, "which does not fit the table"},
      {"not a PKCS #7 entry", [](std::vector<uint8_t>& b) {
         Sign(b);
         WriteU16(&b[ReadU32(&b[ReadPeSignature(b.data(), b.size()).entryAt]) + 6], 1);
       }, "is not a PKCS #7 signature"},
      {"a stream cut into by the table", [](std::vector<uint8_t>& b) {
         // Takes the last 16 bytes off the payload before signing, so a stream's recorded size now
         // reaches into the place of the table.
         b.resize(b.size() - 16);
         Sign(b);
       }, "runs past the end of the file into the certificate table"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = unsigned_;
    c.make(b);
    // An ASSERT that fails in Sign does not end this test by itself; without this check the row
    // would go on with a half-signed file.
    if (HasFatalFailure()) return;
    fixtures::WriteFile(dir / "signed.exe", b);
    VerifyReport report = VerifySetupReport(dir / "signed.exe");
    std::string all;
    // The problems are joined, so a row passes when its text occurs in one of them, even if the
    // damage causes others too.
    for (const std::string& p : report.problems) all += p + "\n";
    if (c.problem.empty()) {
      EXPECT_EQ(all, "");
      // Signing makes the file longer, so among the sound rows a changed size tells the signed
      // ones. The signature text must be reported for those and not for the unsigned file.
      EXPECT_EQ(report.signature.find("signed: Authenticode certificate table") == 0, b.size() != unsigned_.size())
          << report.signature;
    } else {
      EXPECT_NE(all.find(c.problem), std::string::npos) << all;
    }
  }
}

TEST_F(ReleaseChecks, ASignedStubIsRefusedAndAFileBuiltFromOneIsNamed) {
  std::vector<uint8_t> stub = Stub();
  // The certificate table now ends the stub, where the payload would be added behind it.
  Sign(stub);
  fixtures::WriteFile(dir / "stub.exe", stub);
  try {
    Build(Manifest("1.4.1.38", entries_));
    ADD_FAILURE() << "built";
  } catch (const ToolError& e) {
    EXPECT_EQ(e.code(), EXIT_DATA);
    std::string message = e.what();
    EXPECT_EQ(message.compare(0, (dir / "m.txt:1:").size(), dir / "m.txt:1:"), 0) << message;
    EXPECT_NE(message.find("the stub carries a signature"), std::string::npos) << message;
    EXPECT_NE(message.find("sign the built file"), std::string::npos) << message;
  }
  EXPECT_FALSE(fixtures::Exists(dir / "setup.exe"));

  // What such a file looks like when made anyway: the table stays in the
  // image, and the payload follows it.
  fixtures::WriteFile(dir / "stub.exe", Stub());
  std::vector<uint8_t> good = fixtures::ReadFile(Build(Manifest("1.4.1.38", entries_)));
  SetupFile f = ReadSetupFile(dir / "setup.exe");
  // The bytes in front of the payload directory, which are the stub's image, are enough to find
  // the security directory entry.
  std::vector<uint8_t> image(good.begin(), good.begin() + f.header.directoryOffset);
  PeSignature s = ReadPeSignature(image.data(), image.size());
  // Offset 64 and size 16 describe bytes 64 to 79, well in front of the payload. No certificate is
  // written there; the position alone has to lead to the message.
  WriteU32(&good[s.entryAt], 64);  // a table inside the image, as a signed stub has it
  WriteU32(&good[s.entryAt + 4], 16);
  fixtures::WriteFile(dir / "stub-signed-first.exe", good);
  std::vector<std::string> problems = VerifySetup(dir / "stub-signed-first.exe");
  // Exactly one problem is expected, so the user gets the cause and no further complaints about
  // the same table.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("the stub was signed before the payload was added"), std::string::npos) << problems[0];
}

}  // namespace
