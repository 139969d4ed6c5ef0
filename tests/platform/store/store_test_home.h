// A fresh state folder with its own configuration for each store test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/qncom/qncom.h"
#include "platform/store/store_database.h"
#include "platform/store/store_settings.h"
#include "testing/temp_home.h"

namespace stz::store {

// Each test gets a temporary home, the QN_Initialize setup and a mail root inside that home;
// QN_Uninitialize undoes the setup after each test.
class StoreTestHome : public ::testing::Test {
 protected:
  void SetUp() override {
    QN_Initialize("stelvin-gw", 0x30001);
    SetString("INITmail_root", home_ + "/mail/");
  }
  void TearDown() override {
    QN_Uninitialize();
  }
  void SetString(const char* name, const std::string& value) {
    ASSERT_EQ(SLN_ConfWriteString(SLN_GetConfig(0), name, value.c_str()), 0u) << name;
  }
  void SetDword(const char* name, uint32_t value) {
    ASSERT_EQ(SLN_ConfWriteDWORD(SLN_GetConfig(0), name, value), 0u) << name;
  }
  // Opens the database at StoreDatabasePath apart from any context. A failed open is reported with
  // its error text and returns null.
  std::unique_ptr<StoreDatabase> OpenDb() {
    std::string error;
    auto db = StoreDatabase::Open(StoreDatabasePath(), &error);
    EXPECT_TRUE(db) << error;
    return db;
  }

  testing::TempHome temp_;
  // temp_ is declared first, so it already exists when its path is read here.
  std::string home_ = temp_.path();
};

}  // namespace stz::store
