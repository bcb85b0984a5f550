/*
 * Sets up the product state, then runs the linked GoogleTest suites.
 */
#include <gtest/gtest.h>

#include "product_codec.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  setuppack::InitProductState();
  return RUN_ALL_TESTS();
}
