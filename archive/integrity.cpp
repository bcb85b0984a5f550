/*
 * Judges whether a setup file's directory and image still match the CRC-32 values stored with
 * them. RecordBytes walks the records to find where the padding starts, and DirectoryIntegrity
 * reads the tag there to choose between no values, values and damaged. CheckSetupIntegrity goes on
 * to compute CRCs only when values are present. The walks trust RecordLength, so the block must
 * have passed CheckArchiveDirectory first.
 */
#include "archive/integrity.h"
#include "archive/crc32.h"
#include "archive/directory.h"
#include "common/bytes.h"
#include "common/memory.h"
#include "common/results.h"

const BYTE RecordCrcTag[4] = {0x5A, 0x49, 0x43, 0x31};
const BYTE DirectoryCrcTag[4] = {0x5A, 0x49, 0x44, 0x31};

static BOOL HasTag(const BYTE* p, const BYTE* tag) {
  return p[0] == tag[0] && p[1] == tag[1] && p[2] == tag[2] && p[3] == tag[3];
}

// The length of the record's fields without any extension.
static DWORD BaseLength(const BYTE* r) { return RecordTailOffset(r) + 12; }

BOOL RecordStreamCrc(const BYTE* r, DWORD* crc) {
  DWORD base = BaseLength(r);
  // The exact length is tested before the tag, so the tag bytes are read only where the record has
  // room for them. With a tail offset of 20 the plain record is 32 bytes long and the extended one
  // 40.
  if (RecordLength(r) != base + RECORD_EXTENSION_SIZE || !HasTag(r + base, RecordCrcTag)) return FALSE;
  *crc = ReadU32(r + base + 4);
  return TRUE;
}

// The bytes of the records, or 0xFFFFFFFF when some record is neither plain
// nor extended (or the kinds are mixed).
static DWORD RecordBytes(const BYTE* block, WORD count, int* kind) {
  DWORD at = 0, crc;
  int seen = INTEGRITY_NONE;
  for (WORD i = 0; i < count; ++i) {
    const BYTE* r = block + at;
    int k = RecordLength(r) == BaseLength(r) ? INTEGRITY_NONE : RecordStreamCrc(r, &crc) ? INTEGRITY_VALUES : -1;
    // The first record sets the kind and the later ones must repeat it. The i test keeps the
    // initial value of seen from being compared with record 0.
    if (k < 0 || (i && k != seen)) return 0xFFFFFFFF;
    seen = k;
    at += RecordLength(r);
  }
  *kind = seen;
  return at;
}

int DirectoryIntegrity(const BYTE* block, DWORD size, WORD count) {
  int kind = INTEGRITY_NONE;
  DWORD records = RecordBytes(block, count, &kind);
  if (records == 0xFFFFFFFF) return INTEGRITY_DAMAGED;
  // The subtraction is unsigned and cannot wrap only because the records are known to lie inside
  // the block.
  DWORD padding = size - records;
  BOOL tagged = padding >= 4 && HasTag(block + records, DirectoryCrcTag);
  // Without records only the block tells whether the values were written.
  if (count == 0) kind = tagged ? INTEGRITY_VALUES : INTEGRITY_NONE;
  // Plain records followed by a tagged block count as damage, since the two kinds of values are
  // written together or not at all.
  if (kind == INTEGRITY_NONE) return tagged ? INTEGRITY_DAMAGED : INTEGRITY_NONE;
  return tagged && padding >= DIRECTORY_BLOCK_SIZE ? INTEGRITY_VALUES : INTEGRITY_DAMAGED;
}

void ZeroSignedFields(BYTE* head, DWORD n) {
  if (n < 0x40 || ReadU16(head) != 0x5A4D) return;
  DWORD pe = ReadU32(head + 0x3C);
  // The test of pe against n comes first, or n - pe would wrap. The 24 bytes are the PE signature
  // and file header; 152 reaches the end of the certificate entry in the larger PE32+ layout (144
  // + 8).
  if (pe > n || n - pe < 24 + 152 || ReadU32(head + pe) != 0x00004550) return;
  BYTE* optional = head + pe + 24;
  BYTE* entry = optional + (ReadU16(optional) == 0x20B ? 144 : 128);
  WriteU32(optional + 64, 0);
  WriteU32(entry, 0);
  WriteU32(entry + 4, 0);
}

void DropDirectoryBlock(BYTE* block, DWORD size, WORD count) {
  if (DirectoryIntegrity(block, size, count) != INTEGRITY_VALUES) return;
  DWORD records = 0;
  for (WORD i = 0; i < count; ++i) records += RecordLength(block + records);
  // The records' length is unchanged, so the cleared bytes simply become part of the zero padding.
  for (DWORD i = 0; i < DIRECTORY_BLOCK_SIZE; ++i) block[records + i] = 0;
}

// The CRC of the file's first end bytes, read in IMAGE_HEAD_SIZE pieces.
static int ImageCrc(const DWORD* table, HFILE file, DWORD end, DWORD* crc) {
  HGLOBAL handle = nullptr;
  BYTE* buffer = (BYTE*)AllocGlobalBlock(&handle, IMAGE_HEAD_SIZE);
  if (!buffer) return ERR_NO_MEMORY;
  int result = _llseek(file, 0, FILE_BEGIN) == HFILE_ERROR ? ERR_READ : RESULT_OK;
  DWORD value = 0;
  for (DWORD at = 0; result == RESULT_OK && at < end;) {
    // The last piece may be shorter: an end of 70000 is read as 32768, 32768 and 4464 bytes.
    UINT want = end - at < (DWORD)IMAGE_HEAD_SIZE ? end - at : (DWORD)IMAGE_HEAD_SIZE;
    UINT got = _lread(file, buffer, want);
    // The directory behind the image was read in full, so a short read
    // here is a failing read, not a short file.
    if (got != want) {
      result = ERR_READ;
      break;
    }
    // Only the first piece starts at the file's first byte, so the header offsets hold there
    // alone.
    if (at == 0) ZeroSignedFields(buffer, got);
    value = UpdateCrc32(table, value, buffer, got);
    at += got;
  }
  FreeGlobalBlock(&handle);
  *crc = value;
  return result;
}

int CheckSetupIntegrity(HFILE file, const BYTE* block, DWORD size, WORD count, DWORD directoryOffset) {
  int kind = DirectoryIntegrity(block, size, count);
  if (kind == INTEGRITY_NONE) return RESULT_OK;
  if (kind == INTEGRITY_DAMAGED) return ERR_DAMAGED;
  HGLOBAL tableBlock = nullptr;
  const DWORD* table = CreateCrc32Table(&tableBlock);
  if (!table) return ERR_NO_MEMORY;
  DWORD records = 0;
  for (WORD i = 0; i < count; ++i) records += RecordLength(block + records);
  // INTEGRITY_VALUES guarantees 12 bytes here, so both stored CRCs can be read.
  const BYTE* values = block + records;
  DWORD image = 0;
  int result = ImageCrc(table, file, directoryOffset, &image);
  if (result == RESULT_OK && (UpdateCrc32(table, 0, block, records) != ReadU32(values + 4) || image != ReadU32(values + 8)))
    result = ERR_DAMAGED;
  FreeGlobalBlock(&tableBlock);
  return result;
}
