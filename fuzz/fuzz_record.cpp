// The completed uninstaller's record on arbitrary images: the locator, the
// appended directory and the trailer behind it. The input is the whole
// uninstaller file. When ReadUninstallRecord accepts it, every reader's road
// is taken: the directory's records stepped and read, every trailer text
// walked, looked up and collected into a list as the setup program collects
// them. The image is an exact-size heap copy, so AddressSanitizer reports
// any read outside it; a text that breaks the form its kind needs is
// reported here.
#include <cstring>
#include <vector>

#include "archive/directory.h"
#include "archive/uninstall_record.h"
#include "fuzz_support.h"

namespace {
volatile DWORD gSink;

[[noreturn]] void Unsound(const char* what, const char* text) {
  fprintf(stderr, "fuzz_record: %s: \"%s\"\n", what, text);
  abort();
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::InitProduct();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<BYTE> image(data, data + size);
  UninstallRecord record;
  if (ReadUninstallRecord(image.data(), (DWORD)image.size(), &record) != RECORD_OK) return 0;
  const BYTE* end = image.data() + image.size();
  if (record.Directory < image.data() || record.Directory + record.DirectorySize > end)
    Unsound("the directory lies outside the image", "");
  const BYTE* r = record.Directory;
  for (WORD i = 0; i < record.EntryCount; ++i, r = NextRecord(r))
    gSink = gSink + RecordFlags(r) + (DWORD)strlen(RecordName(r)) + RecordFileVersionMS(r);
  if (!record.Texts) return 0;
  if (record.Texts < record.Directory + record.DirectorySize || record.Texts + record.TextsSize != end)
    Unsound("the trailer's texts are not where the trailer lies", "");

  TrailerList list = {};
  DWORD at = 0;
  char kind = 0;
  for (const char* text; (text = NextTrailerText(&record, &at, &kind)) != nullptr;) {
    DWORD n = (DWORD)strlen(text);
    if ((const BYTE*)text + n >= end) Unsound("a text runs to the end", text);
    if (kind == TRAILER_NAME ? !IsSafeRecordName(text, n)
        : kind == TRAILER_FOLDER || kind == TRAILER_COUNTED || kind == TRAILER_PLUGINS ? !IsSafeFolderPath(text)
                                                                                        : true)
      Unsound("a text of the wrong form", text);
    if (!RecordHasText(&record, kind, text)) Unsound("a text that the record does not find", text);
    gSink = gSink + (DWORD)IsOnFolderPath(text, "C:\\Program Files\\Tovan\\Zephyron");
    if (AddTrailerText(&list, kind, text) && !HasTrailerText(&list, kind, text)) Unsound("a text lost", text);
  }
  FreeTrailerList(&list);
  return 0;
}
