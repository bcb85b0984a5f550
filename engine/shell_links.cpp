// Start Menu items as .lnk files, through the shell's own link object.
#include "engine/shell_links.h"
#include <shlobj.h>
#include "common/install_log.h"
#include "resources/string_ids.h"
#include "common/memory.h"
#include "common/packed_resources.h"
#include "common/paths.h"
#include "common/setup_state.h"
#include "common/file_names.h"

// Creates and deletes the shortcuts of one Start Menu group through COM shell link objects.
// Creating and removing both build their paths with GroupFolder and ItemPath, so a removal finds
// the links only when the text ids load the same names as at creation. These constants index
// StartMenuTextIds. Folder paths pass between the functions with a trailing backslash.
enum { GROUP_TEXT = 0, README_TEXT = 1, UNINSTALL_TEXT = 2 };

// folder = the Programs folder + the group's name + a backslash.
static BOOL GroupFolder(BOOL allUsers, BOOL create, char* folder) {
  int csidl = allUsers ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS;
  // Only creation asks the shell to make a missing Programs folder; lookup and removal leave the
  // disk as it is.
  if (create) csidl |= CSIDL_FLAG_CREATE;
  if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder))) return FALSE;
  char name[200];
  LoadText(StartMenuTextIds[GROUP_TEXT], name, sizeof name);
  return AddBackslash(folder) && AppendPath(folder, name) && AddBackslash(folder);
}

// link = folder + the item's name + ".lnk"
static BOOL ItemPath(const char* folder, int text, char* link) {
  char name[200];
  LoadText(StartMenuTextIds[text], name, sizeof name);
  return JoinPath(link, folder, name) && AppendPath(link, ".lnk");
}

static HRESULT SaveLink(const char* link, const char* target, const char* workingFolder) {
  IShellLinkA* shellLink = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&shellLink);
  if (FAILED(hr)) return hr;
  IPersistFile* file = nullptr;
  WCHAR* wide = (WCHAR*)AllocScratch(PATH_SIZE * sizeof(WCHAR));
  // Stands when the allocation or the conversion to wide characters fails, as neither sets hr;
  // from SetPath on, each call overwrites it.
  hr = E_OUTOFMEMORY;
  if (wide && MultiByteToWideChar(CP_ACP, 0, link, -1, wide, PATH_SIZE) &&
      SUCCEEDED(hr = shellLink->SetPath(target)) && SUCCEEDED(hr = shellLink->SetWorkingDirectory(workingFolder)) &&
      SUCCEEDED(hr = shellLink->SetArguments("")) &&
      SUCCEEDED(hr = shellLink->QueryInterface(IID_IPersistFile, (void**)&file))) {
    hr = file->Save(wide, TRUE);
    file->Release();
  }
  FreeScratch(wide);
  shellLink->Release();
  return hr;
}

BOOL StartMenuGroupFolder(BOOL allUsers, char* folder) { return GroupFolder(allUsers, FALSE, folder); }

int CreateStartMenuLinks(BOOL allUsers) {
  char* folder = AllocScratch(PATH_SIZE);
  if (!folder) return 37;
  int result = 35;
  if (GroupFolder(allUsers, TRUE, folder)) result = CreateStartMenuLinksIn(folder);
  else LogText(LOG_NO_PROGRAMS_FOLDER, allUsers ? "all-users" : "user's");
  FreeScratch(folder);
  return result;
}

int CreateStartMenuLinksIn(const char* group) {
  // One block cut into four paths of PATH_SIZE each, so freeing folder releases link, target and
  // working too.
  char* folder = AllocScratch(4 * PATH_SIZE);
  if (!folder) return 37;
  char* link = folder + PATH_SIZE;
  char* target = link + PATH_SIZE;
  char* working = target + PATH_SIZE;
  int result = 35;
  // S_FALSE (COM already initialized on this thread) also counts as success and needs its
  // CoUninitialize. A failure is not fatal here: under another threading model COM is already
  // running, and the links are still tried.
  HRESULT init = CoInitialize(nullptr);
  CopyPath(folder, group);
  if (AddBackslash(folder)) {
    // The result is not checked because an existing group also makes the call fail; a folder that
    // is really missing shows up when the links are saved.
    CreateDirectoryA(folder, nullptr);
    lstrcpyA(working, State.InstallDir);
    StripBackslash(working);
    result = 0;
    struct { int text; const char* file; } items[] = {{README_TEXT, State.ReadmeName}, {UNINSTALL_TEXT, UNINSTALLER_FILE}};
    for (auto& item : items) {
      if (!item.file[0]) continue;
      HRESULT hr = E_FAIL;
      if (ItemPath(folder, item.text, link) && JoinPath(target, State.InstallDir, item.file))
        hr = SaveLink(link, target, working);
      LogText(LOG_LINK, link, target, working, (unsigned long)hr);
      if (FAILED(hr)) {
        // The loop goes on to the next item, and a later success does not reset the result. If
        // both links fail, ErrorPath names the second.
        result = 35;
        CopyPath(State.ErrorPath, link);
      }
    }
  }
  if (SUCCEEDED(init)) CoUninitialize();
  FreeScratch(folder);
  return result;
}

int RemoveStartMenuLinks(BOOL allUsers) {
  char* folder = AllocScratch(2 * PATH_SIZE);
  if (!folder) return -1;
  char* link = folder + PATH_SIZE;
  int removed = -1;
  if (GroupFolder(allUsers, FALSE, folder) && GetFileAttributesA(folder) != INVALID_FILE_ATTRIBUTES) {
    removed = 0;
    // Relies on the item constants being consecutive, here 1 and 2. A link already gone is just
    // not counted, so 0 means the group was there without deletable items.
    for (int text = README_TEXT; text <= UNINSTALL_TEXT; ++text)
      if (ItemPath(folder, text, link) && DeleteFileA(link)) {
        ++removed;
        LogLine("Deleted %s", link);
      }
    // Items that the user put into the group keep it.
    if (RemoveDirectoryA(folder)) LogLine("Deleted %s", folder);
  }
  FreeScratch(folder);
  return removed;
}
