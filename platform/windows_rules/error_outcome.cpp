#include "platform/windows_rules/error_outcome.h"

const uint32_t kNotFoundErrors[kNotFoundErrorCount] = {
    2,    // ERROR_FILE_NOT_FOUND
    3,    // ERROR_PATH_NOT_FOUND
    15,   // ERROR_INVALID_DRIVE
    18,   // ERROR_NO_MORE_FILES
    53,   // ERROR_BAD_NETPATH: a server that cannot be reached
    67,   // ERROR_BAD_NET_NAME: a share the server has not
    161,  // ERROR_BAD_PATHNAME
    206,  // ERROR_FILENAME_EXCED_RANGE
};

Outcome OutcomeOfError(uint32_t error) {
  for (const uint32_t notFound : kNotFoundErrors) {
    if (error == notFound) return Outcome::kNotFound;
  }
  return Outcome::kFailed;
}
