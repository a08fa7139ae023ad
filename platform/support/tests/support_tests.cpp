// The support kit's list as its callers see it.
#include <gtest/gtest.h>

#include "platform/support/List.h"

namespace {

TEST(BListTest, HoldsPointersInOrderWithoutOwningThem) {
  int values[4] = {0, 1, 2, 3};
  BList list(20);
  EXPECT_EQ(list.BlockSize(), 20);
  EXPECT_EQ(list.FirstItem(), nullptr);
  EXPECT_EQ(list.ItemAt(0), nullptr);
  for (int& v : values) list.AddItem(&v);
  BList copy(list);
  EXPECT_EQ(list.RemoveItem(int32(0)), &values[0]);
  EXPECT_EQ(list.RemoveItem(int32(9)), nullptr);
  EXPECT_EQ(list.CountItems(), 3);
  EXPECT_EQ(list.FirstItem(), &values[1]);
  EXPECT_EQ(list.ItemAt(2), &values[3]);
  EXPECT_EQ(list.ItemAt(3), nullptr);
  EXPECT_EQ(list.ItemAt(-1), nullptr);
  // The copy is a list of its own with the same pointers.
  EXPECT_EQ(copy.CountItems(), 4);
  EXPECT_EQ(copy.FirstItem(), &values[0]);
  BList assigned;
  assigned = copy;
  copy.MakeEmpty();
  EXPECT_EQ(assigned.ItemAt(3), &values[3]);
}

}  // namespace
