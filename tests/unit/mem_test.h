// Base fixture of the tests that go through the file layer: a fresh in-memory platform with its
// file system, progress sink and host file, and a fresh run state, for every test.
#ifndef TESTS_UNIT_MEM_TEST_H
#define TESTS_UNIT_MEM_TEST_H

#include <gtest/gtest.h>

#include "mem_platform.h"
#include "run_state.h"

class MemTest : public ::testing::Test {
 public:
  MemTest() { ResetRunState(); }

  MemPlatform mem;
  // They act on mem, also after mem = MemPlatform().
  const FileSystem fs = MemFileSystem(&mem);
  const ProgressSink progress = MemProgress(&mem);
  FileHandle host = MemHost(&mem);
};

#endif
