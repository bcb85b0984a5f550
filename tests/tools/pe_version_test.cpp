// The file version from a PE image's version resource.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fixtures.h"
#include "pe_version.h"

using namespace setuppack;

TEST(PeVersion, ReadsTheFixedFileInfoOfGeneratedImages) {
  struct Case {
    const char* name;
    fixtures::PeOptions options;
    bool found;
    const char* why;  // part of the reason when not found
  };
  fixtures::PeOptions plain, plus, others, none, bad;
  plain.fileVersionMS = 0x00040001;
  plain.fileVersionLS = 0x00260007;
  plus.pe32plus = true;
  others.otherTypesFirst = true;
  none.withVersion = false;
  bad.badSignature = true;
  Case cases[] = {
      {"PE32", plain, true, ""},
      {"PE32+", plus, true, ""},
      {"named and icon types before RT_VERSION", others, true, ""},
      {"no RT_VERSION", none, false, "no version resource"},
      {"wrong VS_FIXEDFILEINFO signature", bad, false, "signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> pe = fixtures::MakePe(c.options);
    FileVersion v;
    std::string why;
    EXPECT_EQ(ReadPeFileVersion(pe.data(), pe.size(), &v, &why), c.found) << why;
    if (c.found) {
      EXPECT_EQ(v.ms, c.options.fileVersionMS);
      EXPECT_EQ(v.ls, c.options.fileVersionLS);
    } else {
      EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
  }
  EXPECT_EQ(FormatVersion(0x00040001, 0x00260007), "4.1.38.7");
}

TEST(PeVersion, DamagedOrForeignFilesAreRefusedWithoutReadingOutside) {
  std::vector<uint8_t> pe = fixtures::MakePe();
  // Every truncation: the sanitizers see any read past the copy's end. Once
  // the fixed file information is inside, the version is found; before that,
  // never.
  size_t firstFound = 0;
  for (size_t n = 0; n <= pe.size(); ++n) {
    std::vector<uint8_t> cut(pe.begin(), pe.begin() + (long)n);
    FileVersion v;
    std::string why;
    bool found = ReadPeFileVersion(cut.data(), cut.size(), &v, &why);
    if (found && !firstFound) firstFound = n;
    if (firstFound) EXPECT_TRUE(found) << n;
  }
  EXPECT_GT(firstFound, 0x200u + 0x60u);  // behind the resource tree
  // Pointers turned to nonsense, one 32-bit field at a time.
  for (size_t at = 0x3C; at + 4 <= 0x300; at += 4) {
    std::vector<uint8_t> bent = pe;
    bent[at] ^= 0xFF;
    bent[at + 3] ^= 0x7F;
    FileVersion v;
    std::string why;
    ReadPeFileVersion(bent.data(), bent.size(), &v, &why);
  }
  std::vector<uint8_t> text = fixtures::TextBytes(1000);
  FileVersion v;
  std::string why;
  EXPECT_FALSE(ReadPeFileVersion(text.data(), text.size(), &v, &why));
  EXPECT_NE(why.find("not a PE file"), std::string::npos);
}

TEST(PeVersion, WineDllsCarryAVersion) {
  const char* path = "/usr/lib/i386-linux-gnu/wine/i386-windows/kernel32.dll";
  struct stat st;
  if (stat(path, &st) != 0) GTEST_SKIP() << "Wine's 32-bit DLLs are not installed";
  std::vector<uint8_t> dll = fixtures::ReadFile(path);
  FileVersion v;
  std::string why;
  ASSERT_TRUE(ReadPeFileVersion(dll.data(), dll.size(), &v, &why)) << why;
  EXPECT_NE(v.ms, 0u);
}
