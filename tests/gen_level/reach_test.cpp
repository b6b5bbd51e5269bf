#include <gtest/gtest.h>
TEST(Reach, Placeholder) {}
