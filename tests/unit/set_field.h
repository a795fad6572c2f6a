// Filling a field of LaunchSettings in a test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "launcher/text.h"

// Puts text into a field; a text that does not fit fails the test rather than being cut unseen.
template <size_t kCapacity>
void SetField(char (&field)[kCapacity], const std::string& text) {
  EXPECT_TRUE(CopyText(field, kCapacity, text.c_str())) << "does not fit its field: " << text.substr(0, 40);
}
