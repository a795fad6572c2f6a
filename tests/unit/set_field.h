// Filling a field of LaunchSettings in a test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "launcher/bounded_text.h"

// Puts text into a field; a text that does not fit fails the test rather than being cut unseen.
template <size_t kCapacity>
void SetField(BoundedText<kCapacity>& field, const std::string& text) {
  Assign(field, text.c_str());
  EXPECT_FALSE(field.cut) << "does not fit its field: " << text.substr(0, 40);
}
