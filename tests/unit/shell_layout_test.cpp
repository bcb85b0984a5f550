// The wizard's arithmetic: version text, progress blocks, gradient, centring,
// page sequence, the bounded key name and the logo file layout.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "common/bytes.h"
#include "shell/layout.h"
#include "common/paths.h"

TEST(VersionText, HighWordDotLowWordLessTwo) {
  struct Case {
    DWORD versionMS;
    const char* text;
  } cases[] = {
    {0x00010004, "1.02"},
    {0x0002000C, "2.10"},
    {0x00030066, "3.100"},
    {0x00000002, "0.00"},
    {0xFFFF0003, "65535.01"},
    // The subtraction is unsigned 32-bit: it wraps instead of borrowing from
    // the high word or going negative.
    {0x00010000, "1.4294967294"},
    {0x00010001, "1.4294967295"},
  };
  for (const Case& c : cases) {
    char text[24];
    memset(text, 'x', sizeof text);
    FormatVersionText(text, c.versionMS);
    EXPECT_STREQ(c.text, text) << std::hex << c.versionMS;
  }
}

namespace {
// Where each block of a bar starts and ends, as the drawing lays them out.
std::vector<std::pair<int, int>> Blocks(int percent, int width, int height) {
  std::vector<std::pair<int, int>> blocks;
  int count = ProgressBlockCount(percent, width, height);
  for (int i = 0; i < count; ++i) {
    int left = ProgressBlockLeft(i, height);
    blocks.push_back({left, left + ProgressBlockWidth(height)});
  }
  return blocks;
}
}  // namespace

TEST(ProgressBlocks, TenPixelBlocksTwoApartFromOne) {
  auto blocks = Blocks(100, 270, 20);
  ASSERT_GE(blocks.size(), 3u);
  EXPECT_EQ(std::make_pair(1, 11), blocks[0]);
  EXPECT_EQ(std::make_pair(13, 23), blocks[1]);
  EXPECT_EQ(std::make_pair(25, 35), blocks[2]);
}

TEST(ProgressBlocks, Counts) {
  struct Case {
    int percent, width, height;
    int count;
    int lastEnd;
  } cases[] = {
    {0, 270, 20, 1, 11},      // the first block is drawn even at 0 %
    {4, 270, 20, 1, 11},      // 10 filled pixels: the second block (ending at 23) is not reached
    {8, 270, 20, 1, 11},      // 21 filled pixels: the second block would end past them
    {9, 270, 20, 2, 23},      // 24 filled pixels: the second block ends before them
    {50, 270, 20, 11, 131},   // 135 filled pixels
    {100, 270, 20, 22, 263},  // the 23rd block would end at 275, past the right border
    {150, 270, 20, 22, 263},  // more than the bar still stops at its border
    {150, 263, 20, 21, 251},  // a block that would end on the border is not drawn
    {15, 154, 20, 1, 11},     // 23 filled pixels: a block must end before them, not on them
    {100, 0, 20, 1, 11},      // a bar without width still gets its first block
  };
  for (const Case& c : cases) {
    auto blocks = Blocks(c.percent, c.width, c.height);
    EXPECT_EQ((size_t)c.count, blocks.size()) << c.percent << " % of " << c.width << "x" << c.height;
    if (!blocks.empty()) EXPECT_EQ(c.lastEnd, blocks.back().second) << c.percent << " % of " << c.width;
  }
}

TEST(ProgressBlocks, NoFurtherBlockCrossesTheBorderOrTheFilledShare) {
  for (int height : {4, 12, 20, 21}) {
    for (int width : {30, 154, 231, 270}) {
      for (int percent = 0; percent <= 100; ++percent) {
        auto blocks = Blocks(percent, width, height);
        ASSERT_FALSE(blocks.empty());
        for (size_t i = 1; i < blocks.size(); ++i) {
          EXPECT_LT(blocks[i].second, width) << width << "x" << height << " at " << percent;
          EXPECT_LT(blocks[i].second, percent * width / 100) << width << "x" << height << " at " << percent;
        }
        // And the block after the last one would break one of the two rules.
        int nextEnd = ProgressBlockLeft((int)blocks.size(), height) + ProgressBlockWidth(height);
        EXPECT_TRUE(nextEnd >= width || nextEnd >= percent * width / 100)
            << width << "x" << height << " at " << percent;
      }
    }
  }
}

TEST(Gradient, BlueFallsFromTopToBottom) {
  struct Case {
    int row, height;
    int blue;
  } cases[] = {
    {0, 768, 255}, {384, 768, 128}, {767, 768, 1}, {768, 768, 0},
    {0, 1, 255},   {1, 1, 0},       {300, 600, 128}, {1, 741, 255},
  };
  for (const Case& c : cases) EXPECT_EQ(c.blue, GradientBlue(c.row, c.height)) << c.row << " of " << c.height;
}

TEST(Gradient, AtMost256ColoursAndNeverRising) {
  const int height = 1024;
  int changes = 0;
  int last = GradientBlue(0, height);
  for (int row = 1; row <= height; ++row) {
    int blue = GradientBlue(row, height);
    EXPECT_LE(blue, last) << row;
    if (blue != last) ++changes;
    last = blue;
  }
  EXPECT_EQ(255, changes);
}

TEST(Gradient, NoRowsNoDivision) { EXPECT_EQ(0, GradientBlue(0, 0)); }

TEST(Centring, KeptInsideThenAtOrigin) {
  struct Case {
    const char* what;
    int centre, size, outer;
    int position;
  } cases[] = {
    {"centred", 512, 400, 1024, 312},
    {"odd size truncates its half", 512, 401, 1024, 312},
    {"held at the right edge", 1000, 100, 1024, 924},
    {"held at the left edge", 10, 100, 1024, 0},
    {"exactly fits", 512, 1024, 1024, 0},
    {"wider than the outer window", 512, 1200, 1024, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.position, CentredPosition(c.centre, c.size, c.outer)) << c.what;
}

TEST(PageSequence, ResultsMoveBetweenRows) {
  struct Case {
    int row, result;
    int next;
  } cases[] = {
    {0, 1, 1},  {1, 1, 2},  {2, 1, PAGE_ROW_INSTALL},
    {0, 2, PAGE_ROW_QUIT}, {1, 2, PAGE_ROW_QUIT}, {2, 2, PAGE_ROW_QUIT},
    {0, 98, 0}, {1, 98, 0}, {2, 98, 1},
    {1, 0, 1},  {2, 7, 2},  {0, -1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.next, NextPageRow(c.row, c.result)) << c.row << " / " << c.result;
}

TEST(BoundedAppend, KeepsTheTerminatorInside) {
  struct Case {
    const char* start;
    std::string text;
    std::string result;
  } cases[] = {
    {"Uninstall\\", "Zephyron!", "Uninstall\\Zephyron!"},
    {"Uninstall\\", std::string(53, 'p'), "Uninstall\\" + std::string(53, 'p')},
    {"Uninstall\\", std::string(54, 'p'), "Uninstall\\" + std::string(53, 'p')},
    {"Uninstall\\", std::string(62, 'p'), "Uninstall\\" + std::string(53, 'p')},
    {"", "", ""},
  };
  for (const Case& c : cases) {
    char buffer[64 + 8];
    memset(buffer, '#', sizeof buffer);
    strcpy(buffer, c.start);
    AppendBounded(buffer, 64, c.text.c_str());
    EXPECT_EQ(c.result, buffer) << c.text.size();
    EXPECT_EQ('#', buffer[64]) << "wrote past the buffer";
  }
}

TEST(LogoLayout, ColourTableFollowsTheBitCount) {
  struct Case {
    WORD bits, size;
  } cases[] = {{1, 8}, {4, 64}, {8, 1024}, {16, 0}, {24, 0}, {32, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.size, LogoColourTableSize(c.bits)) << c.bits;
}

namespace {
// The part of a bitmap file behind its 14-byte file header.
std::vector<BYTE> Info(LONG width, LONG height, WORD bits, DWORD extra = 0) {
  DWORD stride = ((width * bits + 31) / 32) * 4;
  std::vector<BYTE> info(40 + LogoColourTableSize(bits) + stride * (height < 0 ? -height : height) + extra, 0);
  WriteU32(&info[0], 40);
  WriteU32(&info[4], (DWORD)width);
  WriteU32(&info[8], (DWORD)height);
  WriteU16(&info[12], 1);
  WriteU16(&info[14], bits);
  return info;
}
}  // namespace

TEST(LogoLayout, AcceptsOnlyTheLayoutItDraws) {
  struct Case {
    const char* what;
    std::vector<BYTE> info;
    DWORD size;  // 0: the whole vector
    BOOL accepted;
    DWORD offset;
  };
  auto with = [](std::vector<BYTE> info, size_t at, DWORD value, bool word = false) {
    if (word)
      WriteU16(&info[at], (WORD)value);
    else
      WriteU32(&info[at], value);
    return info;
  };
  std::vector<BYTE> logo = Info(178, 390, 8);  // the payload's logo
  Case cases[] = {
    {"8-bit logo", logo, 0, TRUE, 1064},
    {"24-bit, no colour table", Info(178, 390, 24), 0, TRUE, 40},
    {"4-bit", Info(3, 2, 4), 0, TRUE, 104},
    {"1-bit", Info(9, 2, 1), 0, TRUE, 48},
    {"32-bit", Info(2, 2, 32), 0, TRUE, 40},
    {"spare bytes behind the bits", Info(2, 2, 8, 17), 0, TRUE, 1064},
    {"bits one byte short", logo, (DWORD)logo.size() - 1, FALSE, 0},
    {"colour table runs past the file", logo, 600, FALSE, 0},
    {"header only", logo, 40, FALSE, 0},
    {"shorter than a header", logo, 39, FALSE, 0},
    {"nothing", logo, 0xFFFFFFFF, FALSE, 0},
    {"12-byte core header", with(logo, 0, 12), 0, FALSE, 0},
    {"124-byte header", with(logo, 0, 124), 0, FALSE, 0},
    {"short colour table", with(logo, 32, 200), 0, FALSE, 0},
    {"full table said in so many words", with(logo, 32, 256), 0, TRUE, 1064},
    {"table behind a 24-bit header", with(Info(4, 4, 24), 32, 16), 0, FALSE, 0},
    {"run-length compressed", with(logo, 16, 1), 0, FALSE, 0},
    {"bit fields", with(Info(2, 2, 32), 16, 3), 0, FALSE, 0},
    {"top-down", with(logo, 8, (DWORD)-390), 0, FALSE, 0},
    {"no width", with(logo, 4, 0), 0, FALSE, 0},
    {"no height", with(logo, 8, 0), 0, FALSE, 0},
    {"2 bits per pixel", with(logo, 14, 2, true), 0, FALSE, 0},
    {"two planes", with(logo, 12, 2, true), 0, FALSE, 0},
    {"bits beyond 32 bits of size", with(logo, 4, 0x7FFFFFFF), 0, FALSE, 0},
  };
  for (const Case& c : cases) {
    DWORD size = c.size == 0 ? (DWORD)c.info.size() : c.size == 0xFFFFFFFF ? 0 : c.size;
    DWORD offset = 12345;
    EXPECT_EQ(c.accepted, LocateLogoBits(c.info.data(), size, &offset)) << c.what;
    if (c.accepted) EXPECT_EQ(c.offset, offset) << c.what;
  }
}

TEST(LogoLayout, PaletteFromTheColourTable) {
  std::vector<BYTE> info = Info(2, 2, 8);
  for (int i = 0; i < 256; ++i) {
    BYTE* quad = &info[40 + 4 * i];
    quad[0] = (BYTE)i;          // blue
    quad[1] = (BYTE)(255 - i);  // green
    quad[2] = (BYTE)(i ^ 0x5A); // red
    quad[3] = 0xEE;             // reserved, not copied
  }
  BYTE palette[LOGO_PALETTE_SIZE];
  memset(palette, 0xCC, sizeof palette);
  FillLogoPalette(palette, info.data());
  EXPECT_EQ(0x300, ReadU16(palette));
  EXPECT_EQ(256, ReadU16(palette + 2));
  for (int i = 0; i < 256; ++i) {
    const BYTE* entry = palette + 4 + 4 * i;
    EXPECT_EQ(i ^ 0x5A, entry[0]) << i;
    EXPECT_EQ(255 - i, entry[1]) << i;
    EXPECT_EQ(i, entry[2]) << i;
    EXPECT_EQ((i < 10 || i >= 246) ? 0x04 : 0, entry[3]) << i;
  }
}
