// The part that every demo module shares: its data table and, in the
// libraries, the KdrQueryComponent export.
#include "filler.h"
#include "kdr.h"
#include "kdr_module.h"  // generated per module: name, version, table size

namespace {

// Constant-initialised into read-only data; "used" keeps it even where
// nothing but the checksum below reads it.
__attribute__((used)) const kdr::Filler<KDR_FILLER_BYTES> kTable =
    kdr::MakeFiller<KDR_FILLER_BYTES>(KDR_FILLER_SEED);

}  // namespace

DWORD KdrTableChecksum() {
  // Read through a volatile pointer so that the sum is taken from the mapped
  // image at run time and not folded into a constant by the compiler.
  const volatile unsigned char* p = kTable.bytes;
  DWORD sum = 0;
  for (DWORD i = 0; i != KDR_FILLER_BYTES; ++i) sum += p[i];
  return sum;
}

#ifdef KDR_LIBRARY
KDR_EXPORT BOOL WINAPI KdrQueryComponent(KDR_COMPONENT_INFO* info) {
  if (!info || info->cbSize < sizeof(KDR_COMPONENT_INFO)) return FALSE;
  info->dwVersionMS = KDR_VERSION_MS;
  info->dwVersionLS = KDR_VERSION_LS;
  info->dwTableBytes = KDR_FILLER_BYTES;
  info->dwChecksum = KdrTableChecksum();
  lstrcpynA(info->szName, KDR_MODULE_NAME, sizeof info->szName);
  return TRUE;
}
#endif
