// The dialog templates and the string table, unpacked from the image that the
// build packs (tools/stub_tools). The image, as the build lays it out, in
// 16-bit words:
//   for each template: its id, its size in bytes, the template, zeros up to
//   a multiple of 4 bytes (the dialog functions want templates on such a
//   boundary); then 0, 0
//   for each text: its id, its UTF-16 units (7-bit characters only), 0
// Ids ascend. Empty texts are left out: for LoadStringA an empty text and a
// missing id are the same. No index: a walk over 42 entries costs less than
// the index would in the packed image.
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

// The first word behind id's entry among the templates (texts FALSE) or the
// texts, or null.
static const WORD* FindEntry(BOOL texts, UINT id) {
  if (!UnpackResources()) return nullptr;
  const WORD* at = (const WORD*)Image;
  for (; at[0]; at += 2 + (at[1] + 3) / 4 * 2)
    if (!texts && at[0] == id) return at + 2;
  if (!texts) return nullptr;
  const WORD* end = (const WORD*)(Image + UnpackedResourcesSize);
  for (at += 2; at < end; ++at) {
    if (*at++ == id) return at;
    while (*at) ++at;
  }
  return nullptr;
}

int LoadText(UINT id, LPSTR buffer, int limit) {
  if (!buffer || limit <= 0) return 0;
  const WORD* text = FindEntry(TRUE, id);
  int length = 0;
  if (text)
    while (length < limit - 1 && text[length]) {
      buffer[length] = (char)text[length];
      ++length;
    }
  buffer[length] = 0;
  return length;
}

LPCDLGTEMPLATEA DialogTemplate(UINT id) { return (LPCDLGTEMPLATEA)FindEntry(FALSE, id); }
