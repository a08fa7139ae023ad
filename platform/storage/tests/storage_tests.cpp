#include <gtest/gtest.h>

#include "platform/storage/File.h"

TEST(BFile, Placeholder) { BFile f("/nonexistent/x", B_READ_ONLY); EXPECT_NE(f.InitCheck(), B_OK); }
