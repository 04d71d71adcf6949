#include <gtest/gtest.h>
#include "script/rtm.h"
TEST(Variable, Placeholder) { pcVariable v; pcbVariableInit(&v); EXPECT_EQ(pcbVariableGetDouble(&v), 0.0); }
