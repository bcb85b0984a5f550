#include "common/private_folder.h"
#include <ntsecapi.h>
#include <sddl.h>
#include "common/setup_state.h"

PSECURITY_DESCRIPTOR BuildAdminOnlyDescriptor() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // P: not inheriting the temporary folder's entries; OICI: files and
  // folders made inside get the same two entries.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)", SDDL_REVISION_1,
                                                            &descriptor, nullptr))
    return nullptr;
  return descriptor;
}

BOOL RunsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return FALSE;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  BOOL elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                  elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return elevated;
}

BOOL CreatePrivateFolder(const char* parent, const char* prefix, char* folder) {
  int n = lstrlenA(parent);
  // The parent, a backslash, the prefix and eight hex digits, and room
  // behind them for a file name of the programs' own.
  if (n == 0 || n + 1 + lstrlenA(prefix) + 8 + 16 >= PATH_SIZE) return FALSE;
  if (folder != parent) lstrcpyA(folder, parent);
  if (folder[n - 1] != '\\') folder[n++] = '\\';
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, nullptr, FALSE};
  if (RunsElevated()) {
    attributes.lpSecurityDescriptor = BuildAdminOnlyDescriptor();
    if (!attributes.lpSecurityDescriptor) return FALSE;
  }
  BOOL made = FALSE;
  for (int attempt = 0; attempt < 16 && !made; ++attempt) {
    DWORD random = 0;
    if (!RtlGenRandom(&random, sizeof random)) break;
    wsprintfA(folder + n, "%s%08lx", prefix, (unsigned long)random);
    made = CreateDirectoryA(folder, &attributes);
    // A name that is taken is tried no further: only a fresh folder is ours.
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  if (attributes.lpSecurityDescriptor) LocalFree(attributes.lpSecurityDescriptor);
  return made;
}
