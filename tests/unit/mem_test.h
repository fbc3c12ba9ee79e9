// Base fixture of the tests that go through the platform seam: a fresh in-memory platform and a
// fresh run state for every test.
#ifndef TESTS_UNIT_MEM_TEST_H
#define TESTS_UNIT_MEM_TEST_H

#include <gtest/gtest.h>

#include "mem_platform.h"
#include "run_state.h"

class MemTest : public ::testing::Test {
 public:
  MemTest() {
    UseMemPlatform(&mem);
    ResetRunState();
  }
  ~MemTest() override { UseMemPlatform(nullptr); }

  MemPlatform mem;
};

#endif
