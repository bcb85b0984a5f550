// GoogleTest main that ends with one summary line, "NAME: N passed, N failed".
#include <gtest/gtest.h>
#include <cstdio>
#include "common/setup_state.h"

namespace {
class Summary : public testing::EmptyTestEventListener {
 public:
  explicit Summary(const char* name) : name_(name) {}
  void OnTestProgramEnd(const testing::UnitTest& unit) override {
    printf("%s: %d passed, %d failed, %d skipped\n", name_, unit.successful_test_count(),
           unit.failed_test_count(), unit.skipped_test_count());
    fflush(stdout);
  }

 private:
  const char* name_;
};

// Every test starts from the start-up state of the program.
class FreshState : public testing::EmptyTestEventListener {
  void OnTestStart(const testing::TestInfo&) override { ResetSetupState(); }
};
}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const char* name = getenv("UNIT_SUITE_NAME");
  testing::UnitTest::GetInstance()->listeners().Append(new FreshState);
  testing::UnitTest::GetInstance()->listeners().Append(new Summary(name ? name : "unit"));
  return RUN_ALL_TESTS();
}
