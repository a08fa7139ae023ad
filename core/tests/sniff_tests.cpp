#include <gtest/gtest.h>

#include "core/sniff.h"

TEST(TipoLineas, Placeholder) { EXPECT_EQ(TipoLineas("a\n", 2), LINEAS_UNIX); }
