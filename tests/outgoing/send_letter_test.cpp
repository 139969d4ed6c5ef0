/*
 * Drives SendLetter one call per waiting message against the fixture's store and Out folder, then
 * checks each call's return, the files left in Out, and what the store and the sent log record.
 * SetUp starts the fixture and initialises the context that every SendOne call passes along, and
 * TearDown releases it before the base fixture's own cleanup. Several tests put a ScriptedStore in
 * front of a real SqliteStore through GatewayStore::SetForTesting, to count store calls or make
 * one fail. Each of them restores nullptr before reading state back. The cases cover a normal
 * pass, the queue file's name and body, refusals, a throw inside one message, a failed note, and a
 * message named before a crash.
 */
#include "outgoing/send_letter.h"

#include "mime/mime_string.h"
#include "outgoing/build_mes.h"
#include "platform/store/sqlite_store.h"
#include "testing/scripted_store.h"
#include "tests/outgoing/outgoing_fixture.h"

namespace stz::outgoing_test {
namespace {

using outgoing::SendLetter;
using store::StoreOp;

class SendLetterTest : public OutgoingTest {
 protected:
  void SetUp() override {
    OutgoingTest::SetUp();
    Start();
    // Every SendOne passes ctx_, so the test stops here if the context cannot be initialised.
    ASSERT_EQ(SGW_init_get_files(&ctx_), 0u);
  }
  void TearDown() override {
    // Released before the base teardown, which is the reverse of the order SetUp used.
    SGW_deinit_get_files(&ctx_);
    OutgoingTest::TearDown();
  }
  // One message as the pass sends it.
  int32_t SendOne() {
    // The record is made on first use and then reused, so fields a test sets on it stay in place
    // for SendOne; RefusedMessages relies on this for dwOutputMessageFlags.
    if (!pm_) pm_ = Record(&ctx_);
    // The hash field is emptied before every call so a hash from the previous message does not
    // carry into the next.
    pm_->szHash[0] = '\0';
    return SendLetter(pm_.get(), pm_->params.mail_out, &ctx_);
  }

  SGW_CONTEXT ctx_{};
  std::unique_ptr<pmstruc> pm_;
};

// Two messages are queued, so two calls return 0 and the third finds the queue empty.
TEST_F(SendLetterTest, PassSendsEveryWaitingMessageThenReportsNone) {
  int64_t a = Enqueue(Message("first"));
  // The CR LF in the subject, the quoted display name and the comma in b,c.txt exercise the
  // separator blanking checked in the sent log below.
  store::OutgoingMessage second = Message("second, with\r\nbreaks");
  second.recipients.push_back({"SMTP", "\"Other One\" <other@peer.test>"});
  second.attachments.push_back({"b,c.txt", "x", 0});
  int64_t b = Enqueue(second);
  EXPECT_EQ(SendOne(), 0);
  EXPECT_EQ(SendOne(), 0);
  EXPECT_EQ(SendOne(), outgoing::kSendNothingWaits);

  ASSERT_EQ(OutFiles().size(), 2u);
  for (int64_t id : {a, b}) {
    store::SentState s = StateOf(id);
    EXPECT_TRUE(s.sent);
    EXPECT_EQ(s.outcome, 0u);
    EXPECT_EQ(s.hash, "");  // a plain message has no hash
  }
  // Hash, recipients, subject and names with separators blanked, then status and flags.
  std::string log = SentLog();
  EXPECT_NE(log.find(",user@peer.test,first,report.bin,0"), std::string::npos) << log;
  // In this entry the subject's CR and LF each became a space ("second  with  breaks") and b,c.txt
  // became "b c.txt". Recipients and attachment names are joined by semicolons.
  EXPECT_NE(log.find(",user@peer.test;\"Other One\" <other@peer.test>,second  with  breaks,report.bin;b c.txt,0"),
            std::string::npos)
      << log;
}

TEST_F(SendLetterTest, QueueFileNameAndContent) {
  Enqueue(Message("named"));
  ASSERT_EQ(SendOne(), 0);
  ASSERT_EQ(OutFiles().size(), 1u);
  const std::string name = OutFiles()[0];
  std::string computer;
  ASSERT_TRUE(platform::env()->ComputerName(&computer));
  // The name starts with SMTP-0-, then the computer name and a dash, and must already have lost
  // any .tmp suffix.
  EXPECT_EQ(name.rfind("SMTP-0-" + computer + "-", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".eml");
  EXPECT_EQ(name.find(".tmp"), std::string::npos);
  std::string text = ReadAll(OutDir() + name);
  // No sender in the store: the gateway's own address, named by its local part.
  EXPECT_NE(text.find("From: =?windows-1251?Q?gateway1?= <gateway1@stz.test>"), std::string::npos) << text;
  EXPECT_NE(text.find("To: =?windows-1251?Q?user?= <user@peer.test>"), std::string::npos) << text;
  EXPECT_NE(text.find("multipart/Mixed"), std::string::npos);
  // The attachment's header carries its name parameter directly followed by the disposition line,
  // and its content appears base64-encoded.
  EXPECT_NE(text.find("name=\"report.bin\"\r\nContent-Disposition: attachment"), std::string::npos);
  EXPECT_NE(text.find("AAEC/w=="), std::string::npos);
}

// The SqliteStore behind the scripted one is fresh and holds nothing, so the first call returns
// kSendNothingWaits without deleting anything.
TEST_F(SendLetterTest, EmptyStoreAndStoreError) {
  store::SqliteStore sqlite;
  store::ScriptedStore scripted(&sqlite);
  store::GatewayStore::SetForTesting(&scripted);
  EXPECT_EQ(SendOne(), outgoing::kSendNothingWaits);
  EXPECT_EQ(scripted.Calls(StoreOp::kDeleteFiles), 0);
  // Failing only the fetch makes the next call return kSendStoreError, and still nothing is
  // deleted.
  scripted.Fail(StoreOp::kGetFiles, 0xFFFFFFFFu);
  EXPECT_EQ(SendOne(), outgoing::kSendStoreError);
  EXPECT_EQ(scripted.Calls(StoreOp::kDeleteFiles), 0);
  // There are two fetches here, one empty and one failed, and each is followed by a free.
  EXPECT_EQ(scripted.Calls(StoreOp::kFreeFiles), 2);  // after every fetch
  store::GatewayStore::SetForTesting(nullptr);
  EXPECT_EQ(SentLog(), "");
  // The failed fetch reaches the event log by the call's name, even though the sent log stays
  // empty.
  EXPECT_NE(Events().find("SGW_get_files"), std::string::npos);
}

// Refusals: outcome 1, nothing saved, logged with the status; the pass ends.
TEST_F(SendLetterTest, RefusedMessages) {
  // Each case pairs either output flags with message flags, or a single bad recipient, with the
  // status SendOne must return.
  struct Case {
    const char* name;
    uint32_t output_flags;
    uint32_t flags;
    store::StoreAddress recipient;
    int32_t status;
  } cases[] = {
      {"must encrypt", 0x2, kOutSign, {"SMTP", "user@peer.test"}, kStatusPolicy},
      {"must sign", 0x10, kOutEncrypt, {"SMTP", "user@peer.test"}, kStatusPolicy},
      {"no closing quote", 0, 0, {"SMTP", "\"User <user@peer.test>"}, outgoing::kStatusBadAddress},
      {"no closing bracket", 0, 0, {"SMTP", "\"User\" <user@peer.test"}, outgoing::kStatusBadAddress},
      {"Exchange on SMTP", 0, 0, {"EX", "/o=Org/cn=Recipients/cn=u"}, outgoing::kStatusTypeNotAllowed},
      {"Notes on SMTP", 0, 0, {"NOTES", "User/Org"}, outgoing::kStatusTypeNotAllowed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store::OutgoingMessage m = Message(c.name, c.flags);
    m.recipients = {c.recipient};
    int64_t id = Enqueue(m);
    // A fresh record for every case drops the previous case's flags, and SendOne then uses this
    // record instead of making its own.
    pm_ = Record(&ctx_);
    pm_->dwOutputMessageFlags = c.output_flags;
    EXPECT_EQ(SendOne(), c.status);
    // A refusal sets outcome 1 in the store and writes no file to Out.
    EXPECT_EQ(StateOf(id).outcome, 1u);
    EXPECT_TRUE(OutFiles().empty());
    char status[16];
    // Formatted with %X so the text matches the status as it appears in the sent log.
    std::snprintf(status, sizeof status, "%X", static_cast<uint32_t>(c.status));
    EXPECT_NE(SentLog().find(status), std::string::npos) << SentLog();
  }
}

// A recipient of a type the gateway does not handle is dropped, not refused: the message still
// goes out, and the number does not appear in the file.
TEST_F(SendLetterTest, UnknownRecipientTypeIsSkipped) {
  store::OutgoingMessage m = Message("x");
  m.recipients.push_back({"FAX", "+7 495 000"});
  Enqueue(m);
  ASSERT_EQ(SendOne(), 0);
  std::string text = ReadAll(OutDir() + OutFiles().at(0));
  EXPECT_EQ(text.find("495"), std::string::npos);
}

// Anything thrown inside one message: outcome 1 with an event, the store's
// record released, and the pass goes on with the next message.
TEST_F(SendLetterTest, ThrowInsideOneMessageFailsOnlyThatMessage) {
  store::SqliteStore sqlite;
  store::ScriptedStore scripted(&sqlite);
  store::GatewayStore::SetForTesting(&scripted);
  int64_t a = Enqueue(Message("a"));
  int64_t b = Enqueue(Message("b"));
  // With throw_in pointing at Out, the first message's handling throws, as the checks below show;
  // clearing it lets the second message be written normally.
  env_.throw_in = OutDir();
  EXPECT_EQ(SendOne(), 0);
  env_.throw_in.clear();
  EXPECT_EQ(SendOne(), 0);
  store::GatewayStore::SetForTesting(nullptr);
  EXPECT_EQ(StateOf(a).outcome, 1u);
  EXPECT_EQ(StateOf(b).outcome, 0u);
  EXPECT_EQ(OutFiles().size(), 1u);
  // Two frees, one per message, show that the store's record is released on the throwing path as
  // well.
  EXPECT_EQ(scripted.Calls(StoreOp::kFreeFiles), 2);
  EXPECT_NE(Events().find("Memory allocation error"), std::string::npos);
  // The throw appears both as an event and, as a status code, in the sent log.
  EXPECT_NE(SentLog().find("8007000E"), std::string::npos) << SentLog();
}


// A message whose file an earlier, killed pass had named is settled with the
// noted hash when the file is still in Out or already in Sent, and sent anew
// (its half-written temporary removed) when the file never got its name.
TEST_F(SendLetterTest, MessageNamedBeforeACrashIsNotSentAgain) {
  struct Case {
    const char* folder;  // where the noted file is; nullptr: only its temporary in Out
    bool sent_again;
    size_t files_in_out;
  } cases[] = {{"Out", false, 1}, {"Sent", false, 0}, {nullptr, true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder ? c.folder : "temporary only");
    for (const char* folder : {"Out", "Sent"}) {
      // Out and Sent are emptied and recreated each round so that a file left by the previous case
      // cannot satisfy this one.
      std::filesystem::remove_all(home_ + "/mail/" + folder);
      std::filesystem::create_directories(home_ + "/mail/" + folder);
    }
    const int64_t id = Enqueue(Message("noted"));
    {
      auto db = Db();
      int64_t taken = 0;
      store::OutgoingMessage m;
      const int64_t me = platform::env()->ProcessId();
      // TakeOldest, NoteOutput and Release under this process's id leave the state of an earlier
      // pass that claimed the message and noted its file name and hash, but never sent it.
      ASSERT_EQ(db->TakeOldest(me, &taken, &m), 0u);
      ASSERT_EQ(taken, id);
      ASSERT_EQ(db->NoteOutput(id, me, "SMTP-0-x-1-1-1.ABC123.eml", "ABC123"), 0u);
      ASSERT_TRUE(db->Release(id, me));
    }
    // With a folder, the noted name itself exists there; without one, only that name plus .tmp
    // sits in Out.
    const std::string named = c.folder ? home_ + "/mail/" + c.folder + "/SMTP-0-x-1-1-1.ABC123.eml"
                                       : OutDir() + "SMTP-0-x-1-1-1.ABC123.eml.tmp";
    std::ofstream(named) << "saved before the crash";

    ASSERT_EQ(SendOne(), 0);
    const store::SentState s = StateOf(id);
    EXPECT_TRUE(s.sent && s.outcome == 0);
    // A settled message keeps the noted hash and its file. The resent one has an empty hash and
    // its .tmp gone, with the new file in Out. So Out holds 1 file in both the Out and the
    // temporary cases, and 0 in the Sent case.
    EXPECT_EQ(s.hash, c.sent_again ? "" : "ABC123");
    EXPECT_EQ(std::filesystem::exists(named), !c.sent_again);
    EXPECT_EQ(OutFiles().size(), c.files_in_out);
  }
}

// A store that cannot take the note leaves the message waiting, unsent.
TEST_F(SendLetterTest, FailedNoteLeavesTheMessageWaiting) {
  store::SqliteStore sqlite;
  store::ScriptedStore scripted(&sqlite);
  store::GatewayStore::SetForTesting(&scripted);
  const int64_t id = Enqueue(Message("unnoted"));
  // Only NoteOutput fails; the message must be neither written nor marked sent.
  scripted.Fail(StoreOp::kNoteOutput, 0xFFFFFFFFu);
  // Only the sign of the return is pinned, not the exact code.
  EXPECT_LT(SendOne(), 0);
  EXPECT_EQ(scripted.Calls(StoreOp::kDeleteFiles), 0);
  EXPECT_TRUE(OutFiles().empty());
  EXPECT_FALSE(StateOf(id).sent);
  // The second call succeeds, so the scripted failure does not hold for it, and the same message
  // is then sent.
  EXPECT_EQ(SendOne(), 0);  // the next pass sends it
  store::GatewayStore::SetForTesting(nullptr);
  EXPECT_TRUE(StateOf(id).sent);
  EXPECT_EQ(OutFiles().size(), 1u);
}

}  // namespace
}  // namespace stz::outgoing_test
