// How the launcher sorts the Windows error of a candidate's test or start: "not there", so that the search
// goes on, or another failure, which ends it. Code without a system call: every platform builds it, so that
// the native tests run its table too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform.h"

// The errors that mean "not there" (error_outcome.cpp), by their numbers in winerror.h, which a build
// without Windows has not.
inline constexpr size_t kNotFoundErrorCount = 8;
extern const uint32_t kNotFoundErrors[kNotFoundErrorCount];

// Outcome::kNotFound for an error of kNotFoundErrors, Outcome::kFailed for any other.
Outcome OutcomeOfError(uint32_t error);
