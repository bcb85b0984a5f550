#include "archive/extract.h"
// placeholder
int ExtractEntry(const char*, const BYTE*, const char*) { return 37; }
int DecodeEntry(HFILE, HFILE) { return 37; }
