// Host implementation of the Win32 stand-in declared in host/win32.h.
#include "host/win32.h"
#include "host/faults.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

// Runs the Win32 calls on POSIX descriptors and heap blocks, so the product's code works on the
// host while tests choose which calls fail. The setters in hostfaults fill one shared Faults
// object. Reads, writes, allocations and immediate MoveFileExA moves each raise their counter
// there and then compare it with the chosen call number, where 0 means no fault. Failed system
// calls leave a Win32 code in lastError for GetLastError. That code and the live-block counts lie
// outside Faults, so Reset does not touch them.
struct Faults {
  int reads = 0, writes = 0, allocs = 0;
  int failRead = 0, shortRead = 0, failWrite = 0, shortWrite = 0, failAlloc = 0;
  unsigned shortReadMax = 0, shortWriteMax = 0;
  int moves = 0, failMove = 0;
  bool failSchedule = false;
  std::string pendingRenames;
  hostfaults::Responder responder = nullptr;
  std::string moduleName;
};
Faults faults;
DWORD lastError = 0;
int liveGlobal = 0, liveLocal = 0;

// Null becomes the empty path. Drive letters get no special treatment: "C:\x" turns into "C:/x",
// which is a relative path on the host.
std::string HostPath(LPCSTR path) {
  std::string p(path ? path : "");
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

// Call this straight after the failed call, before anything else can change errno. An errno
// without a case of its own ends as 31, so callers cannot tell those apart.
void SetErrorFromErrno() {
  switch (errno) {
    case ENOENT: case ENOTDIR: lastError = ERROR_FILE_NOT_FOUND; break;
    case EACCES: case EPERM: case EISDIR: case EROFS: lastError = ERROR_ACCESS_DENIED; break;
    case ENOSPC: lastError = 112; break;
    default: lastError = 31; break;
  }
}

// The test is for equality, so just one call fails: after FailAlloc(2) the first allocation
// succeeds, the second fails and a third succeeds again.
bool NextAllocFails() {
  ++faults.allocs;
  return faults.failAlloc && faults.allocs == faults.failAlloc;
}

// Shared by _lread and _hread: returns -1 for a failure.
long ReadBytes(HFILE file, LPVOID buffer, long count) {
  ++faults.reads;
  if (faults.failRead && faults.reads == faults.failRead) return -1;
  // Capping the request instead of the result keeps the file position right: with a limit of 100,
  // a read of 4096 advances 100 bytes and the next read goes on from there.
  if (faults.shortRead && faults.reads == faults.shortRead && (unsigned long)count > faults.shortReadMax)
    count = (long)faults.shortReadMax;
  long done = 0;
  // read may return less than asked before the end of the file, so the loop goes on until the
  // count is met or read gives 0.
  while (done < count) {
    ssize_t n = read(file, (char*)buffer + done, (size_t)(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrorFromErrno();
      // Bytes read before the error are not reported, although the file position has already moved
      // past them.
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

long WriteBytes(HFILE file, LPCSTR buffer, long count) {
  ++faults.writes;
  if (faults.failWrite && faults.writes == faults.failWrite) return -1;
  bool shortened = false;
  if (faults.shortWrite && faults.writes == faults.shortWrite && (unsigned long)count > faults.shortWriteMax) {
    count = (long)faults.shortWriteMax;
    shortened = true;
  }
  long done = 0;
  while (done < count) {
    ssize_t n = write(file, buffer + done, (size_t)(count - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      SetErrorFromErrno();
      // Unlike ReadBytes, an error after some progress is reported as a short count; -1 means that
      // nothing was written. lastError is set either way.
      return done ? done : -1;
    }
    done += n;
  }
  (void)shortened;
  return done;
}

// The handle given to callers points to this header, and the bytes lie in a buffer of their own.
// GlobalReAlloc can therefore replace the buffer while the handle stays the same.
struct GlobalBlock {
  uint32_t magic;
  int locks;
  size_t size;
  unsigned char* data;
};
const uint32_t kGlobalMagic = 0x474c4f42;

// The magic is read through the handle, so a handle that is not null must point to readable
// memory.
GlobalBlock* AsBlock(HGLOBAL h) {
  GlobalBlock* b = (GlobalBlock*)h;
  if (!b || b->magic != kGlobalMagic) return nullptr;
  return b;
}

}  // namespace

namespace hostfaults {
// The responder and the module name are carried over, so a program that sets them once at its
// start keeps them through every Reset.
void Reset() {
  Responder r = faults.responder;
  std::string m = faults.moduleName;
  faults = Faults();
  faults.responder = r;
  faults.moduleName = m;
}
// Setting a fault does not restart the counter: after three reads, FailRead(3) hits nothing until
// Reset, while FailRead(4) hits the next read.
void FailRead(int n) { faults.failRead = n; }
void ShortenRead(int n, unsigned maxBytes) { faults.shortRead = n; faults.shortReadMax = maxBytes; }
void FailWrite(int n) { faults.failWrite = n; }
void ShortenWrite(int n, unsigned maxBytes) { faults.shortWrite = n; faults.shortWriteMax = maxBytes; }
void FailAlloc(int n) { faults.failAlloc = n; }
int ReadCalls() { return faults.reads; }
int WriteCalls() { return faults.writes; }
int AllocCalls() { return faults.allocs; }
int LiveGlobalBlocks() { return liveGlobal; }
int LiveLocalBlocks() { return liveLocal; }
void SetMessageBoxResponder(Responder responder) { faults.responder = responder; }
// The pointer belongs to the recorded string and is good only until the next scheduled rename or
// Reset.
const char* PendingRenames() { return faults.pendingRenames.c_str(); }
void FailMove(int n) { faults.failMove = n; }
void FailSchedule(bool fail) { faults.failSchedule = fail; }
void SetModuleFileName(const char* path) { faults.moduleName = path ? path : ""; }
}  // namespace hostfaults

HFILE _lopen(LPCSTR path, int mode) {
  // Only the two access bits count; sharing bits in the mode are dropped.
  int flags = (mode & 3) == OF_WRITE ? O_WRONLY : (mode & 3) == OF_READWRITE ? O_RDWR : O_RDONLY;
  int fd = open(HostPath(path).c_str(), flags | O_CLOEXEC);
  if (fd < 0) {
    SetErrorFromErrno();
    return HFILE_ERROR;
  }
  // A read-only open of a directory succeeds on POSIX, so it has to be caught afterwards. An open
  // for writing fails with EISDIR, which gives the same error code.
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {  // Windows cannot open a directory as a file
    close(fd);
    lastError = ERROR_ACCESS_DENIED;
    return HFILE_ERROR;
  }
  return fd;
}

HFILE _lcreat(LPCSTR path, int) {
  int fd = open(HostPath(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetErrorFromErrno();
    return HFILE_ERROR;
  }
  return fd;
}

UINT _lread(HFILE file, LPVOID buffer, UINT count) {
  long n = ReadBytes(file, buffer, (long)count);
  // As a UINT the error value is the largest number, not a negative one, so callers must compare
  // with (UINT)HFILE_ERROR.
  return n < 0 ? (UINT)HFILE_ERROR : (UINT)n;
}

UINT _lwrite(HFILE file, LPCSTR buffer, UINT count) {
  long n = WriteBytes(file, buffer, (long)count);
  return n < 0 ? (UINT)HFILE_ERROR : (UINT)n;
}

long _hread(HFILE file, LPVOID buffer, long count) { return ReadBytes(file, buffer, count); }
long _hwrite(HFILE file, LPCSTR buffer, long count) { return WriteBytes(file, buffer, count); }

LONG _llseek(HFILE file, LONG offset, int origin) {
  int whence = origin == FILE_CURRENT ? SEEK_CUR : origin == FILE_END ? SEEK_END : SEEK_SET;
  off_t r = lseek(file, offset, whence);
  if (r < 0) {
    SetErrorFromErrno();
    return HFILE_ERROR;
  }
  return (LONG)r;
}

HFILE _lclose(HFILE file) { return close(file) == 0 ? 0 : HFILE_ERROR; }

BOOL DeleteFileA(LPCSTR path) {
  if (unlink(HostPath(path).c_str()) == 0) return TRUE;
  SetErrorFromErrno();
  return FALSE;
}

BOOL MoveFileA(LPCSTR from, LPCSTR to) {
  std::string f = HostPath(from), t = HostPath(to);
  struct stat st;
  // rename would silently replace the target, so its existence is tested first.
  if (stat(t.c_str(), &st) == 0) {  // MoveFileA never replaces an existing file
    lastError = 183;
    return FALSE;
  }
  if (rename(f.c_str(), t.c_str()) == 0) return TRUE;
  SetErrorFromErrno();
  return FALSE;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags) {
  // A scheduled move changes nothing on disk and does not count towards FailMove. The paths are
  // recorded as given, and a null target leaves the part after the bar empty: "a.dll|".
  if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
    if (faults.failSchedule) {
      lastError = 5;  // the rename list cannot be written
      return FALSE;
    }
    faults.pendingRenames += std::string(from) + "|" + (to ? to : "") + "\n";
    return TRUE;
  }
  ++faults.moves;
  if (faults.failMove && faults.moves == faults.failMove) {
    lastError = 32;  // sharing violation
    return FALSE;
  }
  std::string f = HostPath(from), t = HostPath(to);
  struct stat st;
  if (!(flags & MOVEFILE_REPLACE_EXISTING) && stat(t.c_str(), &st) == 0) {
    lastError = 183;
    return FALSE;
  }
  if (rename(f.c_str(), t.c_str()) == 0) return TRUE;
  SetErrorFromErrno();
  return FALSE;
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  if (chdir(HostPath(path).c_str()) == 0) return TRUE;
  SetErrorFromErrno();
  return FALSE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char tmp[4096];
  if (!getcwd(tmp, sizeof tmp)) return 0;
  DWORD len = (DWORD)strlen(tmp);
  // The two results differ in meaning: the needed size includes the terminator, the copied length
  // does not. For "/tmp", a size of 4 returns 5 and copies nothing, while a size of 5 copies and
  // returns 4.
  if (len + 1 > size) return len + 1;
  memcpy(buffer, tmp, len + 1);
  return len;
}

int _mkdir(const char* path) {
  // A directory that already exists is a failure too; its EEXIST ends as 31.
  if (mkdir(HostPath(path).c_str(), 0777) == 0) return 0;
  SetErrorFromErrno();
  return -1;
}

DWORD GetLastError() { return lastError; }

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
  std::string name = faults.moduleName;
  if (name.empty()) {
    char tmp[4096];
    ssize_t n = readlink("/proc/self/exe", tmp, sizeof tmp - 1);
    if (n < 0) return 0;
    // readlink writes no terminator, so the name is taken by its length.
    name.assign(tmp, (size_t)n);
  }
  // Must come before the next line, where size - 1 would wrap around for 0.
  if (size == 0) return 0;
  // A name that does not fit is cut to leave room for the terminator: ten characters with size 10
  // give nine, and 9 is returned.
  DWORD len = (DWORD)name.size() < size ? (DWORD)name.size() : size - 1;
  memcpy(buffer, name.data(), len);
  buffer[len] = 0;
  return len;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes) {
  if (NextAllocFails()) return nullptr;
  GlobalBlock* b = (GlobalBlock*)calloc(1, sizeof(GlobalBlock));
  if (!b) return nullptr;
  b->magic = kGlobalMagic;
  b->size = bytes;
  // A block of zero bytes still gets a header and a valid handle. It counts as live and must be
  // freed.
  b->data = bytes ? (unsigned char*)malloc(bytes) : nullptr;
  if (bytes && !b->data) {
    free(b);
    return nullptr;
  }
  if (bytes) {
    if (flags & GMEM_ZEROINIT) memset(b->data, 0, bytes);
    else memset(b->data, 0xA5, bytes);  // show reliance on zeroing that was not asked for
  }
  ++liveGlobal;
  return b;
}

LPVOID GlobalLock(HGLOBAL h) {
  GlobalBlock* b = AsBlock(h);
  if (!b || !b->data) return nullptr;  // a zero-length movable block cannot be locked
  ++b->locks;
  return b->data;
}

BOOL GlobalUnlock(HGLOBAL h) {
  GlobalBlock* b = AsBlock(h);
  if (!b || b->locks == 0) return FALSE;
  // TRUE means that locks remain. After two locks the first unlock returns TRUE and the last one
  // FALSE, the same value as for a bad handle.
  return --b->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL h) {
  GlobalBlock* b = AsBlock(h);
  // Failure hands the handle back and success returns null. The lock count is not looked at, so a
  // locked block is freed as well.
  if (!b) return h;
  b->magic = 0;
  free(b->data);
  free(b);
  --liveGlobal;
  return nullptr;
}

HGLOBAL GlobalReAlloc(HGLOBAL h, SIZE_T bytes, UINT flags) {
  GlobalBlock* b = AsBlock(h);
  if (!b) return nullptr;
  if (NextAllocFails()) return nullptr;
  // The bytes move to a new buffer whenever the size is not zero, so pointers from an earlier
  // GlobalLock are dead after success. On failure the old block stays whole.
  unsigned char* data = bytes ? (unsigned char*)malloc(bytes) : nullptr;
  if (bytes && !data) return nullptr;
  size_t keep = b->size < bytes ? b->size : bytes;
  if (keep) memcpy(data, b->data, keep);
  // Only the grown part is filled: from 100 to 160 bytes, 100 are copied and 60 are filled.
  if (bytes > keep) memset(data + keep, (flags & GMEM_ZEROINIT) ? 0 : 0xA5, bytes - keep);
  free(b->data);
  b->data = data;
  b->size = bytes;
  return b;
}

SIZE_T GlobalSize(HGLOBAL h) {
  GlobalBlock* b = AsBlock(h);
  return b ? b->size : 0;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  if (NextAllocFails()) return nullptr;
  // One byte is allocated for a request of zero, so null always means failure here.
  void* p = malloc(bytes ? bytes : 1);
  if (!p) return nullptr;
  memset(p, (flags & LMEM_ZEROINIT) ? 0 : 0xA5, bytes ? bytes : 1);
  ++liveLocal;
  return p;
}

HLOCAL LocalFree(HLOCAL block) {
  if (block) {
    free(block);
    --liveLocal;
  }
  return nullptr;
}

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, void*, DWORD disposition, DWORD flags, HANDLE) {
  // Only what the log asks for: append, creating the file when missing.
  if (!(access & FILE_APPEND_DATA) || disposition != OPEN_ALWAYS) return INVALID_HANDLE_VALUE;
  struct stat link;
  int fd;
  // A symbolic link is opened as itself, not its target. O_PATH gives a descriptor that
  // GetFileInformationByHandle can examine but that cannot be written through.
  if ((flags & FILE_FLAG_OPEN_REPARSE_POINT) && lstat(HostPath(path).c_str(), &link) == 0 && S_ISLNK(link.st_mode))
    fd = open(HostPath(path).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  else
    fd = open(HostPath(path).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    SetErrorFromErrno();
    return INVALID_HANDLE_VALUE;
  }
  return (HANDLE)(intptr_t)fd;
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
  struct stat s;
  if (fstat((int)(intptr_t)file, &s) != 0) {
    SetErrorFromErrno();
    return FALSE;
  }
  // For a link opened with O_PATH and O_NOFOLLOW, fstat describes the link itself, which is how a
  // caller recognises it. No other member of the structure is filled.
  information->dwFileAttributes = S_ISLNK(s.st_mode)  ? FILE_ATTRIBUTE_REPARSE_POINT
                                  : S_ISDIR(s.st_mode) ? FILE_ATTRIBUTE_DIRECTORY
                                                       : FILE_ATTRIBUTE_NORMAL;
  return TRUE;
}

DWORD GetCurrentProcessId() { return (DWORD)getpid(); }

void SetLastError(DWORD error) { lastError = error; }

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD count, DWORD* written, void*) {
  // This is a single write, outside the fault counters. A partial one returns FALSE with the bytes
  // taken in *written and lastError unchanged.
  ssize_t n = write((int)(intptr_t)file, buffer, count);
  if (written) *written = n < 0 ? 0 : (DWORD)n;
  if (n < 0) SetErrorFromErrno();
  return n == (ssize_t)count;
}

BOOL CloseHandle(HANDLE handle) { return close((int)(intptr_t)handle) == 0; }

DWORD GetTickCount() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // The value wraps after about 49.7 days, so intervals should be taken by unsigned subtraction.
  return (DWORD)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

int MultiByteToWideChar(UINT, DWORD, LPCSTR text, int length, WCHAR* out, int outLength) {
  // A negative length takes in the terminator: "abc" gives 4.
  if (length < 0) length = (int)strlen(text) + 1;
  int n = length < outLength ? length : outLength;
  // Going through unsigned char keeps high bytes positive: 0xE9 becomes 0x00E9, not 0xFFE9. The
  // code page plays no part.
  for (int i = 0; i < n; ++i) out[i] = (unsigned char)text[i];
  return n;
}

int WideCharToMultiByte(UINT codePage, DWORD, const WCHAR* text, int length, LPSTR out, int outLength, LPCSTR,
                        BOOL*) {
  int n = 0;
  for (int i = 0; i < length; ++i) {
    unsigned c = text[i];
    char bytes[3];
    int k;
    if (codePage != CP_UTF8 || c < 0x80) {
      bytes[0] = (char)(c < 0x100 ? c : '?');
      k = 1;
    } else if (c < 0x800) {
      // For example, 0xE9 becomes C3 A9 here, and 0x20AC becomes E2 82 AC in the branch below.
      bytes[0] = (char)(0xC0 | (c >> 6));
      bytes[1] = (char)(0x80 | (c & 0x3F));
      k = 2;
    } else {
      bytes[0] = (char)(0xE0 | (c >> 12));
      bytes[1] = (char)(0x80 | ((c >> 6) & 0x3F));
      bytes[2] = (char)(0x80 | (c & 0x3F));
      k = 3;
    }
    // Tested for the whole character, so none is split. Earlier characters are already in the
    // buffer when 0 is returned.
    if (n + k > outLength) return 0;  // as Windows: the buffer is too small
    for (int j = 0; j < k; ++j) out[n++] = bytes[j];
  }
  return n;
}

int wvsprintfA(LPSTR out, LPCSTR format, va_list arguments) {
  int n = vsnprintf(out, 1025, format, arguments);
  // vsnprintf returns the length that the full text would have had, so a text of 1500 characters
  // is reported as the 1024 that were stored. The buffer needs room for 1025.
  return n > 1024 ? 1024 : n;
}

int wsprintfA(LPSTR out, LPCSTR format, ...) {
  // wsprintfA writes at most 1024 characters and the terminator.
  va_list args;
  va_start(args, format);
  int n = vsnprintf(out, 1025, format, args);
  va_end(args);
  return n > 1024 ? 1024 : n;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  if (faults.responder) return faults.responder(owner, text, caption, type);
  fprintf(stderr, "%s: %s\n", caption ? caption : "Error", text ? text : "");
  // The low four bits hold the button set; the mask drops icon and default-button flags.
  switch (type & 0x0F) {
    case MB_OKCANCEL: case MB_YESNOCANCEL: case MB_RETRYCANCEL: return IDCANCEL;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    case MB_YESNO: return IDNO;
    default: return IDOK;
  }
}

int lstrlenA(LPCSTR s) { return s ? (int)strlen(s) : 0; }
LPSTR lstrcpyA(LPSTR to, LPCSTR from) { return strcpy(to, from); }
LPSTR lstrcpynA(LPSTR to, LPCSTR from, int limit) {
  // Nothing is written in this case, not even a terminator. Otherwise at most limit - 1 characters
  // are copied: "abcdef" with limit 4 gives "abc".
  if (limit <= 0) return to;
  int i = 0;
  for (; i < limit - 1 && from[i]; ++i) to[i] = from[i];
  to[i] = 0;
  return to;
}
LPSTR lstrcatA(LPSTR to, LPCSTR from) { return strcat(to, from); }
int lstrcmpiA(LPCSTR a, LPCSTR b) {
  for (;; ++a, ++b) {
    // tolower is undefined for negative values other than EOF, hence the casts.
    int ca = tolower((unsigned char)*a), cb = tolower((unsigned char)*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}
