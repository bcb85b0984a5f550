// Complete installations through the wizard: what lands where, byte for
// byte; the completed uninstaller; the registry; the Start Menu; the
// progress page; and nothing else on the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "install_harness.h"

namespace e2e {
namespace {

class InstallTest : public InstallScenario {
 protected:
  // RF_INSTALLED on exactly the records named in written, every other byte
  // of the completed uninstaller as the setup file and the payload's own
  // copy have it.
  // trailer: the texts expected behind the directory, in any order.
  void ExpectCompletedUninstaller(const std::string& path, const std::set<std::string>& written,
                                  const std::set<std::string>& trailer) {
    std::vector<uint8_t> image;
    ASSERT_TRUE(ReadWholeFile(DemoSource("npu32.exe"), &image));
    UninstallerImage u;
    ASSERT_TRUE(ReadUninstaller(path, &u));
    const uint32_t s = static_cast<uint32_t>(image.size());
    size_t trailerSize = 8;
    for (const std::string& t : u.trailer) trailerSize += t.size() + 1;
    EXPECT_EQ(u.bytes.size(), s + layout_.directorySize + trailerSize)
        << "the image, the directory and the trailer, nothing more";
    std::set<std::string> texts;
    for (const std::string& t : u.trailer) texts.insert(Lower(t));
    std::set<std::string> want;
    for (const std::string& t : trailer) want.insert(Lower(t));
    EXPECT_TRUE(u.hasTrailer);
    EXPECT_EQ(texts, want) << "the trailer";
    EXPECT_EQ(texts.size(), u.trailer.size()) << "a text twice in the trailer";
    EXPECT_EQ(u.header.entryCount, layout_.entryCount);
    EXPECT_EQ(u.header.directoryOffset, s);
    EXPECT_EQ(u.header.directorySize, layout_.directorySize);
    EXPECT_EQ(u.header.dataOffset, layout_.dataOffset);
    EXPECT_EQ(u.header.versionMS, 0x00010004u);
    EXPECT_EQ(u.header.versionLS, 0x00010026u);
    EXPECT_EQ(u.languageId, 0x409u);
    ASSERT_GE(u.bytes.size(), s);
    // The image: unchanged but for the 26 header bytes behind its one marker.
    size_t differing = 0;
    for (size_t i = 0; i < s; ++i) {
      bool header = i >= u.header.markerAt + 6 && i < u.header.markerAt + 32;
      if (!header && u.bytes[i] != image[i]) ++differing;
    }
    EXPECT_EQ(differing, 0u) << "bytes of the uninstaller's image changed outside its header";
    int markers = 0;
    for (size_t i = 0; i + 6 <= s; ++i)
      if (Get16(u.bytes, i) == 0x7777 && Get32(u.bytes, i + 2) == 0x48295467) ++markers;
    EXPECT_EQ(markers, 1);
    // The directory: the setup file's, with the marks of this run.
    ASSERT_EQ(u.directory.size(), layout_.directorySize);
    std::vector<uint8_t> expected(demo_.begin() + layout_.directoryOffset,
                                  demo_.begin() + layout_.directoryOffset + layout_.directorySize);
    // The integrity block goes with the setup file's image: the copy has
    // zeros in its place.
    size_t recordsEnd = layout_.records.back().at + layout_.records.back().length - layout_.directoryOffset;
    ASSERT_EQ(0, memcmp(&expected[recordsEnd], "ZID1", 4));
    std::fill(expected.begin() + recordsEnd, expected.begin() + recordsEnd + 12, 0);
    for (const PayloadRecord& r : layout_.records) {
      size_t at = r.at - layout_.directoryOffset + 2;
      if (written.count(Lower(r.name))) Put16(expected, at, r.flags | 0x2000);
      EXPECT_EQ(Get16(u.directory, at) & 0x2000, Get16(expected, at) & 0x2000)
          << r.name
          << (written.count(Lower(r.name)) ? " was written but is not marked" : " is marked but was not written");
    }
    EXPECT_TRUE(u.directory == expected) << "the appended directory differs from the setup file's beyond the marks";
  }

  // RequiredKB: every installable record's size rounded up to 32 KB.
  DWORD RequiredKB() const {
    DWORD kb = 0;
    for (const PayloadRecord& r : layout_.records)
      if (!(r.flags & 0x0001)) kb += (Get16(demo_, r.at + 4) + 31u) & ~31u;
    return kb;
  }

  // The progress page counts 4 steps more than the installable records.
  int ProgressTotal() const {
    int total = 4;
    for (const PayloadRecord& r : layout_.records)
      if (!(r.flags & 0x0001)) ++total;
    return total;
  }
};

DWORD ValueLength(HKEY root, const std::string& key, const std::string& value, DWORD* type) {
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return 0;
  DWORD size = 0;
  LONG r = RegQueryValueExA(k, value.c_str(), nullptr, type, nullptr, &size);
  RegCloseKey(k);
  return r == ERROR_SUCCESS ? size : 0;
}

TEST_F(InstallTest, BothBrowsersGetEveryFileAndTheInstallationIsRecorded) {
  PlaceBothBrowsers();
  MachineState before = Snapshot();
  InstallOutcome outcome;
  InstallThrough(Choices(), &outcome);
  if (HasFatalFailure()) return;
  NoteTiming("demo payload, Next on the browser page to the finish page: " + std::to_string(outcome.milliseconds) +
             " ms");
  const std::string dir = "C:\\Tovan\\Zephyron\\";

  // Every file equals its source; the shared runtime sits in the system
  // directory under its own name; the logo is not installed.
  std::set<std::string> written;
  for (const PayloadRecord& r : layout_.records) {
    std::string source = DemoSource(r.name);
    if (r.flags & 0x0001) {
      EXPECT_FALSE(FileExists(dir + r.name)) << r.name << " is for the setup program only";
    } else if (IsShared(r)) {
      EXPECT_TRUE(SameContent(SystemDir() + r.name, source)) << SystemDir() << r.name;
      EXPECT_FALSE(FileExists(dir + r.name)) << "the shared runtime belongs in " << SystemDir();
    } else if (IsPlugin(r)) {
      EXPECT_TRUE(SameContent(navigator_.plugins + r.name, source)) << navigator_.plugins << r.name;
      EXPECT_TRUE(SameContent(explorer_.plugins + r.name, source)) << explorer_.plugins << r.name;
      EXPECT_FALSE(FileExists(dir + r.name)) << "the plug-in belongs in the browsers' Plugins folders";
      written.insert(Lower(r.name));
    } else if (_stricmp(r.name.c_str(), "npu32.exe") != 0) {
      EXPECT_TRUE(SameContent(dir + r.name, source)) << dir << r.name;
      written.insert(Lower(r.name));
    } else {
      written.insert(Lower(r.name));
    }
  }
  // The directory page made both folders; the plug-in went to both browsers.
  ExpectCompletedUninstaller(dir + "NpU32.exe", written,
                             {"DC:\\Tovan", "DC:\\Tovan\\Zephyron", "P" + navigator_.plugins.substr(0, navigator_.plugins.size() - 1),
                              "P" + explorer_.plugins.substr(0, explorer_.plugins.size() - 1),
                              // The shared files that this installation counted.
                              "S" + SystemDir() + "kdrs32.dll", "S" + navigator_.plugins + "npkdr32.dll",
                              "S" + explorer_.plugins + "npkdr32.dll"});
  ExpectNoLeftovers({dir, SystemDir(), navigator_.plugins, explorer_.plugins});

  // What the next run and the system's list of programs find.
  std::string text;
  EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, kUserKey, "CurDir", &text));
  EXPECT_EQ(text, "C:\\Tovan\\Zephyron");
  DWORD type = 0;
  EXPECT_EQ(ValueLength(HKEY_CURRENT_USER, kUserKey, "CurDir", &type), 18u) << "the terminating zero counts";
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, kUserKey, "bsr1", &text));
  EXPECT_EQ(text, "C:\\Browsers\\Navigator\\Program\\Plugins");
  EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, kUserKey, "bsr2", &text));
  EXPECT_EQ(text, "C:\\Browsers\\Explorer\\Plugins");
  EXPECT_TRUE(RegKeyExists(HKEY_LOCAL_MACHINE, kMachineKey));
  const std::pair<const char*, std::string> strings[] = {
      {"DisplayName", "Zephyron!"},
      {"UninstallString", "\"C:\\Tovan\\Zephyron\\NpU32.exe\""},
      {"QuietUninstallString", "\"C:\\Tovan\\Zephyron\\NpU32.exe\" /S"},
      {"DisplayVersion", "1.4.1.38"},
      {"Publisher", "Tovan"},
      {"InstallLocation", "C:\\Tovan\\Zephyron"},
      {"DisplayIcon", "C:\\Tovan\\Zephyron\\NpU32.exe"},
  };
  for (const auto& [name, want] : strings) {
    text.clear();
    EXPECT_TRUE(ReadRegString(HKEY_LOCAL_MACHINE, kUninstallKey, name, &text)) << name;
    EXPECT_EQ(text, want) << name;
  }
  const std::pair<const char*, DWORD> numbers[] = {{"EstimatedSize", RequiredKB()}, {"NoModify", 1}, {"NoRepair", 1}};
  for (const auto& [name, want] : numbers) {
    DWORD value = 0;
    EXPECT_TRUE(ReadRegDword(HKEY_LOCAL_MACHINE, kUninstallKey, name, &value)) << name;
    EXPECT_EQ(value, want) << name;
  }

  // The group with its one item (the payload has no text file, so no
  // "Read me"), pointing at the installed uninstaller.
  std::vector<ShellLink> links = GroupLinks("Zephyron!");
  ASSERT_EQ(links.size(), 1u) << "in " << ProgramsMenuDir() << "Zephyron!";
  EXPECT_EQ(Lower(links[0].path), Lower(ProgramsMenuDir() + "Zephyron!\\Uninstall Zephyron!.lnk"));
  EXPECT_EQ(Lower(links[0].target), Lower(dir + "NpU32.exe"));
  EXPECT_EQ(Lower(StripBackslash(links[0].workingDir)), Lower(StripBackslash(dir)));

  // The progress page counted ProgressTotal() steps: every figure it showed
  // is one of d * 100 / total, rising, and none beyond the last record's.
  EXPECT_TRUE(outcome.progressShown);
  const int total = ProgressTotal(), last = (total - 4) * 100 / total;
  int previous = -1;
  for (const std::string& p : outcome.percents) {
    int value = -1;
    char rest = 0;
    ASSERT_EQ(sscanf(p.c_str(), "%d%%%c", &value, &rest), 1) << "the bar's figure reads \"" << p << "\"";
    bool reachable = false;
    for (int d = 0; d <= total - 4; ++d) reachable |= d * 100 / total == value;
    EXPECT_TRUE(reachable) << p << " is no step of " << total;
    EXPECT_GE(value, previous) << "the bar went back";
    EXPECT_LE(value, last);
    previous = value;
  }
  std::string seen;
  for (const std::string& p : outcome.percents) seen += " " + p;
  NoteTiming("progress figures seen with the demo payload:" + seen + " (the bar ends at " + std::to_string(last) +
             "%, shown only as the page goes)");

  // And nothing else: the only changes are the ones above.
  MachineState after = Snapshot();
  std::set<std::string> expected = {"c:\\tovan", "c:\\tovan\\zephyron", Lower(SystemDir() + "kdrs32.dll"),
                                    Lower(ProgramsMenuDir() + "Zephyron!"),
                                    Lower(ProgramsMenuDir() + "Zephyron!\\Uninstall Zephyron!.lnk")};
  for (const PayloadRecord& r : layout_.records) {
    if (!IsProgram(r)) continue;
    if (IsPlugin(r)) {
      expected.insert(Lower(navigator_.plugins + r.name));
      expected.insert(Lower(explorer_.plugins + r.name));
    } else {
      expected.insert(Lower(dir + r.name));
    }
  }
  std::vector<std::string> unexpected;
  for (const std::string& line : Differences(before, after)) {
    std::string key = line.substr(2, line.find(" (") == std::string::npos ? std::string::npos : line.find(" (") - 2);
    bool registry = key.compare(0, 5, "hkcu\\") == 0 || key.compare(0, 5, "hklm\\") == 0;
    bool ours = key.find("\\tovan") != std::string::npos || key.find("uninstall\\zephyron!") != std::string::npos;
    if (line[0] == '+' && (expected.count(key) || (registry && ours))) continue;
    // The counts of the shared files, one each.
    const std::string counts = "hklm\\software\\microsoft\\windows\\currentversion\\shareddlls";
    if (line[0] == '+' && key.compare(0, counts.size(), counts) == 0) {
      std::string file = key.size() > counts.size() ? key.substr(counts.size() + 1) : "";
      if (file.empty() || ((file == Lower(SystemDir() + "kdrs32.dll") || expected.count(file)) &&
                           line.find("(type 4: 1)") != std::string::npos))
        continue;
    }
    // Discovery and the registry writes create the parents of our keys.
    if (line[0] == '+' && registry && (key == "hkcu\\software\\tovan" || key == "hklm\\software\\tovan")) continue;
    unexpected.push_back(line);
  }
  EXPECT_TRUE(unexpected.empty()) << "changes beyond the installation's own:" << JoinLines(unexpected);
}

TEST_F(InstallTest, OnlyExplorerGetsThePlugIn) {
  PlaceBothBrowsers();
  Choices choices;
  choices.navigator = false;
  InstallThrough(choices);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(SameContent(explorer_.plugins + "npkdr32.dll", DemoSource("npkdr32.dll")));
  EXPECT_TRUE(FindFilesBelow(navigator_.dir, "npkdr32.dll").empty()) << "Navigator was not selected";
  std::string text;
  // Navigator's directory as the page left it, without the suffix.
  EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, kUserKey, "bsr1", &text));
  EXPECT_EQ(text, navigator_.dir);
  EXPECT_TRUE(ReadRegString(HKEY_CURRENT_USER, kUserKey, "bsr2", &text));
  EXPECT_EQ(text, explorer_.dir + "\\Plugins");
  UninstallerImage u;
  ASSERT_TRUE(ReadUninstaller("C:\\Tovan\\Zephyron\\NpU32.exe", &u));
  const PayloadRecord* plugin = u.header.Find("npkdr32.dll");
  ASSERT_NE(plugin, nullptr);
  EXPECT_TRUE(plugin->flags & 0x2000) << "the plug-in was written once, for Explorer";
}

TEST_F(InstallTest, SecondInstallationOverTheFirstReplacesItCleanly) {
  PlaceBothBrowsers();
  InstallThrough(Choices());
  if (HasFatalFailure()) return;
  MachineState first = Snapshot();
  // The same payload again: every file is of the same version and written
  // again, over a backup that the commit deletes.
  InstallThrough(Choices());
  if (HasFatalFailure()) return;
  const std::string dir = "C:\\Tovan\\Zephyron\\";
  ExpectNoLeftovers({dir, SystemDir(), navigator_.plugins, explorer_.plugins});
  for (const PayloadRecord& r : layout_.records) {
    if (!IsProgram(r) || IsPlugin(r) || _stricmp(r.name.c_str(), "npu32.exe") == 0) continue;
    EXPECT_TRUE(SameContent(dir + r.name, DemoSource(r.name))) << r.name;
  }
  EXPECT_EQ(GroupLinks("Zephyron!").size(), 1u) << "the item is replaced, not doubled";
  // Same names, same contents, same registry: only the times of the files
  // written again differ (and the item's link, which records them).
  // "N bytes, time T, content H" alike but for T.
  auto withoutTime = [](const std::string& d) {
    size_t t = d.find(", time "), e = d.find(", content");
    return t == std::string::npos ? d : d.substr(0, t) + (e == std::string::npos ? "" : d.substr(e));
  };
  std::vector<std::string> other;
  for (const std::string& line : Differences(first, Snapshot())) {
    size_t colon = line.find(": "), arrow = line.find(" -> ");
    if (line[0] == '~' && colon != std::string::npos && arrow != std::string::npos &&
        withoutTime(line.substr(colon + 2, arrow - colon - 2)) == withoutTime(line.substr(arrow + 4)))
      continue;
    // A link records its target's times, and the target was written again.
    if (line[0] == '~' && colon != std::string::npos && line.compare(colon - 4, 4, ".lnk") == 0) continue;
    other.push_back(line);
  }
  EXPECT_TRUE(other.empty()) << "the second installation changed:" << JoinLines(other);
}

}  // namespace
}  // namespace e2e
