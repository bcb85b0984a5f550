// The archive directory: variable-length DirectoryRecords, packed back to back,
// followed by zero padding. Every field behind the name is found from the
// name's length and the version-field test on Flags.
#pragma once
#include "common/platform.h"
#include "common/bytes.h"

enum {
  RF_SUPPORT = 0x0001,    // used by the setup program only (the logo); never installed
  RF_SHARED = 0x0006,     // either bit: a shared system component
  RF_VERSIONED = 0x0010,  // compare versions before writing
  RF_INSTALLED = 0x2000,  // run time only: this run wrote the record's file
  RF_VERSION_FIELDS = 0x0016,  // any of these bits: the record carries the two version words
};

inline WORD RecordLength(const BYTE* r) { return ReadU16(r); }
inline WORD RecordFlags(const BYTE* r) { return ReadU16(r + 2); }
inline void SetRecordFlags(BYTE* r, WORD flags) { WriteU16(r + 2, flags); }
inline WORD RecordSizeKB(const BYTE* r) { return ReadU16(r + 4); }
inline const char* RecordName(const BYTE* r) { return (const char*)r + 6; }
inline BOOL RecordHasVersion(const BYTE* r) { return (RecordFlags(r) & RF_VERSION_FIELDS) != 0; }
inline BYTE* NextRecord(BYTE* r) { return r + RecordLength(r); }
inline const BYTE* NextRecord(const BYTE* r) { return r + RecordLength(r); }

// Offset v of the reserved word that precedes DataOffset: 16 + n with version
// fields, 8 + n without.
DWORD RecordTailOffset(const BYTE* r);
DWORD RecordFileVersionMS(const BYTE* r);  // 0 for a record without version fields
DWORD RecordFileVersionLS(const BYTE* r);
DWORD RecordDataOffset(const BYTE* r);
DWORD RecordPackedSize(const BYTE* r);

// Writers (the packer): the size of a record with these flags and name length,
// and the record's bytes. Returns the record length written.
DWORD RecordSizeFor(WORD flags, DWORD nameLength);
DWORD WriteDirectoryRecord(BYTE* out, WORD flags, WORD sizeKB, const char* name, DWORD versionMS,
                           DWORD versionLS, DWORD dataOffset, DWORD packedSize);

// Longest Name that the 260-byte path buffers can take.
enum { MAX_RECORD_NAME = 259 };

// TRUE when a Name is safe to use below a target directory: relative, no drive
// or colon, no forward slash, no empty component nor one made only of dots and
// spaces (Windows drops trailing dots and spaces, so ".. " is ".."), no
// component that names a DOS device (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with
// or without an extension), not too long.
BOOL IsSafeRecordName(const char* name, DWORD length);

// TRUE when count records lie inside the size-byte block, each with its Name
// terminated inside the record, a RecordLength that covers the fields its
// flags imply and a safe Name. No walker may run over a block that fails.
BOOL CheckArchiveDirectory(const BYTE* block, DWORD size, WORD count);
// CheckArchiveDirectory for a setup file's own directory, which must also
// not carry the run-time bit RF_INSTALLED.
BOOL CheckSetupDirectory(const BYTE* block, DWORD size, WORD count);

// Reads the directory of the running setup file, through the handle that
// the start-up opened (SetupFileHandle), into State.ArchiveBlock /
// State.ArchiveDirectory. Returns 0; 34 when no file is open or it cannot be
// positioned or read; 37 when the block cannot be had; 44 (damaged) when the
// file ends inside the directory, the directory fails CheckSetupDirectory or
// its integrity values do not match (CheckSetupIntegrity). The block is released on every failure.
int LoadArchiveDirectory();
