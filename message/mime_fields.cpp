/*
 * Converts the gateway's address, subject and date records to and from the MIME library's header
 * field objects. The readers find a field by name and cast its parsed body to the expected class.
 * When the cast fails, ReadSubject parses the raw text instead, and the others give false or
 * nothing. The writers build field objects and hand raw pointers to mailbox lists and subject
 * texts.
 */
#include "message/mime_fields.h"

#include "message/text_charsets.h"
#include "mime/address.h"
#include "mime/address_list.h"
#include "mime/date_time.h"
#include "mime/encoded_word.h"
#include "mime/field.h"
#include "mime/folding.h"
#include "mime/group.h"
#include "mime/headers.h"
#include "mime/mailbox.h"
#include "mime/mailbox_list.h"
#include "mime/message.h"
#include "mime/msg_id.h"
#include "mime/text.h"

namespace stz::message {

using mime::MimeString;

namespace {

// One piece per encoded word, keeping each word's charset beside its decoded text.
std::vector<GwText> WordPieces(const mime::MimeText& text) {
  std::vector<GwText> pieces;
  for (size_t i = 0; i < text.WordCount(); ++i) {
    const mime::MimeEncodedWord& word = text.WordAt(i);
    pieces.push_back(GwText{word.DecodedText().ToStdString(), word.Charset().ToStdString()});
  }
  return pieces;
}

GwText JoinWords(const mime::MimeText& text) { return JoinInCharsets(WordPieces(text)); }

GwAddress FromMailbox(const mime::MimeMailbox& mailbox) {
  GwAddress out;
  // The "@" is added only when a part exists: a mailbox with neither part leaves the address
  // empty, and one with only a local part gives "local@".
  if (!mailbox.LocalPart().IsEmpty() || !mailbox.Domain().IsEmpty())
    out.address = mailbox.LocalPart().ToStdString() + "@" + mailbox.Domain().ToStdString();
  out.name = mailbox.DecodedFullName().ToStdString();
  // An unlabelled name is taken as US-ASCII.
  out.charset = mailbox.Charset().IsEmpty() ? "US-ASCII" : mailbox.Charset().ToStdString();
  // The mailbox labels its decoded name with one set; words of several sets
  // are read again and converted.
  if (mailbox.FullName().Find("=?") != MimeString::npos) {
    // The raw name is parsed again only when it holds "=?"; a name in a single charset keeps the
    // mailbox's own decoding.
    mime::MimeText words(mailbox.FullName(), nullptr);
    words.Parse();
    const std::vector<GwText> pieces = WordPieces(words);
    if (HasSeveralCharsets(pieces)) {
      GwText joined = JoinInCharsets(pieces);
      out.name = std::move(joined.text);
      out.charset = std::move(joined.charset);
    }
  }
  return out;
}

mime::MimeMailbox* NewMailbox(const GwAddress& a) {
  auto mailbox = std::make_unique<mime::MimeMailbox>(MimeString(a.address), nullptr);
  mailbox->Parse();
  if (!a.name.empty()) {
    const MimeString charset(a.charset);
    // An empty or US-ASCII charset takes the plain path; any other charset forces a Q-encoded
    // word, even for an ASCII name.
    if (!charset.IsEmpty() && !charset.EqualsNoCase("us-ascii")) {
      mailbox->SetFullName(MimeString(a.name), charset, 'Q');
    } else if (a.name[0] != '"') {
      // Written as a quoted string when it is not a plain phrase.
      mailbox->SetFullName(MimeString(a.name));
    }
  }
  // The unique_ptr lets go of the mailbox here; both AppendMailbox overloads pass it straight to
  // the list's Append.
  return mailbox.release();
}

}  // namespace

void AppendMailbox(mime::MimeMailboxList& list, const GwAddress& address) { list.Append(NewMailbox(address)); }
void AppendMailbox(mime::MimeAddressList& list, const GwAddress& address) { list.Append(NewMailbox(address)); }

bool ReadFirstMailbox(const mime::MimeHeaders& headers, GwAddress* out) {
  const mime::MimeField* field = headers.FindField("from");
  // A From field whose body is not a mailbox list reads as absent.
  const auto* list = field ? dynamic_cast<const mime::MimeMailboxList*>(field->FieldBody()) : nullptr;
  if (!list || list->Count() == 0) return false;
  *out = FromMailbox(list->At(0));
  return true;
}

void ReadAddressField(const mime::MimeField& field, std::vector<GwAddress>& list) {
  const auto* addresses = dynamic_cast<const mime::MimeAddressList*>(field.FieldBody());
  // A field body that is not an address list appends nothing.
  for (size_t i = 0; addresses && i < addresses->Count(); ++i) {
    const mime::MimeAddress& a = addresses->At(i);
    if (a.IsGroup()) {
      // A group keeps only its name, with an empty address and charset; its member mailboxes are
      // not read.
      list.push_back(GwAddress{"", static_cast<const mime::MimeGroup&>(a).GroupName().ToStdString(), ""});
    } else {
      list.push_back(FromMailbox(static_cast<const mime::MimeMailbox&>(a)));
    }
  }
}

GwText ReadEncodedText(const MimeString& text) {
  mime::MimeText parsed(text, nullptr);
  parsed.Parse();
  return JoinWords(parsed);
}

GwText ReadSubject(const mime::MimeHeaders& headers) {
  const mime::MimeField* field = headers.FindField("subject");
  if (!field) return {};
  // A parsed text body is read word by word; otherwise the raw field text is parsed as encoded
  // words.
  if (const auto* text = dynamic_cast<const mime::MimeText*>(field->FieldBody())) return JoinWords(*text);
  return ReadEncodedText(field->FieldBodyText());
}

bool ReadDateField(const mime::MimeHeaders& headers, GwDate* out) {
  const mime::MimeField* field = headers.FindField("date");
  const auto* date = field ? dynamic_cast<const mime::MimeDateTime*>(field->FieldBody()) : nullptr;
  if (!date) return false;
  // The values are copied without range checks. A negative zone survives the unsigned cast: -300
  // is stored as 4294966996, and ZoneMinutes gives -300 back.
  out->year = static_cast<uint32_t>(date->Year());
  out->month = static_cast<uint32_t>(date->Month());
  out->day = static_cast<uint32_t>(date->Day());
  out->hour = static_cast<uint32_t>(date->Hour());
  out->minute = static_cast<uint32_t>(date->Minute());
  out->second = static_cast<uint32_t>(date->Second());
  out->zone = static_cast<uint32_t>(date->ZoneMinutes());
  return true;
}

void SetPlainSubject(mime::MimeMessage& msg, std::string_view text) {
  // Nine columns for "Subject: " on the first line.
  mime::MimeText& subject = msg.Headers().Subject();
  subject.FromString(mime::FoldText(MimeString(text), 9));
  subject.Parse();
}

void SetEncodedWordSubject(mime::MimeMessage& msg, const std::vector<std::string_view>& pieces,
                           std::string_view charset, char encoding) {
  mime::MimeText& subject = msg.Headers().Subject();
  // Clears the old words, then adds one word per piece, each with the same charset and encoding
  // letter.
  subject.ClearWords();
  for (std::string_view piece : pieces) {
    auto* word = new mime::MimeEncodedWord;
    word->SetCharset(MimeString(charset));
    word->SetEncodingLetter(encoding);
    word->SetDecodedText(MimeString(piece));
    subject.AppendWord(word);
  }
  subject.SetModified();
}

void SetDateField(mime::MimeMessage& msg, const GwDate& date) {
  // The unsigned fields are cast back to the signed values the library takes, reversing
  // ReadDateField's casts.
  msg.Headers().Date().SetAll(static_cast<int32_t>(date.year), static_cast<int32_t>(date.month),
                                 static_cast<int32_t>(date.day), static_cast<int32_t>(date.hour),
                                 static_cast<int32_t>(date.minute), static_cast<int32_t>(date.second),
                                 date.ZoneMinutes(), MimeString());
}

void NewMessageId(mime::MimeMessage& msg) { msg.Headers().MessageId().CreateDefault(); }

void SetMimeVersion(mime::MimeMessage& msg) {
  mime::MimeText& version = msg.Headers().MimeVersion();
  version.FromString("1.0");
  version.Parse();
}

}  // namespace stz::message
