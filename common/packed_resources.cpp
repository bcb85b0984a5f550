// The dialog templates and the string table, unpacked from the image that the
// build packs (tools/stub_tools). The image, as the build lays it out:
//   WORD dialogs, WORD texts
//   {WORD id, WORD offset} for each dialog, then for each text, ids ascending
//   the templates, each at an offset that is a multiple of 4 (as the dialog
//   functions want them), and the texts, ANSI, each ending with a zero
// Offsets count from the image's first byte. Empty texts are left out: for
// LoadStringA an empty text and a missing id are the same.
#include "common/packed_resources.h"
#include "archive/buffered_file.h"
#include "archive/decoder.h"

// The image once unpacked; it lives as long as the process.
static const BYTE* Image;

BOOL UnpackResources() {
  if (Image) return TRUE;
  // The packed image is the input stream's whole buffer; nothing is read
  // from a file. The output stream holds the whole image, so it never
  // writes to its (absent) file either.
  BufferedFile input = {};
  input.Buffer = input.Cursor = (BYTE*)PackedResources;
  input.Capacity = input.Count = PackedResourcesSize;
  BufferedFile* output = OpenBufferedFile(HFILE_ERROR, (WORD)UnpackedResourcesSize, 0, TRUE);
  if (!output) return FALSE;
  if (DecodePackedStream(&input, output) == 0 && output->Count == UnpackedResourcesSize) {
    Image = output->Buffer;
    return TRUE;
  }
  output->Count = 0;  // nothing of a failed image is to be written anywhere
  CloseBufferedFile(output);
  return FALSE;
}

// The entry for id in the dialogs' (kind 0) or the texts' (kind 1) index.
static const BYTE* FindEntry(UINT kind, UINT id) {
  if (!UnpackResources()) return nullptr;
  const WORD* counts = (const WORD*)Image;
  const WORD* entry = counts + 2 + (kind ? 2 * counts[0] : 0);
  for (UINT n = counts[kind]; n; --n, entry += 2)
    if (entry[0] == id) return Image + entry[1];
  return nullptr;
}

int LoadText(UINT id, LPSTR buffer, int limit) {
  if (!buffer || limit <= 0) return 0;
  const char* text = (const char*)FindEntry(1, id);
  int length = 0;
  if (text)
    while (length < limit - 1 && text[length]) {
      buffer[length] = text[length];
      ++length;
    }
  buffer[length] = 0;
  return length;
}

LPCDLGTEMPLATEA DialogTemplate(UINT id) { return (LPCDLGTEMPLATEA)FindEntry(0, id); }
