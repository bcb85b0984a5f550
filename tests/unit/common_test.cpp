// Path helpers, global memory blocks and the start-up state.
#include <gtest/gtest.h>
#include <cstring>
#include "common/memory.h"
#include "common/paths.h"
#include "common/results.h"
#include "common/setup_state.h"
#ifndef _WIN32
#include "host/faults.h"
#endif

// Exercises the path helpers, the global memory block helpers and the shared start-up state. The
// path tests copy each input into a PATH_SIZE buffer, because the helpers edit the text in place,
// and compare the result with a table. The block tests pass the handle by address, so a helper can
// fill it in or clear it. Outside Windows, injected allocation failures also cover the error
// paths.
TEST(Paths, AddBackslash) {
  struct { const char* in; const char* out; } cases[] = {
    {"", ""}, {"C:", "C:\\"}, {"C:\\", "C:\\"}, {"C:\\dir", "C:\\dir\\"}, {"\\\\srv\\share\\", "\\\\srv\\share\\"},
  };
  for (auto& c : cases) {
    char buf[PATH_SIZE];
    strcpy(buf, c.in);
    EXPECT_TRUE(AddBackslash(buf)) << c.in;
    EXPECT_STREQ(c.out, buf) << c.in;
  }
}

// A full buffer keeps its text and its terminator: 259 characters have no
// room for the backslash, 258 have.
TEST(Paths, AddBackslashNeverRunsPastTheBuffer) {
  // The extra byte past PATH_SIZE is a sentinel: a terminator written one place too far would
  // overwrite the 'Z'.
  char buf[PATH_SIZE + 1];
  buf[PATH_SIZE] = 'Z';
  memset(buf, 'a', PATH_SIZE - 1);
  buf[PATH_SIZE - 1] = 0;
  EXPECT_FALSE(AddBackslash(buf));
  EXPECT_EQ(strlen(buf), (size_t)PATH_SIZE - 1);
  EXPECT_EQ(buf[PATH_SIZE], 'Z');
  // Cutting at index 258 leaves 258 characters, so the backslash lands at index 258 and the
  // terminator at 259, the last byte of the buffer.
  buf[PATH_SIZE - 2] = 0;
  EXPECT_TRUE(AddBackslash(buf));
  EXPECT_EQ(buf[PATH_SIZE - 2], '\\');
}

TEST(Paths, StripBackslashKeepsDriveRoot) {
  // Length decides, not the drive letter: the three characters of "ab\\" stay whole, while the
  // four of "abc\\" lose the backslash.
  struct { const char* in; const char* out; } cases[] = {
    {"C:\\", "C:\\"}, {"C:\\a\\", "C:\\a"}, {"D:\\x", "D:\\x"}, {"\\\\", "\\\\"}, {"ab\\", "ab\\"}, {"abc\\", "abc"}, {"", ""},
  };
  for (auto& c : cases) {
    char buf[PATH_SIZE];
    strcpy(buf, c.in);
    StripBackslash(buf);
    EXPECT_STREQ(c.out, buf) << c.in;
  }
}

TEST(Paths, ReplaceExtension) {
  // Only a dot in the last path component starts an extension, so the one in "dir.dll" is left
  // alone and ".txt" is appended.
  struct { const char* in; const char* ext; const char* out; } cases[] = {
    {"kdrs32.dll", ".~ll", "kdrs32.~ll"},
    {"a.b.drv", ".x", "a.b.x"},
    {"C:\\dir.dll\\readme", ".txt", "C:\\dir.dll\\readme.txt"},
    {"noext", ".bin", "noext.bin"},
    {"C:\\dir\\file.", ".dll", "C:\\dir\\file.dll"},
  };
  for (auto& c : cases) {
    char buf[PATH_SIZE];
    strcpy(buf, c.in);
    ReplaceExtension(buf, c.ext);
    EXPECT_STREQ(c.out, buf) << c.in;
  }
}

TEST(GlobalBlocks, AllocateIsZeroedAndFreeClearsHandle) {
  HGLOBAL h = nullptr;
  BYTE* p = (BYTE*)AllocGlobalBlock(&h, 100);
  ASSERT_NE(nullptr, p);
  ASSERT_NE(nullptr, h);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(0, p[i]);
  FreeGlobalBlock(&h);
  EXPECT_EQ(nullptr, h);
  FreeGlobalBlock(&h);  // a second free does nothing
}

TEST(GlobalBlocks, ResizeKeepsContentAndZeroesGrowth) {
  HGLOBAL h = nullptr;
  void* address = nullptr;
  ASSERT_EQ(RESULT_OK, ResizeGlobalBlock(&h, &address, 8));  // no block yet: allocates
  memcpy(address, "abcdefgh", 8);
  // Growing may move the block, so the content is checked through the updated address.
  ASSERT_EQ(RESULT_OK, ResizeGlobalBlock(&h, &address, 4000));
  EXPECT_EQ(0, memcmp(address, "abcdefgh", 8));
  for (int i = 8; i < 4000; ++i) ASSERT_EQ(0, ((BYTE*)address)[i]) << i;
  FreeGlobalBlock(&h);
}

#ifndef _WIN32
TEST(GlobalBlocks, FailedAllocationAndResize) {
  hostfaults::Reset();
  HGLOBAL h = nullptr;
  hostfaults::FailAlloc(1);
  EXPECT_EQ(nullptr, AllocGlobalBlock(&h, 10));
  EXPECT_EQ(nullptr, h);

  hostfaults::Reset();
  void* address = nullptr;
  hostfaults::FailAlloc(1);
  EXPECT_EQ(ERR_NO_MEMORY, ResizeGlobalBlock(&h, &address, 10));  // allocation of a new block
  ASSERT_EQ(RESULT_OK, ResizeGlobalBlock(&h, &address, 10));
  // Five bytes include the terminator, which the string comparison below needs.
  memcpy(address, "keep", 5);
  // The failure number counts allocations since the last Reset, so one more than the calls so far
  // selects the next one.
  hostfaults::FailAlloc(hostfaults::AllocCalls() + 1);
  EXPECT_EQ(ERR_NO_MEMORY, ResizeGlobalBlock(&h, &address, 100));
  ASSERT_NE(nullptr, address);  // the old block stays, locked again
  EXPECT_STREQ("keep", (char*)address);
  FreeGlobalBlock(&h);
  hostfaults::Reset();
  EXPECT_EQ(0, hostfaults::LiveGlobalBlocks());
}
#endif

TEST(SetupStateTest, StartValuesAndPathBuffers) {
  // State is global, so these start values hold only while no earlier test in the same process has
  // changed them.
  EXPECT_EQ(HFILE_ERROR, State.SetupFileHandle);
  EXPECT_STREQ("Uninstall\\", State.UninstallKeyName);
  ASSERT_TRUE(CreatePathBuffers());
  char* buffers[] = {State.InstallDir, State.ModulePath, State.TargetPath, State.ErrorPath, State.NavigatorExe,
                     State.NavigatorDir, State.ExplorerExe, State.ExplorerDir, State.ReadmeName};
  for (char* b : buffers) {
    ASSERT_NE(nullptr, b);
    for (int i = 0; i < PATH_SIZE; ++i) ASSERT_EQ(0, b[i]);
  }
  FreePathBuffers();
  EXPECT_EQ(nullptr, State.InstallDir);
  EXPECT_EQ(nullptr, State.ReadmeName);
}
