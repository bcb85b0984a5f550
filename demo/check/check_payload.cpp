// Checks the demo payload on Windows (or Wine) with the system's own loader
// and version library, the way setup and the browsers will meet the files:
//
//   demo_check [MODULE_DIR [LOGO_BMP]]
//
// MODULE_DIR defaults to the "payload" folder next to this program. For each
// module: the version resource (fixed part, translation and the product's
// strings) states the version that the build gave it; a library loads and its
// KdrQueryComponent says the same; a program runs with /s (the uninstaller
// with /CHECKRECORD) and exits as expected. The uninstaller holds exactly
// one marker with 26 zero bytes behind it, inside writable initialised data. When a logo is named, its
// header and colour table have the layout that the wizard frame assumes.
// Prints one line per problem and a summary; exit code 0 only when sound.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kdr.h"
#include "payload_list.h"

namespace {

int g_failures = 0;

// GetProcAddress returns a generic function pointer; going through a pointer
// to a function without parameters is the sanctioned way to retype it.
template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

void Fail(const std::string& file, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::printf("FAIL %s: %s\n", file.c_str(), text);
  ++g_failures;
}

std::string VersionText(unsigned ms, unsigned ls) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
  return text;
}

bool ReadWholeFile(const std::string& path, std::vector<unsigned char>& data) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD size = GetFileSize(file, nullptr);
  data.resize(size);
  DWORD got = 0;
  bool ok = size != INVALID_FILE_SIZE && (size == 0 || ReadFile(file, data.data(), size, &got, nullptr)) && got == size;
  CloseHandle(file);
  return ok;
}

void CheckVersionResource(const std::string& path, const DemoModule& m) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &handle);
  if (size == 0) return Fail(m.file, "no version resource");
  std::vector<char> info(size);
  if (!GetFileVersionInfoA(path.c_str(), 0, size, info.data())) return Fail(m.file, "GetFileVersionInfoA failed");

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed)
    return Fail(m.file, "no fixed version information");
  if (fixed->dwSignature != 0xFEEF04BD) Fail(m.file, "bad VS_FIXEDFILEINFO signature");
  if (fixed->dwFileVersionMS != m.versionMS || fixed->dwFileVersionLS != m.versionLS)
    Fail(m.file, "file version %s, expected %s",
         VersionText(fixed->dwFileVersionMS, fixed->dwFileVersionLS).c_str(),
         VersionText(m.versionMS, m.versionLS).c_str());
  if (fixed->dwProductVersionMS != 0x00010004 || fixed->dwProductVersionLS != 0x00010026)
    Fail(m.file, "product version %s", VersionText(fixed->dwProductVersionMS, fixed->dwProductVersionLS).c_str());
  DWORD wantType = m.kind == DLL ? VFT_DLL : VFT_APP;
  if (fixed->dwFileType != wantType) Fail(m.file, "file type %lu", static_cast<unsigned long>(fixed->dwFileType));

  WORD* translation = nullptr;
  if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
      length < 4 || translation[0] != 0x0409 || translation[1] != 1252)
    return Fail(m.file, "translation is not 0409/1252");

  struct Want {
    const char* name;
    std::string value;
  } wants[] = {
      {"CompanyName", "Tovan"},
      {"ProductName", "Zephyron!"},
      {"ProductVersion", "1.4.1.38"},
      {"FileVersion", VersionText(m.versionMS, m.versionLS)},
      {"OriginalFilename", m.file},
      {"FileDescription", ""},
  };
  for (const Want& w : wants) {
    std::string key = std::string("\\StringFileInfo\\040904E4\\") + w.name;
    char* value = nullptr;
    if (!VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || !value) {
      Fail(m.file, "no %s string", w.name);
    } else if (!w.value.empty() && w.value != value) {
      Fail(m.file, "%s is \"%s\", expected \"%s\"", w.name, value, w.value.c_str());
    } else if (w.value.empty() && std::strncmp(value, "Zephyron! ", 10) != 0) {
      Fail(m.file, "%s is \"%s\"", w.name, value);
    }
  }
}

void CheckLibrary(const std::string& path, const DemoModule& m) {
  // With the altered search path the module's own folder is searched first,
  // which is where setup's shared runtime would be found as well.
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!module) return Fail(m.file, "LoadLibrary failed, error %lu", GetLastError());
  auto query = Export<KDR_QUERY_COMPONENT>(module, "KdrQueryComponent");
  KDR_COMPONENT_INFO info = {};
  info.cbSize = sizeof info;
  if (!query) {
    Fail(m.file, "no KdrQueryComponent export");
  } else if (!query(&info)) {
    Fail(m.file, "KdrQueryComponent failed");
  } else {
    if (info.dwVersionMS != m.versionMS || info.dwVersionLS != m.versionLS)
      Fail(m.file, "reports version %s", VersionText(info.dwVersionMS, info.dwVersionLS).c_str());
    if (lstrcmpiA(info.szName, m.file) != 0) Fail(m.file, "reports name %s", info.szName);
  }
  if (lstrcmpiA(m.file, "npkdr32.dll") == 0) {
    for (const char* name : {"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown"})
      if (!GetProcAddress(module, name)) Fail(m.file, "no %s export", name);
  }
  if (lstrcmpiA(m.file, "kdrs32.dll") == 0) {
    typedef DWORD(WINAPI * VersionFn)();
    auto version = Export<VersionFn>(module, "KdrRuntimeVersion");
    if (!version || version() != m.versionMS) Fail(m.file, "KdrRuntimeVersion missing or wrong");
  }
  FreeLibrary(module);
}

// The product's programs check themselves with /s; the uninstaller checks its
// record with /CHECKRECORD (its /S removes the product).
void CheckProgram(const std::string& path, const DemoModule& m, DWORD expectedExit, const char* option) {
  std::string command = "\"" + path + "\" " + option;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(path.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return Fail(m.file, "cannot be started, error %lu", GetLastError());
  DWORD exitCode = 0;
  if (WaitForSingleObject(process.hProcess, 20000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 99);
    Fail(m.file, "did not exit within 20 s");
  } else if (GetExitCodeProcess(process.hProcess, &exitCode) && exitCode != expectedExit) {
    Fail(m.file, "%s exited with %lu, expected %lu", option, exitCode, expectedExit);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

void CheckLocatorBlock(const std::string& path, const DemoModule& m) {
  std::vector<unsigned char> image;
  if (!ReadWholeFile(path, image)) return Fail(m.file, "cannot be read");
  static const unsigned char marker[6] = {0x77, 0x77, 0x67, 0x54, 0x29, 0x48};
  std::vector<size_t> found;
  for (size_t i = 0; i + 6 <= image.size(); ++i)
    if (std::memcmp(&image[i], marker, 6) == 0) found.push_back(i);
  if (found.size() != 1) return Fail(m.file, "holds %zu markers, expected 1", found.size());
  size_t at = found[0];
  if (at + 32 > image.size()) return Fail(m.file, "marker too close to the end of the file");
  for (size_t i = at + 6; i < at + 32; ++i)
    if (image[i] != 0) return Fail(m.file, "header behind the marker is not empty");

  // Find the section that holds the block: it must be initialised, writable
  // data, so that the loaded program sees what setup wrote into the file.
  if (image.size() < 0x40) return Fail(m.file, "not a PE file");
  DWORD pe = *reinterpret_cast<const DWORD*>(&image[0x3C]);
  if (pe + 24 > image.size() || std::memcmp(&image[pe], "PE\0\0", 4) != 0) return Fail(m.file, "not a PE file");
  WORD sections = *reinterpret_cast<const WORD*>(&image[pe + 6]);
  WORD optional = *reinterpret_cast<const WORD*>(&image[pe + 20]);
  size_t table = pe + 24 + optional;
  for (WORD s = 0; s < sections && table + 40 * (s + 1) <= image.size(); ++s) {
    const unsigned char* h = &image[table + 40 * s];
    DWORD raw = *reinterpret_cast<const DWORD*>(h + 16);
    DWORD pointer = *reinterpret_cast<const DWORD*>(h + 20);
    DWORD flags = *reinterpret_cast<const DWORD*>(h + 36);
    if (at >= pointer && at + 32 <= static_cast<size_t>(pointer) + raw) {
      const DWORD want = IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_WRITE;
      if ((flags & want) != want)
        Fail(m.file, "locator block lies in section %.8s, which is not writable initialised data", h);
      return;
    }
  }
  Fail(m.file, "locator block lies in no section");
}

void CheckLogo(const std::string& path) {
  const std::string name = "logo.bmp";
  std::vector<unsigned char> b;
  if (!ReadWholeFile(path, b)) return Fail(name, "cannot be read from %s", path.c_str());
  auto u16 = [&](size_t at) { return static_cast<unsigned>(b[at] | (b[at + 1] << 8)); };
  auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
  const unsigned width = 178, height = 390, stride = 180, offBits = 14 + 40 + 1024;
  if (b.size() != offBits + stride * height) return Fail(name, "%zu bytes, expected %u", b.size(), offBits + stride * height);
  if (b[0] != 'B' || b[1] != 'M' || u32(2) != b.size() || u32(10) != offBits) Fail(name, "bad file header");
  if (u32(14) != 40 || u32(18) != width || u32(22) != height || u16(26) != 1 || u16(28) != 8 || u32(30) != 0)
    Fail(name, "not a bottom-up 178 x 390 BI_RGB bitmap of 8 bits");
  if (u32(46) != 0 && u32(46) != 256) Fail(name, "colour table of %u entries", u32(46));
  // Entries 0-9 and 246-255 may be replaced by the system's static colours
  // on a palette display; no pixel may depend on them.
  for (unsigned y = 0; y < height; ++y)
    for (unsigned x = 0; x < width; ++x) {
      unsigned char i = b[offBits + y * stride + x];
      if (i < 10 || i >= 246) return Fail(name, "pixel %u,%u uses static colour %u", x, height - 1 - y, i);
    }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  if (argc > 1) {
    dir = argv[1];
  } else {
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    dir = self;
    dir = dir.substr(0, dir.find_last_of("\\/") + 1) + "payload";
  }
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';

  // Never let a missing file turn into a dialog box that would stop the run.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

  size_t count = 0;
  for (const DemoModule& m : kDemoModules) {
    ++count;
    std::string path = dir + m.file;
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
      Fail(m.file, "missing from %s", dir.c_str());
      continue;
    }
    CheckVersionResource(path, m);
    bool uninstaller = lstrcmpiA(m.file, "npu32.exe") == 0;
    if (m.kind == DLL) CheckLibrary(path, m);
    // A fresh uninstaller reports "not completed by setup" (1).
    else CheckProgram(path, m, uninstaller ? 1 : 0, uninstaller ? "/CHECKRECORD" : "/s");
    if (uninstaller) CheckLocatorBlock(path, m);
  }
  if (argc > 2) CheckLogo(argv[2]);

  if (g_failures) {
    std::printf("demo payload: %d problem(s)\n", g_failures);
    return 1;
  }
  std::printf("demo payload: %zu modules%s sound\n", count, argc > 2 ? " and the logo" : "");
  return 0;
}
