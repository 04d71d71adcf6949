// The process environment, read one variable at a time.
#pragma once

#include <string>

namespace qv {

// The value of the environment variable; "" when it is not set.
std::string EnvironmentValue(const char* name);

}  // namespace qv
