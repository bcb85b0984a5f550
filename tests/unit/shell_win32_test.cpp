// The wizard shell against the real Win32 user interface and graphics: the
// drawing on memory device contexts (no display needed), the page runner's
// loops on the thread's own queue, and the page services on real windows
// (skipped when no window can be created, as without a display).
#ifdef _WIN32
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "archive/locator.h"
#include "common/bytes.h"
#include "common/setup_state.h"
#include "resources/resource_ids.h"
#include "resources/shell_ids.h"
#include "engine/progress.h"
#include "shell/drawing.h"
#include "shell/layout.h"
#include "shell/page_runner.h"
#include "shell/pages.h"
#include "test_support.h"

namespace {

// Checks the wizard's drawing, its message loops and its page services by what they leave behind:
// pixels in a memory bitmap, messages in the thread's queue, and the text and place of real
// windows. Canvas turns pixels into pictures made of letters, and this colour marks what a drawing
// did not touch. State and the queue are shared by the whole program, so what one test leaves
// there can reach the next. The loop tests that post messages therefore drain the queue first.
const COLORREF kUntouched = RGB(255, 0, 255);

// A 32-bit top-down bitmap in a memory device context, filled with kUntouched.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    // A negative height makes the rows run from the top down, and 32-bit rows need no padding, so
    // At can index with y * width + x.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, (void**)&bits_, nullptr, 0);
    previous_ = SelectObject(dc_, bitmap_);
    // The colour kUntouched as a bitmap pixel: red in the third byte, green zero, blue in the
    // lowest byte.
    for (int i = 0; i < width * height; ++i) bits_[i] = 0x00FF00FF;
  }
  ~Canvas() {
    // A bitmap cannot be deleted while it is selected into a device context, so the old object
    // goes back first.
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  COLORREF At(int x, int y) const {
    // GDI may hold drawing calls back in a batch; without the flush, the direct read of the bits
    // could see old pixels.
    GdiFlush();
    DWORD v = bits_[y * width_ + x];
    // A bitmap pixel has blue in its lowest byte, a COLORREF has red there. The pixel 0x000000FF
    // is therefore blue and comes out as RGB(0, 0, 255).
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  // The picture as letters, one string per row, from a colour-to-letter map;
  // colours not in the map give '?'.
  std::vector<std::string> Picture(const std::vector<std::pair<COLORREF, char>>& legend) const {
    std::vector<std::string> rows;
    for (int y = 0; y < height_; ++y) {
      std::string row;
      for (int x = 0; x < width_; ++x) {
        char letter = '?';
        // The search goes on after a match, so of two legend entries with the same colour the
        // later one gives the letter.
        for (const auto& entry : legend)
          if (entry.first == At(x, y)) letter = entry.second;
        row += letter;
      }
      rows.push_back(row);
    }
    return rows;
  }

 private:
  int width_, height_;
  HDC dc_;
  HBITMAP bitmap_;
  HGDIOBJ previous_;
  DWORD* bits_ = nullptr;
};

// The colours are read at run time because they follow the desktop's settings. The expected
// pictures need them to differ: if shadow and highlight were equal, both would show as 'H'.
std::vector<std::pair<COLORREF, char>> SystemLegend() {
  return {{kUntouched, '.'},
          {GetSysColor(COLOR_BTNFACE), 'F'},
          {GetSysColor(COLOR_BTNSHADOW), 'S'},
          {GetSysColor(COLOR_BTNHIGHLIGHT), 'H'},
          {GetSysColor(COLOR_ACTIVECAPTION), 'C'}};
}

}  // namespace

// ------------------------------------------------------------- drawing

TEST(ShellDrawing, SunkenLine) {
  Canvas canvas(12, 6);
  // The last two arguments are the right and bottom edges and lie outside the drawing: columns 1
  // to 10 and rows 1 to 4 are painted. The top right and bottom left corners belong to the
  // highlight.
  PaintSunkenLine(canvas.dc(), 1, 1, 11, 5);
  std::vector<std::string> expected = {
    "............",
    ".SSSSSSSSSH.",
    ".SFFFFFFFFH.",
    ".SFFFFFFFFH.",
    ".HHHHHHHHHH.",
    "............",
  };
  EXPECT_EQ(expected, canvas.Picture(SystemLegend()));
}

TEST(ShellDrawing, ProgressBarFrameAndBlocks) {
  struct Case {
    int percent;
    std::vector<std::string> picture;
  } cases[] = {
    {0,
     {"..............",
      ".SSSSSSSSSSSH.",
      ".SFFFFFFFFFFH.",
      ".SCCCFFFFFFFH.",
      ".SCCCFFFFFFFH.",
      ".SFFFFFFFFFFH.",
      ".HHHHHHHHHHHH.",
      ".............."}},
    {100,
     {"..............",
      ".SSSSSSSSSSSH.",
      ".SFFFFFFFFFFH.",
      ".SCCCFFCCCFFH.",
      ".SCCCFFCCCFFH.",
      ".SFFFFFFFFFFH.",
      ".HHHHHHHHHHHH.",
      ".............."}},
  };
  for (const Case& c : cases) {
    Canvas canvas(14, 8);
    // Here the last two numbers before the percentage are width and height. At height 6 a block is
    // 3 wide with a gap of 2, so blocks fill bar columns 1 to 3 and 6 to 8. A third would start at
    // 11 and end at 14, past the width of 12, so 100 % shows two; 0 % still shows one.
    ComposeProgressBar(canvas.dc(), 1, 1, 12, 6, c.percent);
    EXPECT_EQ(c.picture, canvas.Picture(SystemLegend())) << c.percent << " %";
  }
}

TEST(ShellDrawing, ProgressBarOfTheProgressPage) {
  // The bar of the progress page under Wine's dialog font: 270 x 20 pixels.
  Canvas canvas(272, 22);
  // Half of 270 is 135 filled pixels. Blocks of 10 start every 12 pixels from 1, so the eleventh
  // ends at 131 and the twelfth would end at 143.
  ComposeProgressBar(canvas.dc(), 1, 1, 270, 20, 50);
  std::vector<std::pair<int, int>> runs;  // caption-coloured runs on the middle row, bar coordinates
  COLORREF caption = GetSysColor(COLOR_ACTIVECAPTION);
  for (int x = 0; x < 270; ++x) {
    if (canvas.At(1 + x, 11) != caption) continue;
    // The second number of a run is the column after its last pixel. A pixel at exactly that
    // column extends the run; any other starts a new one.
    if (!runs.empty() && runs.back().second == x)
      runs.back().second = x + 1;
    else
      runs.push_back({x, x + 1});
  }
  ASSERT_EQ(11u, runs.size());
  for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(std::make_pair(1 + 12 * (int)i, 11 + 12 * (int)i), runs[i]);
  EXPECT_EQ(131, runs.back().second);
}

namespace {
// A whole bitmap file: file header, info header, colour table, bits.
std::vector<unsigned char> BitmapFile(int width, int height, WORD bits, const std::vector<RGBQUAD>& table,
                                      const std::vector<unsigned char>& pixels) {
  std::vector<unsigned char> file(14 + 40, 0);
  file[0] = 'B';
  file[1] = 'M';
  WriteU32(&file[14], 40);
  WriteU32(&file[18], (DWORD)width);
  WriteU32(&file[22], (DWORD)height);
  WriteU16(&file[26], 1);
  WriteU16(&file[28], bits);
  // The table is written at full length whatever the caller gives: 256 entries for 8 bits, 16 for
  // 4 bits, none for 24. Entries beyond the given ones are black.
  for (size_t i = 0; i < LogoColourTableSize(bits) / 4u; ++i) {
    RGBQUAD q = i < table.size() ? table[i] : RGBQUAD{0, 0, 0, 0};
    file.insert(file.end(), {q.rgbBlue, q.rgbGreen, q.rgbRed, 0});
  }
  file.insert(file.end(), pixels.begin(), pixels.end());
  // The place where the bits start is known only now that table and pixels are in. For the 8-bit
  // logo it is 14 + 40 + 1024 = 1078.
  WriteU32(&file[10], (DWORD)(file.size() - pixels.size()));
  WriteU32(&file[2], (DWORD)file.size());
  return file;
}

// RGBQUAD lists blue first, then green and red, so the 255 in third place is red.
const RGBQUAD kRed = {0, 0, 255, 0}, kGreen = {0, 255, 0, 0}, kBlue = {255, 0, 0, 0}, kWhite = {255, 255, 255, 0};

// 2 x 2 logos, top row red and green, bottom row blue and white; bottom-up
// rows padded to four bytes.
std::vector<unsigned char> Logo8() { return BitmapFile(2, 2, 8, {kRed, kGreen, kBlue, kWhite}, {2, 3, 0, 0, 0, 1, 0, 0}); }
// Two pixels share a byte, the left one in the high half: 0x23 is entry 2 and then entry 3, blue
// and white.
std::vector<unsigned char> Logo4() { return BitmapFile(2, 2, 4, {kRed, kGreen, kBlue, kWhite}, {0x23, 0, 0, 0, 0x01, 0, 0, 0}); }
// Each pixel is stored as blue, green, red, and the 6 bytes of a row are filled up to 8. The
// bottom row, blue and white, comes first.
std::vector<unsigned char> Logo24() {
  return BitmapFile(2, 2, 24, {}, {255, 0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0});
}

class LogoFile : public testing::Test {
 protected:
  // Draws the file into the middle 4 x 4 pixels of an 8 x 8 canvas.
  std::vector<std::string> Draw(const std::vector<unsigned char>* file) {
    std::string path = temp_.file("logo.tmp");
    // With a null pointer nothing is written or loaded, so the picture shows what DrawLogo does
    // without a logo.
    if (file) {
      EXPECT_TRUE(WriteWholeFile(path, *file));
      LoadLogoFile(path.c_str());
    }
    return Picture();
  }
  std::vector<std::string> Picture() {
    Canvas canvas(8, 8);
    DrawLogo(canvas.dc(), 2, 2, 4, 4);
    // The logo is dropped after each picture, so a later case whose file is refused cannot show
    // the one before. The canvas already holds its pixels.
    FreeLogo();
    return canvas.Picture({{kUntouched, '.'}, {RGB(255, 0, 0), 'r'}, {RGB(0, 255, 0), 'g'},
                           {RGB(0, 0, 255), 'b'}, {RGB(255, 255, 255), 'w'}});
  }
  TempDir temp_;
};

// Each logo pixel becomes a block of 2 x 2, since 2 x 2 pixels are stretched to 4 x 4.
const std::vector<std::string> kDrawn = {
  "........", "........", "..rrgg..", "..rrgg..", "..bbww..", "..bbww..", "........", "........",
};
const std::vector<std::string> kNothing(8, "........");
}  // namespace

TEST_F(LogoFile, StretchedIntoTheLogoArea) {
  struct Case {
    const char* what;
    std::vector<unsigned char> file;
  } cases[] = {{"8-bit with palette", Logo8()}, {"4-bit", Logo4()}, {"24-bit without colour table", Logo24()}};
  for (const Case& c : cases) EXPECT_EQ(kDrawn, Draw(&c.file)) << c.what;
}

TEST_F(LogoFile, OtherLayoutsAreNotDrawn) {
  // The whole file has 14 + 40 + 1024 + 8 = 1086 bytes. The cuts below end it in the headers,
  // after 500 bytes of the colour table, and one byte before the end of the bits.
  std::vector<unsigned char> logo = Logo8();
  auto cut = [](std::vector<unsigned char> f, size_t n) {
    f.resize(n);
    return f;
  };
  // Offsets count from the start of the file: 14 is the info header's own size, 14 + 16 its
  // compression and 14 + 32 its number of colours used.
  auto set32 = [](std::vector<unsigned char> f, size_t at, DWORD v) {
    WriteU32(&f[at], v);
    return f;
  };
  struct Case {
    const char* what;
    std::vector<unsigned char> file;
  } cases[] = {
    {"empty file, as without a logo record", {}},
    {"file header only (14 bytes)", cut(logo, 14)},
    {"15 bytes", cut(logo, 15)},
    {"colour table cut", cut(logo, 14 + 40 + 500)},
    {"bits one byte short", cut(logo, logo.size() - 1)},
    {"core header", set32(logo, 14, 12)},
    {"version 5 header", set32(logo, 14, 124)},
    {"short colour table", set32(logo, 14 + 32, 4)},
    {"compressed", set32(logo, 14 + 16, 1)},
  };
  for (const Case& c : cases) EXPECT_EQ(kNothing, Draw(&c.file)) << c.what;
}

TEST_F(LogoFile, NoFileNoDrawing) {
  EXPECT_EQ(kNothing, Draw(nullptr)) << "nothing loaded";
  EXPECT_FALSE(LoadLogoFile(temp_.file("missing.bmp").c_str()));
  EXPECT_EQ(nullptr, State.LogoBitmap);
  EXPECT_EQ(kNothing, Picture());
}

// Read once: what is drawn stays what was read, whatever later happens to
// the file; a file that cannot be used drops the logo read before.
TEST_F(LogoFile, DrawnFromMemoryAfterTheFileChangedOrWentAway) {
  const std::string path = temp_.file("logo.tmp");
  ASSERT_TRUE(WriteWholeFile(path, Logo8()));
  ASSERT_TRUE(LoadLogoFile(path.c_str()));
  std::vector<unsigned char> other = Logo8();
  for (size_t i = other.size() - 8; i < other.size(); ++i) other[i] = 3;  // all white
  ASSERT_TRUE(WriteWholeFile(path, other));
  {
    Canvas canvas(8, 8);
    // The pixel checked at (2, 2) is the logo's top left corner, red in the file that was loaded
    // and white in the one that has replaced it.
    DrawLogo(canvas.dc(), 2, 2, 4, 4);
    EXPECT_EQ(RGB(255, 0, 0), canvas.At(2, 2)) << "drawn from the file as it is now";
  }
  ASSERT_TRUE(DeleteFileA(path.c_str()));
  {
    Canvas canvas(8, 8);
    DrawLogo(canvas.dc(), 2, 2, 4, 4);
    EXPECT_EQ(RGB(255, 0, 0), canvas.At(2, 2));
  }
  std::vector<unsigned char> cut = Logo8();
  // This leaves the file header and only 6 of the 40 bytes of the info header.
  cut.resize(20);
  ASSERT_TRUE(WriteWholeFile(path, cut));
  EXPECT_FALSE(LoadLogoFile(path.c_str()));
  EXPECT_EQ(nullptr, State.LogoBitmap);
  EXPECT_EQ(nullptr, State.LogoBlock);
}

TEST(LogoPalette, ColoursAndFlagsOnAPlainDisplay) {
  std::vector<unsigned char> file = Logo8();
  for (int i = 4; i < 256; ++i) {
    unsigned char* quad = &file[14 + 40 + 4 * i];
    // The file's table runs blue, green, red, while a palette entry runs red, green, blue. The
    // three formulas differ, so swapped channels would show.
    quad[0] = (unsigned char)i;
    quad[1] = (unsigned char)(i / 2);
    quad[2] = (unsigned char)(255 - i);
  }
  Canvas canvas(1, 1);  // a 32-bit memory device context: no palette device
  HPALETTE palette = CreateLogoPalette(canvas.dc(), (const BITMAPINFOHEADER*)&file[14]);
  ASSERT_NE(nullptr, palette);
  PALETTEENTRY entries[256];
  ASSERT_EQ(256u, GetPaletteEntries(palette, 0, 256, entries));
  DeleteObject(palette);
  EXPECT_EQ(255, entries[0].peRed);
  EXPECT_EQ(0, entries[0].peBlue);
  EXPECT_EQ(255, entries[3].peGreen);
  for (int i = 4; i < 256; ++i) {
    EXPECT_EQ(255 - i, entries[i].peRed) << i;
    EXPECT_EQ(i / 2, entries[i].peGreen) << i;
    EXPECT_EQ(i, entries[i].peBlue) << i;
  }
  // The first ten and last ten places are where Windows keeps its static colours on a palette
  // display; the entries there carry the flag that stops them from being matched to existing
  // colours.
  for (int i = 0; i < 256; ++i) EXPECT_EQ((i < 10 || i >= 246) ? PC_NOCOLLAPSE : 0, entries[i].peFlags) << i;
}

TEST(LogoPalette, NoneForOtherDepths) {
  std::vector<unsigned char> file = Logo24();
  Canvas canvas(1, 1);
  EXPECT_EQ(nullptr, CreateLogoPalette(canvas.dc(), (const BITMAPINFOHEADER*)&file[14]));
}

TEST(ShellDrawing, FillSolidLeavesItsColourAsBackground) {
  Canvas canvas(4, 3);
  // The numbers are left, top, width and height: columns 1 and 2 of row 1. The background colour
  // stays changed afterwards, so a caller that draws text next has to set its own if it wants
  // another.
  FillSolid(canvas.dc(), 1, 1, 2, 1, RGB(1, 2, 3));
  EXPECT_EQ((std::vector<std::string>{"....", ".xx.", "...."}),
            canvas.Picture({{kUntouched, '.'}, {RGB(1, 2, 3), 'x'}}));
  EXPECT_EQ(RGB(1, 2, 3), GetBkColor(canvas.dc()));
}

TEST(ShellDrawing, ControlColoursAreTheButtonFace) {
  State.FaceBrush = (HBRUSH)GetStockObject(GRAY_BRUSH);
  Canvas canvas(1, 1);
  // Another colour is set first, so the check below can pass only if the call itself sets the
  // background.
  SetBkColor(canvas.dc(), RGB(9, 9, 9));
  EXPECT_EQ((INT_PTR)State.FaceBrush, PageCtlColor(nullptr, canvas.dc(), nullptr));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), GetBkColor(canvas.dc()));
  // The pages answer the four colour messages with it and leave the others.
  for (UINT message : {WM_CTLCOLORMSGBOX, WM_CTLCOLORBTN, WM_CTLCOLORDLG, WM_CTLCOLORSTATIC}) {
    for (DLGPROC procedure : {WelcomePageProc, ProgressPageProc, SuccessPageProc, FailurePageProc, FrameProc}) {
      // For the colour messages a dialog procedure returns the brush itself instead of TRUE. The
      // device context arrives in wParam, and no window is needed.
      EXPECT_EQ((INT_PTR)State.FaceBrush, procedure(nullptr, message, (WPARAM)canvas.dc(), 0)) << message;
    }
  }
  for (UINT message : {WM_CTLCOLOREDIT, WM_CTLCOLORLISTBOX, WM_CTLCOLORSCROLLBAR})
    EXPECT_EQ(0, WelcomePageProc(nullptr, message, (WPARAM)canvas.dc(), 0)) << message;
}

// ------------------------------------------------------------- loops

namespace {
// Counts by taking the messages out, so a second call for the same message starts again from zero.
int Pending(UINT message) {
  int count = 0;
  MSG m;
  while (PeekMessageA(&m, nullptr, message, message, PM_REMOVE)) ++count;
  return count;
}
// Posted to the thread and not to a window, this message has no receiver. Dispatching it does
// nothing, so only its place in the queue matters.
const UINT kProbe = WM_APP + 7;

// Whatever earlier tests left in the thread's queue.
void Drain() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
    if (m.message != WM_QUIT) DispatchMessageA(&m);
}
}  // namespace

TEST(PageRunner, MissingTemplateEndsWithQuitWithoutALoop) {
  Drain();
  PostThreadMessageA(GetCurrentThreadId(), kProbe, 0, 0);
  State.PageResult = 98;
  // No template has this number, so the page cannot be created. The caller gets the same 2 as for
  // Quit, although State.PageResult stays 0.
  EXPECT_EQ(2, RunPage(4711, WelcomePageProc, 0));
  EXPECT_EQ(0, State.PageResult) << "cleared before the page, not set by it";
  EXPECT_EQ(1, Pending(kProbe)) << "the queue was not touched";
}

TEST(PageRunner, PumpServesTwentyMessagesAtATime) {
  Drain();
  // Each message carries its number in wParam, so finding 20 at the head of the queue shows that 0
  // to 19 were served.
  for (int i = 0; i < 30; ++i) PostThreadMessageA(GetCurrentThreadId(), kProbe, i, 0);
  // The answer is State.PageResult, as the last pump test shows, so the 0 expected here needs that
  // field to be 0 beforehand.
  EXPECT_EQ(0, PumpMessages(nullptr));
  MSG next;
  // Looked at without being removed, so that the count below still finds all ten.
  ASSERT_TRUE(PeekMessageA(&next, nullptr, kProbe, kProbe, PM_NOREMOVE));
  EXPECT_EQ(20u, next.wParam) << "the oldest ones went first";
  EXPECT_EQ(10, Pending(kProbe));
  EXPECT_EQ(0, PumpMessages(nullptr)) << "an empty queue";
}

TEST(PageRunner, PumpTurnsQuitIntoPageResultTwo) {
  Drain();
  PostThreadMessageA(GetCurrentThreadId(), kProbe, 0, 0);
  // Windows hands out the quit message only when no posted messages are left, so the probe is
  // served before it.
  PostQuitMessage(0);
  EXPECT_EQ(2, PumpMessages(nullptr));
  EXPECT_EQ(2, State.PageResult);
  EXPECT_EQ(0, Pending(kProbe));
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) << "the quit message is gone";
}

TEST(PageRunner, PumpKeepsAResultThatIsAlreadySet) {
  // 98 is the result that moves the page sequence one row back; the pump must not replace it.
  State.PageResult = 98;
  EXPECT_EQ(98, PumpMessages(nullptr));
}

TEST(Pages, CommandsEndThePage) {
  struct Case {
    const char* what;
    DLGPROC procedure;
    int command;
    int result;
  } cases[] = {
    {"welcome Next", WelcomePageProc, IDC_NEXT, 1},
    {"welcome Quit", WelcomePageProc, IDC_QUIT, 2},
    {"welcome has no Back", WelcomePageProc, IDC_BACK, 0},
    {"welcome other", WelcomePageProc, IDC_WELCOME_TITLE, 0},
    {"success Return to Windows", SuccessPageProc, IDC_QUIT, 2},
    {"success Enter", SuccessPageProc, IDOK, 1},
    {"failure Return to Windows", FailurePageProc, IDC_QUIT, 2},
    {"failure Back", FailurePageProc, IDC_BACK, 0},
    {"progress other", ProgressPageProc, IDC_NEXT, 0},
  };
  for (const Case& c : cases) {
    // 0 means that the page goes on, so a procedure that ignores a command has to leave it there.
    // That is why Back on the failure page, which has no such command, expects 0.
    State.PageResult = 0;
    c.procedure(nullptr, WM_COMMAND, MAKEWPARAM(c.command, BN_CLICKED), 0);
    EXPECT_EQ(c.result, State.PageResult) << c.what;
  }
}

// ------------------------------------------------------------- windows

namespace {

// A popup "frame" with the logo control, and a child "page" in it.
class Windows : public testing::Test {
 protected:
  void SetUp() override {
    State.Instance = GetModuleHandleA(nullptr);
    frame_ = CreateWindowExA(0, "STATIC", "frame", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr, nullptr, nullptr);
    if (!frame_) GTEST_SKIP() << "no window can be created here (no display)";
    State.FrameWindow = frame_;
    State.MainWindow = frame_;
    Child(frame_, IDC_LOGO_FRAME, 10, 6, 100, 200, "");
    page_ = Child(frame_, 0, 0, 50, 200, 250, "");
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp, when there is no frame. Destroying the frame takes
    // its child windows with it.
    if (frame_) DestroyWindow(frame_);
    if (State.PageFont) DeleteObject(State.PageFont);
  }
  static HWND Child(HWND parent, int id, int x, int y, int w, int h, const char* text) {
    // For a child window the menu argument carries the control's number, by which the product code
    // finds it.
    return CreateWindowExA(0, "STATIC", text, WS_CHILD | WS_VISIBLE, x, y, w, h, parent, (HMENU)(INT_PTR)id,
                           nullptr, nullptr);
  }
  static std::string Text(HWND window) {
    char text[512] = {0};
    GetWindowTextA(window, text, sizeof text);
    return text;
  }
  static POINT Position(HWND window) {
    RECT r;
    GetWindowRect(window, &r);
    POINT p = {r.left, r.top};
    // GetWindowRect answers in screen coordinates, while pages are placed relative to their
    // parent.
    ScreenToClient(GetParent(window), &p);
    return p;
  }
  HWND frame_ = nullptr, page_ = nullptr;
};

}  // namespace

TEST_F(Windows, InitPagePlacesThePageAndTitlesTheFrame) {
  HWND separator = Child(page_, IDC_SEPARATOR, 5, 220, 169, 2, "");
  struct Case {
    UINT titleId;
    const char* title;
  } cases[] = {
    {112, "Zephyron! Installer - Welcome"},
    {116, "Zephyron! Installer - File Transfer"},
    {117, "Zephyron! Installer - End"},
  };
  for (const Case& c : cases) {
    InitPage(page_, c.titleId);
    EXPECT_EQ(c.title, Text(frame_));
  }
  POINT p = Position(page_);
  // The logo control starts at 10 and is 100 wide, so it ends at 110. SetUp put the page at (0,
  // 50), so both coordinates must have been changed.
  EXPECT_EQ(111, p.x) << "one pixel right of the logo";
  EXPECT_EQ(0, p.y);
  EXPECT_FALSE(IsWindowVisible(separator));
}

TEST_F(Windows, InitPageWithoutATitleEntryKeepsThePatternShape) {
  InitPage(page_, 4711);
  EXPECT_EQ("Zephyron! Installer - ", Text(frame_));
}

TEST_F(Windows, InsertVersionFillsTheControlsPlaceholder) {
  HWND control = Child(page_, IDC_WELCOME_TITLE, 0, 0, 300, 20, "Welcome to Zephyron! 32 bit v%s Installer.");
  HWND plain = Child(page_, IDC_FINISH_TEXT, 0, 30, 300, 20, "Zephyron! has been successfully installed.");
  BYTE saved[4];
  // The locator is shared by the whole program, so its version bytes are kept here and put back at
  // the end.
  memcpy(saved, PayloadLocator + HDR_VERSION_MS, 4);
  // High word 1, low word 4 less 2: version 1.02.
  WriteU32(PayloadLocator + HDR_VERSION_MS, 0x00010004);
  InsertVersion(page_, IDC_WELCOME_TITLE);
  EXPECT_EQ("Welcome to Zephyron! 32 bit v1.02 Installer.", Text(control));
  EXPECT_STREQ("1.02", State.VersionText);
  InsertVersion(page_, IDC_FINISH_TEXT);
  EXPECT_EQ("Zephyron! has been successfully installed.", Text(plain));
  // The first insertion used up the placeholder, so the control needs a new one. The low word 1
  // less 2 then wraps to 4294967295.
  SetWindowTextA(control, "v%s");
  WriteU32(PayloadLocator + HDR_VERSION_MS, 0x00070001);
  InsertVersion(page_, IDC_WELCOME_TITLE);
  EXPECT_EQ("v7.4294967295", Text(control));
  memcpy(PayloadLocator + HDR_VERSION_MS, saved, 4);
}

namespace {
HFONT g_offeredFont;
WNDPROC g_staticProc;
// Answers WM_GETFONT as a dialog with a font would, which a plain static control without one does
// not. Everything else goes on to the control's own procedure.
LRESULT CALLBACK OffersFont(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_GETFONT) return (LRESULT)g_offeredFont;
  return CallWindowProcA(g_staticProc, w, m, wp, lp);
}
}  // namespace

TEST_F(Windows, PageFontIsTheDialogFontInNormalWeight) {
  HWND first = Child(page_, 1, 0, 0, 50, 20, "a");
  HWND second = Child(page_, 2, 0, 30, 50, 20, "b");
  InitPage(page_, 112);
  EXPECT_EQ(nullptr, State.PageFont) << "a page without a font leaves it unset";

  // Bold on purpose: the font made from it must change the weight and keep height and face.
  g_offeredFont = CreateFontA(-11, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
  g_staticProc = (WNDPROC)SetWindowLongPtrA(page_, GWLP_WNDPROC, (LONG_PTR)OffersFont);
  ApplyPageFont(page_);
  SetWindowLongPtrA(page_, GWLP_WNDPROC, (LONG_PTR)g_staticProc);
  ASSERT_NE(nullptr, State.PageFont);
  LOGFONTA made;
  ASSERT_EQ((int)sizeof made, GetObjectA(State.PageFont, sizeof made, &made));
  EXPECT_EQ(FW_NORMAL, made.lfWeight);
  EXPECT_EQ(-11, made.lfHeight);
  EXPECT_STREQ("MS Sans Serif", made.lfFaceName);
  EXPECT_EQ((LRESULT)State.PageFont, SendMessageA(first, WM_GETFONT, 0, 0));
  EXPECT_EQ((LRESULT)State.PageFont, SendMessageA(second, WM_GETFONT, 0, 0));

  // Made once per run: the next page gets the same font.
  HFONT font = State.PageFont;
  HWND other = Child(frame_, 0, 0, 0, 10, 10, "");
  HWND child = Child(other, 3, 0, 0, 5, 5, "");
  // This window has no font to offer, so what its child receives can only be the font kept in
  // State.
  ApplyPageFont(other);
  EXPECT_EQ(font, State.PageFont);
  EXPECT_EQ((LRESULT)font, SendMessageA(child, WM_GETFONT, 0, 0));
  DeleteObject(g_offeredFont);
}

TEST_F(Windows, CentreInMainWindowStaysInside) {
  HWND main = CreateWindowExA(0, "STATIC", "main", WS_POPUP, 0, 0, 800, 600, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, main);
  State.MainWindow = main;
  struct Case {
    const char* what;
    POINT centre;
    int w, h;
    int x, y;
  } cases[] = {
    {"centred", {400, 280}, 300, 200, 250, 180},
    {"wider and taller than the main window", {400, 280}, 1000, 700, 0, 0},
    {"pushed back from the right and bottom", {780, 590}, 100, 100, 700, 500},
    {"pushed back from the left and top", {20, 10}, 100, 100, 0, 0},
  };
  for (const Case& c : cases) {
    // The start at (33, 44) matches no expected position, so a call that moved nothing would fail.
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 33, 44, c.w, c.h, nullptr, nullptr, nullptr, nullptr);
    // In the first case 400 less half of 300 gives x = 250. In the third, 780 less 50 gives 730,
    // but a width of 100 would reach 830, so x is held at 700.
    State.DialogCentre = c.centre;
    CentreInMainWindow(window);
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(c.x, r.left) << c.what;
    EXPECT_EQ(c.y, r.top) << c.what;
    EXPECT_EQ(c.w, r.right - r.left) << c.what << ": the size stays";
    DestroyWindow(window);
  }
  DestroyWindow(main);
}

TEST_F(Windows, DrawProgressBarSetsThePercentageText) {
  HWND bar = Child(page_, IDC_PROGRESS_BAR, 5, 5, 100, 12, "");
  ShowWindow(bar, SW_HIDE);
  // The space in this text sets it apart from the expected "0%", so the first case shows that the
  // text was written.
  HWND percent = Child(page_, IDC_PROGRESS_PERCENT, 5, 20, 40, 10, "0 %");
  Canvas canvas(200, 250);
  struct Case {
    int percent;
    const char* text;
  } cases[] = {{0, "0%"}, {45, "45%"}, {100, "100%"}};
  for (const Case& c : cases) {
    State.ProgressPercent = c.percent;
    DrawProgressBar(page_, canvas.dc());
    EXPECT_EQ(c.text, Text(percent));
  }
  // Drawn at the bar control's place in the page.
  EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), canvas.At(5, 5));
  // The bar's frame is one pixel wide, so the first block starts at 6. The bar is 100 wide from 5,
  // which makes 105 the first column outside it.
  EXPECT_EQ(GetSysColor(COLOR_ACTIVECAPTION), canvas.At(6, 10));
  EXPECT_EQ(kUntouched, canvas.At(4, 5));
  EXPECT_EQ(kUntouched, canvas.At(105, 5));

  State.ProgressWindow = page_;
  SetProgress(70);
  EXPECT_EQ(70u, State.ProgressPercent);
  EXPECT_EQ("70%", Text(percent));
}

// The transaction's reports: the wizard's page shows the last file and
// figure at most every 30 ms and at once before a question; a silent run
// keeps no page and only counts.
TEST_F(Windows, ProgressReportsRedrawThePageWhenDueAndASilentRunCountsOnly) {
  HWND file = Child(page_, IDC_PROGRESS_FILE, 5, 5, 100, 12, "");
  HWND percent = Child(page_, IDC_PROGRESS_PERCENT, 5, 20, 40, 10, "");
  State.ProgressWindow = page_;
  // With a total of 4, each step is worth 25 %.
  State.ProgressTotal = 4;
  State.ProgressDone = 0;
  ShowProgressFile("a.txt");
  ShowPendingProgress();
  EXPECT_EQ("a.txt", Text(file));
  EXPECT_EQ("0%", Text(percent));

  // Taken after the redraw, so a wait measured from here is never shorter than the time since that
  // redraw.
  DWORD drawn = GetTickCount();
  ShowProgressFile("b.txt");
  StepProgress();
  EXPECT_EQ(1u, State.ProgressDone);
  EXPECT_EQ(25u, State.ProgressPercent) << "counted at once, drawn when due";
  // On a slow machine 30 ms may already have passed, and a redraw would then be right. The old
  // texts are expected only while the clock says otherwise.
  if (GetTickCount() - drawn < 30) {
    EXPECT_EQ("a.txt", Text(file)) << "redrawn sooner than 30 ms after the last";
    EXPECT_EQ("0%", Text(percent));
  }
  // The clock that the redraw reads, not the one that Sleep waits by (Wine
  // updates the tick count on its own schedule).
  for (int i = 0; i < 400 && GetTickCount() - drawn < 31; ++i) Sleep(5);
  StepProgress();
  EXPECT_EQ("b.txt", Text(file)) << "the name reported before the step";
  EXPECT_EQ("50%", Text(percent));
  ShowProgressFile("c.txt");
  ShowPendingProgress();
  EXPECT_EQ("c.txt", Text(file)) << "before a question, whatever the time";

  State.ProgressWindow = nullptr;
  State.Silent = TRUE;
  // Without a frame and an instance no page could be shown, so the success below means that a
  // silent run does not ask for one.
  State.FrameWindow = nullptr;
  State.Instance = nullptr;
  EXPECT_TRUE(BeginProgress());
  EXPECT_EQ(nullptr, State.ProgressWindow) << "a silent run has no page";
  ShowProgressFile("d.txt");
  StepProgress();
  // Two steps were counted before, so a result of 1 shows that BeginProgress started again from
  // zero. The total of 4 still holds, which gives 25 %.
  EXPECT_EQ(1u, State.ProgressDone);
  EXPECT_EQ(25u, State.ProgressPercent);
  EXPECT_FALSE(ProgressHalted());
  EndProgress();
  EXPECT_EQ("c.txt", Text(file));
  State.Silent = FALSE;
}

TEST_F(Windows, FrameSystemCommands) {
  HWND main = CreateWindowExA(0, "STATIC", "main", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(nullptr, main);
  ShowWindow(main, SW_SHOWNORMAL);
  State.MainWindow = main;
  // Windows uses the low four bits of the command for itself, so the added 2 checks that they are
  // masked off before the comparison. It is the main window that is minimised, not the frame.
  EXPECT_EQ(FALSE, FrameProc(frame_, WM_SYSCOMMAND, SC_MINIMIZE | 2, 0)) << "the default processing follows";
  EXPECT_TRUE(IsIconic(main));
  State.PageResult = 0;
  EXPECT_EQ(FALSE, FrameProc(frame_, WM_SYSCOMMAND, SC_CLOSE, 0));
  EXPECT_EQ(2, State.PageResult);
  DestroyWindow(main);
}

TEST_F(Windows, RunPageShowsATemplateUntilItsResult) {
  if (!FindResourceA(State.Instance, MAKEINTRESOURCEA(IDD_WELCOME), (LPCSTR)RT_DIALOG))
    GTEST_SKIP() << "the shell templates (resources/shell.rc) are not linked into this test program";
  ShowWindow(frame_, SW_SHOWNA);
  Drain();
  // A quit message that arrives while a page runs ends it with 2 and is gone.
  PostQuitMessage(0);
  EXPECT_EQ(2, RunPage(IDD_WELCOME, WelcomePageProc, 0));
  MSG m;
  EXPECT_FALSE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ("Zephyron! Installer - Welcome", Text(frame_));
  // Next, posted as a click on the page's button, ends it with 1.
  struct Click {
    static void CALLBACK Timer(HWND, UINT, UINT_PTR id, DWORD) {
      // The timer would fire again and again; ending it at its first call gives a single click.
      KillTimer(nullptr, id);
      HWND page = FindWindowExA(State.FrameWindow, nullptr, "#32770", nullptr);
      // Posted and not sent, so the callback returns first and the click is handled by the page's
      // own loop.
      PostMessageA(GetDlgItem(page, IDC_NEXT), BM_CLICK, 0, 0);
    }
  };
  // Without a window the number given is ignored and Windows picks one, which the callback
  // receives as id. RunPage does not return before its page ends, so the click has to come from a
  // timer that its loop serves.
  SetTimer(nullptr, 0, 10, Click::Timer);
  EXPECT_EQ(1, RunPage(IDD_WELCOME, WelcomePageProc, 0));
  EXPECT_EQ(nullptr, FindWindowExA(frame_, nullptr, "#32770", nullptr)) << "the page is destroyed";
}

#endif  // _WIN32
