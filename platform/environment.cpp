/*
 * Copies the value out of the storage getenv points into, which a later setenv may change.
 */
#include "platform/environment.h"

#include <cstdlib>

namespace qv {

std::string EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

}  // namespace qv
