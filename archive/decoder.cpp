#include "archive/decoder.h"
// placeholder
int DecodePackedStream(BufferedFile*, BufferedFile*) { return 1; }
