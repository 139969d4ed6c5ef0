/*
 * Runs PassAttachmentsFromTnef over sample streams and, through a recording engine, checks which
 * attachments reach MHA_encode_add and in what order. SetUp initialises the QN layer and the event
 * mode, then installs the engine as SecureEngine; TearDown removes it before uninitialising. When
 * the reader did not take the whole stream, the raw stream follows the files under
 * kTnefStreamName, and input that is no TNEF stream goes along alone. A scripted refusal ends the
 * pass and leaves events naming both the failed call and the pass.
 */
#include "pipeline/tnef_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/tnef_reader.h"
#include "testing/scripted_engine.h"
#include "tests/outgoing/tnef_samples.h"
#include "tests/platform/qncom/qncom_fixture.h"

namespace stz::outgoing {
namespace {

using namespace pipeline;  // the code under test

using testing::ReadSample;

// Keeps what each MHA_encode_add was given; answers like ScriptedEngine.
class RecordingEngine : public engine::ScriptedEngine {
 public:
  // Scripted failures still apply because the base answers first; only accepted items are
  // recorded, and each must be one attachment marked dwAttOne 1 and dwAttAll all ones.
  uint32_t EncodeAdd(uint64_t h, const MHD_ITEM* item) override {
    const uint32_t status = ScriptedEngine::EncodeAdd(h, item);
    if (status == 0) {
      EXPECT_EQ(item->kind, MHD_ATTACHMENT);
      EXPECT_EQ(item->dwAttOne, 1u);
      EXPECT_EQ(item->dwAttAll, 0xFFFFFFFFu);
      names.push_back(item->pszFileName);
      // Kept by pointer and length, so contents with NUL bytes survive whole.
      contents.emplace_back(item->pContent, item->cbContent);
    }
    return status;
  }
  std::vector<std::string> names;
  std::vector<std::string> contents;
};

class TnefPassTest : public QncomTest {
 protected:
  void SetUp() override {
    QncomTest::SetUp();
    QN_Initialize("stelvin-gw", 0x30001);
    SLN_SetEventMode(3);
    engine::SecureEngine::SetForTesting(&engine_);
  }
  void TearDown() override {
    engine::SecureEngine::SetForTesting(nullptr);
    QN_Uninitialize();
    QncomTest::TearDown();
  }
  std::string EventTexts() {
    uint32_t count = 0;
    SLN_EVENT_TEXT* entries = nullptr;
    std::string all;
    // Texts are joined one per line, with a null text as an empty line; a failed query gives an
    // empty string.
    if (SLN_GetEventTexts(2, 0, 0, &count, &entries) == 0)
      for (uint32_t i = 0; i < count; ++i) all += std::string(entries[i].text ? entries[i].text : "") + "\n";
    return all;
  }
  RecordingEngine engine_;
};

TEST_F(TnefPassTest, FilesInStreamOrderAndTheStreamWhenNotReadWhole) {
  EXPECT_EQ(PassAttachmentsFromTnef(1, ReadSample("two-files.tnef")), 0);
  EXPECT_EQ(engine_.names, (std::vector<std::string>{"AUTHORS", "README"}));

  engine_.names.clear();
  engine_.contents.clear();
  const std::string panic = ReadSample("panic.tnef");
  EXPECT_EQ(PassAttachmentsFromTnef(1, panic), 0);
  EXPECT_EQ(engine_.names,
            (std::vector<std::string>{"image001.jpg", "image002.jpg", "image003.png", pipeline::kTnefStreamName}));
  ASSERT_EQ(engine_.contents.size(), 4u);
  EXPECT_EQ(engine_.contents[0].size(), 11250u);
  // The last item is the unaltered stream, byte for byte.
  EXPECT_EQ(engine_.contents[3], panic);

  engine_.names.clear();
  engine_.contents.clear();
  EXPECT_EQ(PassAttachmentsFromTnef(1, "not a TNEF stream"), 0);
  EXPECT_EQ(engine_.names, std::vector<std::string>{pipeline::kTnefStreamName});
  EXPECT_EQ(engine_.contents, std::vector<std::string>{"not a TNEF stream"});
}

TEST_F(TnefPassTest, RefusalEndsThePassWithEvents) {
  engine_.Fail(engine::EngineOp::kEncodeAdd, 0xE0030011, 1, 1);
  // Only image001.jpg was recorded, so the refusal hit the second call. The pass then stopped and
  // returned its own code instead of the engine's.
  EXPECT_EQ(PassAttachmentsFromTnef(1, ReadSample("panic.tnef")), static_cast<int32_t>(0xE0030001));
  EXPECT_EQ(engine_.names, std::vector<std::string>{"image001.jpg"});
  const std::string events = EventTexts();
  EXPECT_NE(events.find("MHA_encode_add:MHD_ATTACHMENT"), std::string::npos) << events;
  EXPECT_NE(events.find("PassAttachmentsFromTnef"), std::string::npos) << events;
}

}  // namespace
}  // namespace stz::outgoing
