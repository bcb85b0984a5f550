// The setup file's integrity values: behind the last field of every
// directory record the tag "ZIC1" and the CRC-32 of the entry's packed
// stream (counted in RecordLength); at the start of the directory's padding
// the tag "ZID1", the CRC-32 of the records and the CRC-32 of the file from
// its first byte to DirectoryOffset, read with the PE checksum and the
// certificate table's directory entry as zero, so that signing the finished
// file changes neither. A file built before carries none of them.
#pragma once
#include "common/platform.h"

enum {
  RECORD_EXTENSION_SIZE = 8,   // tag, CRC of the stream
  DIRECTORY_BLOCK_SIZE = 12,   // tag, CRC of the records, CRC of the image
  IMAGE_HEAD_SIZE = 32768,     // the PE header is looked for in these first bytes
};
enum { INTEGRITY_NONE, INTEGRITY_VALUES, INTEGRITY_DAMAGED };

extern const BYTE RecordCrcTag[4];      // 5A 49 43 31, "ZIC1"
extern const BYTE DirectoryCrcTag[4];   // 5A 49 44 31, "ZID1"

// For a directory that passed CheckArchiveDirectory: INTEGRITY_NONE when no
// record has bytes beyond its last field and the padding does not start
// with the tag, INTEGRITY_VALUES when every record carries exactly one
// extension and the padding starts with the whole block, else
// INTEGRITY_DAMAGED.
int DirectoryIntegrity(const BYTE* block, DWORD size, WORD count);
// TRUE, with the stored CRC, when the record ends with the extension.
BOOL RecordStreamCrc(const BYTE* record, DWORD* crc);
// The image's PE checksum and certificate-table entry set to zero in its
// first n bytes (n: at most IMAGE_HEAD_SIZE, the file's first bytes), where
// those bytes hold a PE header.
void ZeroSignedFields(BYTE* head, DWORD n);

// Zeroes the integrity block where the padding starts with it: the
// uninstaller's copy of the directory goes with another image, so its block
// would only be wrong. The records keep their extensions.
void DropDirectoryBlock(BYTE* block, DWORD size, WORD count);

// The start-up check of the running setup file: 0 for a file without values
// or one whose directory and image match them; 44 when they do not (or the
// values are malformed); 34 when the file cannot be read; 37 when memory is
// short.
int CheckSetupIntegrity(HFILE file, const BYTE* block, DWORD size, WORD count, DWORD directoryOffset);
