#include "VantoroKit/Core/JunkCategory.h"

#include <gtest/gtest.h>

TEST(JunkCategory, TotalCountsTickedItemsWhateverTheSwitch) {
  JunkCategory c;
  EXPECT_EQ(c.total(), 0);
  for (int64_t size : {100, 20, 3}) {
    FileItem item;
    item.size = size;
    item.selected = true;
    c.items.push_back(item);
  }
  c.enabled = true;
  EXPECT_EQ(c.total(), 123);
  c.items[1].selected = false;
  EXPECT_EQ(c.total(), 103);
  c.enabled = false;
  EXPECT_EQ(c.total(), 103);
  for (auto& i : c.items) i.selected = false;
  EXPECT_EQ(c.total(), 0);
}
