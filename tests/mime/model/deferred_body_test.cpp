// A body given the bytes it is to carry in base64 makes its text late: on
// first read, or straight into the buffer of the next assembly. Either way
// the text must be what encoding first and assembling after would give.
#include <gtest/gtest.h>

#include <string>

#include "mime/body.h"
#include "mime/body_part.h"
#include "mime/codec_strings.h"
#include "mime/factory.h"
#include "mime/headers.h"
#include "mime/message.h"

namespace stz::mime {
namespace {

std::string Bytes(size_t n) {
  std::string bytes;
  for (size_t i = 0; i < n; ++i) bytes += static_cast<char>(i * 131 + 7);
  return bytes;
}

// A multipart message with one attachment part whose body is set by `fill`.
template <class Fill>
MimeString Assembled(Fill fill) {
  auto message = NewMessage(MimeString("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                                       "Content-Type: application/octet-stream\r\n\r\nold\r\n--b--\r\n"),
                            nullptr);
  message->Parse();
  fill(message->Body().BodyPartAt(0).Body());
  message->Assemble();
  return message->AsString();
}

TEST(DeferredBodyTest, TextEqualsEncodingFirstWhetherReadOrAssembled) {
  for (size_t n : {0, 1, 2, 3, 56, 57, 58, 60, 61, 62, 114, 117, 118, 1000}) {
    const std::string bytes = Bytes(n);
    MimeString eager_text;
    EncodeBase64(MimeString(bytes), &eager_text);
    const MimeString eager = Assembled([&](MimeBody& body) {
      body.FromString(eager_text);
      body.Parse();
    });
    const MimeString late = Assembled([&](MimeBody& body) { body.FromBase64Of(MimeString(bytes)); });
    EXPECT_EQ(late, eager) << n;
    const MimeString read_first = Assembled([&](MimeBody& body) {
      body.FromBase64Of(MimeString(bytes));
      EXPECT_EQ(body.AsString(), eager_text) << n;
    });
    EXPECT_EQ(read_first, eager) << n;
  }
}

TEST(DeferredBodyTest, BorrowedBytesAreNotNeededAfterAssembly) {
  std::string bytes = Bytes(200);
  auto message = NewMessage(MimeString("Content-Type: application/octet-stream\r\n\r\n"), nullptr);
  message->Parse();
  message->Body().FromBase64Of(MimeString::Borrow(bytes.data(), bytes.size()));
  auto copy = std::unique_ptr<MimeMessage>(static_cast<MimeMessage*>(message->Clone()));
  message->Assemble();
  const std::string text = message->AsString().ToStdString();
  bytes.assign(bytes.size(), 'x');  // the caller's buffer changes or goes
  EXPECT_EQ(message->AsString(), text);
  EXPECT_EQ(message->Body().AsString(), text.substr(text.find("\r\n\r\n") + 4));
  copy->Assemble();  // the clone took the text when it was made
  EXPECT_EQ(copy->AsString(), text);
}

TEST(DeferredBodyTest, ReplacedOrStructuredBodiesBehaveAsBefore) {
  auto message = NewMessage(MimeString("Content-Type: text/plain\r\n\r\n"), nullptr);
  message->Parse();
  message->Body().FromBase64Of(MimeString("abc"));
  message->Body().FromString(MimeString("plain\r\n"));  // the later text wins
  message->Assemble();
  EXPECT_EQ(message->AsString(), "Content-Type: text/plain\r\n\r\nplain\r\n");

  // Under a message type the text is parsed at once, as FromString + Parse.
  auto outer = NewMessage(MimeString("Content-Type: message/rfc822\r\n\r\n"), nullptr);
  outer->Parse();
  MimeString inner;
  EncodeBase64(MimeString("Subject: x\r\n\r\nbody"), &inner);
  outer->Body().FromBase64Of(MimeString("Subject: x\r\n\r\nbody"));
  ASSERT_NE(outer->Body().Message(), nullptr);
  EXPECT_EQ(outer->Body().AsString(), inner);
}

TEST(DeferredBodyTest, AssemblyReusesAStorageOwnedAloneAndLeavesSharersAlone) {
  const std::string bytes = Bytes(3000);
  auto build = [&] {
    auto message = NewMessage(MimeString("Content-Type: application/octet-stream\r\n\r\n"), nullptr);
    message->Parse();
    message->Body().FromBase64Of(MimeString(bytes));
    return message;
  };
  auto reference = build();
  reference->Assemble();

  MimeString storage(std::string(8000, 's'));
  const char* old = storage.Data();
  auto reused = build();
  reused->AssembleReusing(&storage);
  EXPECT_EQ(reused->AsString(), reference->AsString());
  EXPECT_EQ(reused->AsString().Data(), old);
  EXPECT_TRUE(storage.IsEmpty());

  MimeString shared(std::string(8000, 's'));
  const MimeString sharer = shared;
  auto fresh = build();
  fresh->AssembleReusing(&shared);
  EXPECT_EQ(fresh->AsString(), reference->AsString());
  EXPECT_EQ(sharer, std::string(8000, 's'));

  MimeString small("tiny");
  auto grown = build();
  grown->AssembleReusing(&small);
  EXPECT_EQ(grown->AsString(), reference->AsString());
}

}  // namespace
}  // namespace stz::mime
