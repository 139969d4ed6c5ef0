// Compares two item lists field by field, naming the first item that differs.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "platform/engine/item_stream.h"

namespace stz::engine {

inline void ExpectSameItems(const std::vector<StreamItem>& want, const std::vector<StreamItem>& got) {
  ASSERT_EQ(want.size(), got.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(want[i].kind, got[i].kind) << "item " << i;
    EXPECT_EQ(want[i].a, got[i].a) << "item " << i;
    EXPECT_EQ(want[i].b, got[i].b) << "item " << i;
    EXPECT_EQ(want[i].c, got[i].c) << "item " << i;
    EXPECT_EQ(want[i].date, got[i].date) << "item " << i;
  }
}

}  // namespace stz::engine
