// GoogleTest main of the end-to-end program. Failures that did not come from
// the driver (which names its own screenshot) get a screenshot here, taken at
// the moment the assertion failed, while the windows are still as it saw them.
#include <gtest/gtest.h>

#include <cstdio>

#include "driver.h"

namespace {
class ScreenshotOnFailure : public testing::EmptyTestEventListener {
  void OnTestPartResult(const testing::TestPartResult& result) override {
    if (!result.failed()) return;
    const char* message = result.message();
    if (message && strstr(message, "screenshot: ")) return;
    printf("  screenshot: %s\n", e2e::FailureScreenshot().c_str());
    fflush(stdout);
  }
};
}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new ScreenshotOnFailure);
  return RUN_ALL_TESTS();
}
