// For the unit tests: a fresh folder under /tmp for each test, removed with
// all it holds.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/jotlog-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
  }
  void TearDown() override {
    std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string path(const char* name) const { return root_ + "/" + name; }
  std::string root_;
};
