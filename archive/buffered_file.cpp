#include "archive/buffered_file.h"
// placeholder
BufferedFile* OpenBufferedFile(HFILE, WORD, DWORD, BOOL) { return nullptr; }
int FillBuffer(BufferedFile*) { return -1; }
int WriteBuffered(BufferedFile*, const BYTE*, WORD) { return -2; }
int FlushBuffer(BufferedFile*) { return -2; }
int CloseBufferedFile(BufferedFile*) { return 0; }
