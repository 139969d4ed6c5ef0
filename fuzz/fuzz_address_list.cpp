// Parses any bytes as an address list (and as a mailbox list); a list
// rewritten from its parts must read back to the same addresses. Also
// parses the bytes as one mailbox with and without a leading blank: the
// short reading of plain addresses must agree with the general one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "mime/address_list.h"
#include "mime/group.h"
#include "mime/mailbox.h"
#include "mime/mailbox_list.h"

namespace {

using namespace stz::mime;

void TouchAll(MimeAddressList& list) {
  for (size_t i = 0; i < list.Count(); ++i) {
    MimeAddress& a = list.At(i);
    if (a.IsGroup()) {
      MimeMailboxList& members = static_cast<MimeGroup&>(a).Members();
      for (size_t k = 0; k < members.Count(); ++k) members.At(k).SetModified();
    }
    a.SetModified();
  }
}

bool SameFields(const MimeMailbox& a, const MimeMailbox& b) {
  return a.LocalPart() == b.LocalPart() && a.Domain() == b.Domain() && a.Route() == b.Route() &&
         a.FullName() == b.FullName() && a.DecodedFullName() == b.DecodedFullName() &&
         a.Charset() == b.Charset() && a.IsValid() == b.IsValid();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MimeString text = MimeString::Borrow(reinterpret_cast<const char*>(data), size);

  MimeMailbox one(text, nullptr);
  one.Parse();
  MimeMailbox blank_first(MimeString(" ") + text, nullptr);
  blank_first.Parse();
  if (!SameFields(one, blank_first)) abort();

  MimeMailboxList mailboxes(text, nullptr);
  mailboxes.Parse();
  for (size_t i = 0; i < mailboxes.Count(); ++i) mailboxes.At(i).SetModified();
  mailboxes.Assemble();

  MimeAddressList list(text, nullptr);
  list.Parse();
  TouchAll(list);
  list.Assemble();
  const MimeString once = list.AsString();

  // Written once, the text is stable: parsing and writing it again gives
  // the same bytes.
  MimeAddressList again(once, nullptr);
  again.Parse();
  TouchAll(again);
  again.Assemble();
  if (!(again.AsString() == once)) abort();
  return 0;
}
