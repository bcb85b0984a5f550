// Declarations shared by the demo product's modules.
//
// Every library exports KdrQueryComponent, so that a host program (and our
// payload check) can confirm that a module loads, runs its entry point and
// knows the version that its version resource states.
#pragma once

#include <windows.h>

#define KDR_EXPORT extern "C" __declspec(dllexport)

struct KDR_COMPONENT_INFO {
  DWORD cbSize;        // set by the caller to sizeof(KDR_COMPONENT_INFO)
  DWORD dwVersionMS;   // equal to the version resource's dwFileVersionMS
  DWORD dwVersionLS;   // and dwFileVersionLS
  DWORD dwTableBytes;  // size of the module's data table
  DWORD dwChecksum;    // sum of the table's bytes, proves it is mapped
  char szName[16];     // file name, e.g. "kdrvid32.dll"
};

typedef BOOL(WINAPI* KDR_QUERY_COMPONENT)(KDR_COMPONENT_INFO*);

// module.cpp, built into every module with that module's definitions
// (KDR_MODULE_NAME, KDR_VERSION_MS/LS, KDR_FILLER_BYTES, KDR_FILLER_SEED).
DWORD KdrTableChecksum();
