// Buffered file streams: capacity, budget, buffering and the retry prompts.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "archive/buffered_file.h"
#include "common/setup_state.h"
#include "test_support.h"
#ifndef _WIN32
#include "host/faults.h"
#endif

namespace {
// Checks the buffered streams against real files in a temporary directory, comparing the bytes,
// the file position and the returned codes. SetUp writes a 100-byte input whose values are all
// different, so lost, repeated or shifted bytes show. It also fills the caption, paths and owner
// window that the retry prompts are checked against; the window handle is a made-up number that is
// just compared. The tests outside Windows make a chosen read, write or allocation fail and script
// the answers to the prompts. A stream does not own its file handle, so the tests close both.
class Streams : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(CreatePathBuffers());
    lstrcpyA(State.AppCaption, "Zephyron! Installer");
    lstrcpyA(State.ErrorPath, "C:\\setup.exe");
    lstrcpyA(State.TargetPath, "C:\\target.dll");
    State.MainWindow = (HWND)(uintptr_t)0x77;
    data.resize(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (unsigned char)(i * 7 + 1);
    ASSERT_TRUE(WriteWholeFile(dir.file("in.bin"), data));
  }
  void TearDown() override { FreePathBuffers(); }

  HFILE OpenInput() { return _lopen(dir.file("in.bin").c_str(), OF_READ); }

  // Reads everything the stream hands out, byte by byte, until it ends.
  std::vector<unsigned char> Drain(BufferedFile* s, int* last) {
    std::vector<unsigned char> out;
    for (;;) {
      int b = TakeByte(s);
      // Bytes come back as 0 to 255, so a negative value can be told apart from data. It is the
      // code that ended the stream and goes to the caller through last.
      if (b < 0) {
        *last = b;
        return out;
      }
      out.push_back((unsigned char)b);
    }
  }

  TempDir dir;
  std::vector<unsigned char> data;
};
}  // namespace

TEST_F(Streams, CapacityIsNormalised) {
  struct { WORD requested; DWORD capacity; } cases[] = {
    {0, 32768}, {1, 4}, {3, 4}, {4, 4}, {100, 100}, {65530, 65530}, {65531, 65530}, {65535, 65530},
  };
  for (auto& c : cases) {
    // No file is needed: opening a stream and closing it with an empty buffer touches no handle.
    BufferedFile* s = OpenBufferedFile(HFILE_ERROR, c.requested, 0, FALSE);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(c.capacity, s->Capacity) << c.requested;
    EXPECT_EQ(s->Buffer, s->Cursor);
    EXPECT_EQ(0u, s->Count);
    // The block is four bytes larger than the capacity the stream reports.
    EXPECT_EQ(c.capacity + 4, GlobalSize(s->BufferBlock)) << c.requested;
    EXPECT_EQ(0, CloseBufferedFile(s));
  }
  EXPECT_EQ(0, CloseBufferedFile(nullptr));
}

TEST_F(Streams, BudgetLimitsWhatIsRead) {
  HFILE f = OpenInput();
  // The third argument is the number of bytes the stream may read in total. With 0 it is at its
  // end at once, and the file position stays at 0. With 10 it stops there, although the buffer and
  // the file hold more.
  BufferedFile* none = OpenBufferedFile(f, 32768, 0, FALSE);
  EXPECT_EQ(STREAM_END, FillBuffer(none));
  EXPECT_EQ(0, _llseek(f, 0, FILE_CURRENT));  // nothing was read
  CloseBufferedFile(none);

  BufferedFile* ten = OpenBufferedFile(f, 32768, 10, FALSE);
  int last = 0;
  std::vector<unsigned char> got = Drain(ten, &last);
  EXPECT_EQ(STREAM_END, last);
  EXPECT_EQ(std::vector<unsigned char>(data.begin(), data.begin() + 10), got);
  EXPECT_EQ(10, _llseek(f, 0, FILE_CURRENT));
  EXPECT_EQ(STREAM_END, FillBuffer(ten));  // stays at the end
  CloseBufferedFile(ten);
  _lclose(f);
}

TEST_F(Streams, SmallCapacityReadsTheWholeFileInChunks) {
  HFILE f = OpenInput();
  // 7 does not divide 100, so the last fill is a partial one: 14 fills give 98 bytes and the next
  // gives 2.
  BufferedFile* s = OpenBufferedFile(f, 7, 0xFFFFFFFF, FALSE);
  int last = 0;
  EXPECT_EQ(data, Drain(s, &last));
  EXPECT_EQ(STREAM_END, last);
  EXPECT_EQ(0, CloseBufferedFile(s));
  _lclose(f);
}

TEST_F(Streams, OutputStaysBufferedUntilTheNextWriteOrClose) {
  HFILE f = _lcreat(dir.file("out.bin").c_str(), 0);
  BufferedFile* s = OpenBufferedFile(f, 16, 0, TRUE);
  EXPECT_EQ(0, WriteBuffered(s, data.data(), 16));
  EXPECT_EQ(16u, s->Count);
  EXPECT_EQ(0, _llseek(f, 0, FILE_END));  // a full buffer is not written yet
  // The 16 waiting bytes go out, then two more full buffers of 16, which makes 48 in the file. The
  // last 8 of the 56 stay in the buffer until the close writes them.
  EXPECT_EQ(0, WriteBuffered(s, data.data() + 16, 40));  // flushes, then fills again
  EXPECT_EQ(48, _llseek(f, 0, FILE_END));
  EXPECT_EQ(0, CloseBufferedFile(s));
  _lclose(f);
  std::vector<unsigned char> back;
  ASSERT_TRUE(ReadWholeFile(dir.file("out.bin"), &back));
  EXPECT_EQ(std::vector<unsigned char>(data.begin(), data.begin() + 56), back);
}

TEST_F(Streams, ClosingAnInputStreamWritesNothing) {
  // Opened for writing too, so that a mistaken write at the close would succeed and change the
  // file. The 32 bytes still in the buffer are what it would write.
  HFILE f = _lopen(dir.file("in.bin").c_str(), OF_READWRITE);
  BufferedFile* s = OpenBufferedFile(f, 32, 0xFFFFFFFF, FALSE);
  ASSERT_EQ(0, FillBuffer(s));
  EXPECT_EQ(0, CloseBufferedFile(s));
  _lclose(f);
  std::vector<unsigned char> back;
  ASSERT_TRUE(ReadWholeFile(dir.file("in.bin"), &back));
  EXPECT_EQ(data, back);
}

#ifndef _WIN32
TEST_F(Streams, ShortReadIsAcceptedAndTheNextReadWaits) {
  hostfaults::Reset();
  hostfaults::ShortenRead(1, 5);
  HFILE f = OpenInput();
  BufferedFile* s = OpenBufferedFile(f, 32, 0xFFFFFFFF, FALSE);
  ASSERT_EQ(0, FillBuffer(s));
  EXPECT_EQ(5u, s->Count);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(data[i], TakeByte(s));
  // The five bytes of the short read are handed out first, and the sixth TakeByte causes the
  // second read.
  EXPECT_EQ(1, hostfaults::ReadCalls());
  EXPECT_EQ(data[5], TakeByte(s));
  EXPECT_EQ(2, hostfaults::ReadCalls());
  CloseBufferedFile(s);
  _lclose(f);
  hostfaults::Reset();
}

TEST_F(Streams, ReadFailureAsksRetryOrCancel) {
  for (int answer : {IDRETRY, IDCANCEL}) {
    hostfaults::Reset();
    hostfaults::FailRead(1);
    HFILE f = OpenInput();
    BufferedFile* s = OpenBufferedFile(f, 32, 0xFFFFFFFF, FALSE);
    MessageScript script({answer});
    // Retry repeats the read inside the same call, so the caller sees a normal fill of 32 bytes.
    // Cancel returns STREAM_CANCELLED with an empty buffer.
    int r = FillBuffer(s);
    ASSERT_EQ(1u, script.boxes().size());
    const RecordedBox& box = script.boxes()[0];
    EXPECT_EQ("C:\\setup.exe: read error!", box.text);
    EXPECT_EQ("Zephyron! Installer", box.caption);
    EXPECT_EQ((UINT)(MB_ICONWARNING | MB_RETRYCANCEL), box.type);
    EXPECT_EQ(State.MainWindow, box.owner);
    if (answer == IDRETRY) {
      EXPECT_EQ(0, r);
      EXPECT_EQ(32u, s->Count);
      EXPECT_EQ(data[0], TakeByte(s));
    } else {
      EXPECT_EQ(STREAM_CANCELLED, r);
      EXPECT_EQ(0u, s->Count);
    }
    CloseBufferedFile(s);
    _lclose(f);
  }
  hostfaults::Reset();
}

TEST_F(Streams, WriteFailureKeepsTheBytesUntilWritten) {
  hostfaults::Reset();
  HFILE f = _lcreat(dir.file("out.bin").c_str(), 0);
  BufferedFile* s = OpenBufferedFile(f, 16, 0, TRUE);
  ASSERT_EQ(0, WriteBuffered(s, data.data(), 10));
  {
    // A short write, then Retry: the block lands once, in its place.
    hostfaults::ShortenWrite(hostfaults::WriteCalls() + 1, 4);
    MessageScript script({IDRETRY});
    EXPECT_EQ(0, FlushBuffer(s));
    EXPECT_EQ(1u, script.boxes().size());
    EXPECT_EQ("C:\\target.dll: write error!", script.boxes()[0].text);
    EXPECT_EQ((UINT)(MB_ICONWARNING | MB_RETRYCANCEL), script.boxes()[0].type);
  }
  {
    // Cancel gives the block up: the close neither writes it nor asks again.
    ASSERT_EQ(0, WriteBuffered(s, data.data() + 10, 6));
    hostfaults::FailWrite(hostfaults::WriteCalls() + 1);
    MessageScript script({IDCANCEL});
    EXPECT_EQ(STREAM_CANCELLED, FlushBuffer(s));
    // Cancel empties the buffer, which is what keeps the close from trying the same six bytes
    // again. The file ends with the ten bytes of the first flush.
    EXPECT_EQ(0u, s->Count);
    EXPECT_EQ(0, CloseBufferedFile(s));
    EXPECT_EQ(1u, script.boxes().size());
  }
  _lclose(f);
  std::vector<unsigned char> back;
  ASSERT_TRUE(ReadWholeFile(dir.file("out.bin"), &back));
  EXPECT_EQ(std::vector<unsigned char>(data.begin(), data.begin() + 10), back);
  hostfaults::Reset();
}

// A retry prompt that cannot be shown (the box gives 0) ends the read or
// write like a Cancel, and the close says why: no memory, not the user.
TEST_F(Streams, PromptThatCannotBeShownIsReportedByTheClose) {
  for (bool output : {false, true}) {
    SCOPED_TRACE(output ? "write" : "read");
    hostfaults::Reset();
    HFILE f = output ? _lcreat(dir.file("out.bin").c_str(), 0) : OpenInput();
    BufferedFile* s = OpenBufferedFile(f, 16, 0xFFFFFFFF, output);
    MessageScript script({0});
    if (output) {
      ASSERT_EQ(0, WriteBuffered(s, data.data(), 10));
      hostfaults::FailWrite(hostfaults::WriteCalls() + 1);
      EXPECT_EQ(STREAM_CANCELLED, FlushBuffer(s));
    } else {
      hostfaults::FailRead(hostfaults::ReadCalls() + 1);
      EXPECT_EQ(STREAM_CANCELLED, FillBuffer(s));
    }
    // The failed call itself returns the same code as a Cancel, so a caller learns the difference
    // from the result of the close.
    EXPECT_EQ(STREAM_NO_PROMPT, CloseBufferedFile(s));
    EXPECT_EQ(1u, script.boxes().size());
    _lclose(f);
  }
  hostfaults::Reset();
}

TEST_F(Streams, NoMemoryGivesNoStreamAndLeaksNothing) {
  int localBefore = hostfaults::LiveLocalBlocks();
  // Opening a stream makes at least two allocations. When the second fails, the first must be
  // given back. Local blocks are compared with the count before the loop because SetUp may already
  // hold some.
  for (int n : {1, 2}) {
    hostfaults::Reset();
    hostfaults::FailAlloc(n);
    EXPECT_EQ(nullptr, OpenBufferedFile(HFILE_ERROR, 0, 0, TRUE)) << n;
    EXPECT_EQ(0, hostfaults::LiveGlobalBlocks());
    EXPECT_EQ(localBefore, hostfaults::LiveLocalBlocks());
  }
  hostfaults::Reset();
}
#endif
