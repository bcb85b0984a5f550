// The removal copy's folder: a new folder under the temporary folder whose
// descriptor lets only Administrators and SYSTEM write to it. Wine neither
// enforces nor keeps a DACL (GetFileSecurityA reports one made from the Unix
// mode, whatever was set), so the descriptor is checked as built.
#ifdef _WIN32
#include <gtest/gtest.h>

#include <aclapi.h>
#include <string>
#include <vector>

#include "common/private_folder.h"
#include "common/setup_state.h"

namespace {

// Reads a security descriptor back into a plain list of entries and compares it with the two
// expected ones, Administrators and then SYSTEM. DaclOf does the reading and names each account
// through SidName, and ExpectAdminOnly judges the list. A separate test creates two real folders
// and checks their names and that they exist, but not their access rights.
struct AceSeen {
  BYTE type, flags;
  ACCESS_MASK mask;
  std::string sid;  // "BA", "SY" or "other"
};

std::string SidName(PSID sid) {
  BYTE buffer[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof buffer;
  if (CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, buffer, &size) && EqualSid(sid, buffer)) return "BA";
  // The size is both input and output, so the first call may have changed it; it must state the
  // full buffer again.
  size = sizeof buffer;
  if (CreateWellKnownSid(WinLocalSystemSid, nullptr, buffer, &size) && EqualSid(sid, buffer)) return "SY";
  return "other";
}

// The DACL's entries; *protectedDacl when it does not inherit from the parent.
std::vector<AceSeen> DaclOf(PSECURITY_DESCRIPTOR descriptor, bool* protectedDacl) {
  std::vector<AceSeen> seen;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  EXPECT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  *protectedDacl = (control & SE_DACL_PROTECTED) != 0;
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  EXPECT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  // A missing or null DACL gives an empty list. Windows treats it as access for everyone, and the
  // caller's count of two entries then fails.
  if (!present || !dacl) return seen;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (!GetAce(dacl, i, (void**)&ace)) break;
    // An entry of another type keeps mask 0 and the name "other", so it cannot pass for one of the
    // expected grants.
    AceSeen a = {ace->AceType, ace->AceFlags, 0, "other"};
    if (ace->AceType == ACCESS_ALLOWED_ACE_TYPE) {
      ACCESS_ALLOWED_ACE* allowed = (ACCESS_ALLOWED_ACE*)ace;
      a.mask = allowed->Mask;
      // SidStart is the first part of a SID stored inside the entry itself, so its address serves
      // as the SID pointer.
      a.sid = SidName(&allowed->SidStart);
    }
    seen.push_back(a);
  }
  return seen;
}

void ExpectAdminOnly(PSECURITY_DESCRIPTOR descriptor, bool requireProtected) {
  bool isProtected = false;
  std::vector<AceSeen> aces = DaclOf(descriptor, &isProtected);
  if (requireProtected) EXPECT_TRUE(isProtected) << "the temporary folder's entries must not be inherited";
  // Must stop here on a wrong count, because the loop indexes want, which has two elements, by the
  // entry number.
  ASSERT_EQ(2u, aces.size());
  const char* want[] = {"BA", "SY"};
  for (size_t i = 0; i < aces.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ACCESS_ALLOWED_ACE_TYPE, aces[i].type);
    EXPECT_EQ(want[i], aces[i].sid);
    EXPECT_EQ((ACCESS_MASK)FILE_ALL_ACCESS, aces[i].mask & FILE_ALL_ACCESS);
    // With both flags, files and subfolders created in the folder inherit the entry too.
    EXPECT_EQ(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, aces[i].flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE));
  }
}

TEST(PrivateFolder, DescriptorGrantsAdministratorsAndSystemOnly) {
  PSECURITY_DESCRIPTOR descriptor = BuildAdminOnlyDescriptor();
  ASSERT_NE(nullptr, descriptor);
  ExpectAdminOnly(descriptor, true);
  // The caller owns the descriptor. A failed assertion in ExpectAdminOnly only leaves that
  // function, so this line is still reached.
  LocalFree(descriptor);
}

TEST(PrivateFolder, NewFolderWithARandomNameInItsParent) {
  char temp[MAX_PATH];
  ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
  char first[PATH_SIZE] = {0}, second[PATH_SIZE] = {0};
  ASSERT_TRUE(CreatePrivateFolder(temp, "npu", first));
  // The same without the parent's trailing backslash.
  std::string parent(temp, strlen(temp) - 1);
  ASSERT_TRUE(CreatePrivateFolder(parent.c_str(), "npu", second));
  EXPECT_STRNE(first, second);
  for (const char* folder : {first, second}) {
    std::string name(folder);
    ASSERT_EQ(0, name.compare(0, strlen(temp), temp)) << name;
    std::string leaf = name.substr(strlen(temp));
    ASSERT_EQ(11u, leaf.size()) << leaf;
    EXPECT_EQ("npu", leaf.substr(0, 3));
    for (char c : leaf.substr(3)) EXPECT_TRUE(isxdigit((unsigned char)c)) << leaf;
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(folder));
  }
  EXPECT_TRUE(RemoveDirectoryA(first));
  EXPECT_TRUE(RemoveDirectoryA(second));
  // A parent too long to leave room for the name and a file in it.
  std::string longParent = "C:\\" + std::string(PATH_SIZE - 20, 'p');
  EXPECT_FALSE(CreatePrivateFolder(longParent.c_str(), "npu", first));
}

}  // namespace
#endif
