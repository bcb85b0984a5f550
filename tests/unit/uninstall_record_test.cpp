// The completed uninstaller's record: where its directory and trailer lie,
// which texts a trailer yields, and the list the setup program builds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/directory.h"
#include "archive/locator.h"
#include "common/bytes.h"
#include "archive/uninstall_record.h"
#include "test_support.h"

namespace {

typedef std::vector<unsigned char> Bytes;

const unsigned char kMarkerBytes[6] = {0x77, 0x77, 0x67, 0x54, 0x29, 0x48};

// An image of 200 bytes with a locator block at 40, completed unless offset
// is 0, followed by a one-record directory and then tail.
Bytes Uninstaller(DWORD offset, const Bytes& tail, DWORD sizeDelta = 0) {
  // 9 is the length of "npsa3.exe" without its terminator; a different name below needs a
  // different number here.
  Bytes directory(RecordSizeFor(0x2010, 9) + 4, 0);
  WriteDirectoryRecord(directory.data(), 0x2010, 1, "npsa3.exe", 0x00010000, 0, 0, 0);
  Bytes file(200, 0xCC);
  memcpy(file.data() + 40, kMarkerBytes, 6);
  // Bytes 46 to 71, right behind the six marker bytes, change from filler to 0. With offset 0
  // nothing more is written to the block, which makes the never-completed case.
  std::fill(file.begin() + 46, file.begin() + 72, 0);
  // offset only goes into the header; the directory itself is always appended at 200. Passing 190
  // or 5000 therefore makes the header disagree with the file.
  if (offset) {
    WriteU16(file.data() + 40 + HDR_ENTRY_COUNT, 1);
    WriteU32(file.data() + 40 + HDR_DIRECTORY_OFFSET, offset);
    // sizeDelta makes the header claim more bytes than the directory has, without changing the
    // file's length.
    WriteU32(file.data() + 40 + HDR_DIRECTORY_SIZE, (DWORD)directory.size() + sizeDelta);
  }
  file.insert(file.end(), directory.begin(), directory.end());
  file.insert(file.end(), tail.begin(), tail.end());
  return file;
}

// Builds a four-byte tag, a 32-bit count of text bytes, then the texts. T("Na.dll") is 7 bytes
// long with its terminator, so a countDelta of -1 stores 6 and cuts off the terminator, while 1
// stores 8 and reaches past the end.
Bytes Trailer(const std::string& texts, int countDelta = 0, const char* tag = "NPUR") {
  Bytes t(tag, tag + 4);
  t.resize(8);
  WriteU32(t.data() + 4, (DWORD)((int)texts.size() + countDelta));
  t.insert(t.end(), texts.begin(), texts.end());
  return t;
}

// Appends the terminating zero as a real character, so that joined texts keep their zeros inside
// one std::string; T("") is a lone zero byte.
std::string T(const char* s) { return std::string(s) + '\0'; }

std::vector<std::string> Texts(const UninstallRecord& r) {
  std::vector<std::string> out;
  DWORD at = 0;
  char kind = 0;
  // NextTrailerText moves at forward and sets kind on each call until it returns null. The kind
  // goes back in front of the text, so results compare directly with the strings the trailer was
  // built from.
  for (const char* text; (text = NextTrailerText(&r, &at, &kind)) != nullptr;) out.push_back(std::string(1, kind) + text);
  return out;
}

TEST(UninstallRecord, WhereTheDirectoryAndTheTrailerLie) {
  struct Case {
    const char* what;
    Bytes file;
    int result;
    bool trailer;
  } cases[] = {
      {"never completed", Uninstaller(0, {}), RECORD_NONE, false},
      {"no trailer (an older setup program)", Uninstaller(200, {}), RECORD_OK, false},
      {"empty trailer", Uninstaller(200, Trailer("")), RECORD_OK, true},
      {"trailer with texts", Uninstaller(200, Trailer(T("Na.dll") + T("DC:\\x"))), RECORD_OK, true},
      {"directory past the end", Uninstaller(200, {}, 40), RECORD_DAMAGED, false},
      {"offset past the end", Uninstaller(5000, {}), RECORD_DAMAGED, false},
      {"directory at the wrong place", Uninstaller(190, {}), RECORD_DAMAGED, false},
      {"bytes behind that are no trailer", Uninstaller(200, Bytes{1, 2, 3}), RECORD_DAMAGED, false},
      {"wrong tag", Uninstaller(200, Trailer(T("Na.dll"), 0, "NPUX")), RECORD_DAMAGED, false},
      {"count too small", Uninstaller(200, Trailer(T("Na.dll"), -1)), RECORD_DAMAGED, false},
      {"count too large", Uninstaller(200, Trailer(T("Na.dll"), 1)), RECORD_DAMAGED, false},
      {"last text not terminated", Uninstaller(200, Trailer("Na.dll")), RECORD_DAMAGED, false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    UninstallRecord r;
    EXPECT_EQ(c.result, ReadUninstallRecord(c.file.data(), (DWORD)c.file.size(), &r));
    // Texts is checked apart from the result because RECORD_OK occurs both with and without a
    // trailer; an empty trailer must still give a non-null pointer.
    EXPECT_EQ(c.trailer, r.Texts != nullptr);
    if (c.result == RECORD_OK) {
      // The record points into the caller's buffer instead of holding a copy, so the file bytes
      // must outlive it.
      EXPECT_EQ(c.file.data() + 200, r.Directory);
      EXPECT_EQ(1, r.EntryCount);
    }
  }
}

// Of the 18 texts five survive. The expected list shows that a name must be relative without "..",
// and that folder, plugin and counted texts need a drive path, the plugin one ending in Plugins.
// "Nlast.txt" at the end proves that neither a refused text nor an empty one stops the walk.
TEST(UninstallRecord, TrailerYieldsOnlyTextsOfTheFormTheirKindNeeds) {
  std::string texts = T("Nbin\\a.dll") + T("N..\\up.dll") + T("NC:\\abs.dll") + T("N\\root.dll") + T("N") +
                      T("DC:\\Program Files\\Tovan") + T("Drelative\\dir") + T("D\\\\server\\share") +
                      T("DC:\\a\\..\\b") + T("PC:\\Nav\\Plugins") + T("PC:\\Nav\\Program") + T("PPlugins") +
                      T("Xc:\\x") + T("") + T("SC:\\windows\\system32\\kdrs32.dll") + T("Skdrs32.dll") +
                      T("SC:\\a\\..\\kdrs32.dll") + T("Nlast.txt");
  Bytes file = Uninstaller(200, Trailer(texts));
  UninstallRecord r;
  // Badly formed texts do not make the record damaged; they are passed over only when the texts
  // are read.
  ASSERT_EQ(RECORD_OK, ReadUninstallRecord(file.data(), (DWORD)file.size(), &r));
  EXPECT_EQ((std::vector<std::string>{"Nbin\\a.dll", "DC:\\Program Files\\Tovan", "PC:\\Nav\\Plugins",
                                      "SC:\\windows\\system32\\kdrs32.dll", "Nlast.txt"}),
            Texts(r));
  // A text is found only in the form its kind accepts, ignoring case.
  EXPECT_TRUE(RecordHasText(&r, TRAILER_COUNTED, "c:\\WINDOWS\\system32\\kdrs32.dll"));
  EXPECT_TRUE(RecordHasText(&r, TRAILER_PLUGINS, "C:\\Nav\\Plugins"));
  EXPECT_FALSE(RecordHasText(&r, TRAILER_COUNTED, "kdrs32.dll"));
  EXPECT_FALSE(RecordHasText(&r, TRAILER_FOLDER, "C:\\Nav\\Plugins"));
  EXPECT_FALSE(RecordHasText(&r, TRAILER_NAME, "..\\up.dll"));
}

// Parents and subfolders of dir both count, compared by whole folder names and ignoring case. A
// folder name cut short, or one with "Old" attached, is refused although its leading characters
// match.
TEST(UninstallRecord, FolderOnTheWayToOrBelowTheInstallFolder) {
  const char* dir = "C:\\Program Files\\Tovan\\Zephyron";
  struct Case {
    const char* folder;
    bool on;
  } cases[] = {
      {"C:\\Program Files\\Tovan\\Zephyron", true}, {"c:\\program files\\tovan", true},
      {"C:\\Program Files\\Tovan\\Zephyron\\media\\clips", true}, {"C:\\Program Files\\Tov", false},
      {"C:\\Program Files\\Tovan\\ZephyronOld", false}, {"C:\\Other", false}, {"D:\\Program Files", false},
  };
  // Comparing with FALSE lets any non-zero result count as true.
  for (const Case& c : cases) EXPECT_EQ(c.on, IsOnFolderPath(c.folder, dir) != FALSE) << c.folder;
}

// Adding a duplicate or an empty text reports success but stores nothing, so the first four calls
// leave two texts.
TEST(UninstallRecord, ListKeepsEachTextOnce) {
  TrailerList list = {};
  ASSERT_TRUE(AddTrailerText(&list, TRAILER_NAME, "a.dll"));
  ASSERT_TRUE(AddTrailerText(&list, TRAILER_NAME, "A.DLL"));
  ASSERT_TRUE(AddTrailerText(&list, TRAILER_FOLDER, "a.dll"));  // another kind
  ASSERT_TRUE(AddTrailerText(&list, TRAILER_NAME, ""));
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(AddTrailerText(&list, TRAILER_NAME, ("file" + std::to_string(i)).c_str()));
  EXPECT_TRUE(HasTrailerText(&list, TRAILER_NAME, "FILE199"));
  EXPECT_FALSE(HasTrailerText(&list, TRAILER_PLUGINS, "a.dll"));
  std::string all(list.Texts, list.Size);
  // Position 0 means that the buffer starts with exactly these texts, in the order of their
  // adding, with no trace of "A.DLL" or the empty text between them.
  EXPECT_EQ(0u, all.find(T("Na.dll") + T("Da.dll") + T("Nfile0")));
  // Each text ends with one zero byte, so counting zeros counts texts: 2 from the first calls and
  // 200 from the loop.
  EXPECT_EQ(2u + 200u, (size_t)std::count(all.begin(), all.end(), '\0'));
  FreeTrailerList(&list);
  EXPECT_EQ(nullptr, list.Texts);
}

}  // namespace
