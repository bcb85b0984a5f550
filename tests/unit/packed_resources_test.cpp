// The packed image that setup.exe carries against the resources it is made
// from: this test program links both (test_resources.rc and the image), so
// every text must read as LoadStringA reads the string table, and every
// template must be the resource's bytes. On the host, LoadText reads the
// string table's source directly.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "common/packed_resources.h"
#include "common/setup_state.h"
#include "resources/resource_ids.h"

namespace {

struct TextEntry {
  UINT id;
  const char* text;
};
const TextEntry kTexts[] = {
#define STRING_ENTRY(id, name, text) {id, text},
#include "resources/strings.def"
#undef STRING_ENTRY
};

TEST(PackedResources, EveryTextReadsWholeAndCutAsLoadStringA) {
  for (const TextEntry& e : kTexts) {
    SCOPED_TRACE(e.id);
    const int length = lstrlenA(e.text);
    // Whole, exactly filling the buffer, one short, and the smallest buffers.
    for (int limit : {length + 10, length + 1, length, 2, 1}) {
      SCOPED_TRACE(limit);
      std::vector<char> got(limit + 1, '#');
      int n = LoadText(e.id, got.data(), limit);
      int expected = limit - 1 < length ? limit - 1 : length;
      EXPECT_EQ(expected, n);
      EXPECT_EQ(std::string(e.text, expected), std::string(got.data()));
      EXPECT_EQ('#', got[limit]) << "nothing written behind the buffer";
#ifdef _WIN32
      std::vector<char> resource(limit + 1, '#');
      EXPECT_EQ(LoadStringA(GetModuleHandleA(nullptr), e.id, resource.data(), limit), n);
      EXPECT_EQ(std::string(resource.data()), std::string(got.data()));
#endif
    }
  }
}

TEST(PackedResources, AnIdWithoutTextGivesAnEmptyBuffer) {
  for (UINT id : {0u, 1u, 33u, 40u, 999u, 0xFFFFu}) {
    char buffer[8] = "#######";
    EXPECT_EQ(0, LoadText(id, buffer, sizeof buffer)) << id;
    EXPECT_EQ(0, buffer[0]) << id;
  }
  char untouched[2] = "#";
  EXPECT_EQ(0, LoadText(kTexts[0].id, untouched, 0));
  EXPECT_EQ('#', untouched[0]) << "a zero limit writes nothing";
  EXPECT_EQ(0, LoadText(kTexts[0].id, nullptr, 10));
}

#ifdef _WIN32
TEST(PackedResources, EveryTemplateIsTheResourcesBytes) {
  for (UINT id : {IDD_FRAME, IDD_WELCOME, IDD_DIRECTORY, IDD_BROWSERS, IDD_PROGRESS, IDD_SUCCESS, IDD_FAILURE,
                  IDD_CONFIRM_HALT, IDD_DIRECTORY_PICKER}) {
    SCOPED_TRACE(id);
    HMODULE self = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(self, MAKEINTRESOURCEA(id), (LPCSTR)RT_DIALOG);
    ASSERT_NE(nullptr, found);
    const BYTE* resource = (const BYTE*)LockResource(LoadResource(self, found));
    const BYTE* packed = (const BYTE*)DialogTemplate(id);
    ASSERT_NE(nullptr, packed);
    EXPECT_EQ(0u, (UINT_PTR)packed % 4) << "the dialog functions want templates on a 4-byte boundary";
    DWORD size = SizeofResource(self, found);
    EXPECT_EQ(std::string((const char*)resource, size), std::string((const char*)packed, size));
  }
  EXPECT_EQ(nullptr, DialogTemplate(IDI_SETUP));
  EXPECT_EQ(nullptr, DialogTemplate(96)) << "a text's id is no template";
}
#endif

}  // namespace
