// Reader of TNEF streams (winmail.dat, the body of an application/ms-tnef
// part): the files they carry, named, in stream order. Pure; thread-safe.
//
// The stream is read attribute by attribute (level byte, u32 id, u32
// length, data, u16 sum of the data bytes), after its 6-byte header. An
// attachment opens with its rendering attribute; its name is the long file
// name of its MAPI properties, else their file name, else their display
// name, else its title attribute; its content is its data attribute, else
// the binary or object of its MAPI properties (PR_ATTACH_DATA_BIN; an
// object, such as an attached message, comes out as stored, its interface
// id first, and the files inside it are not read again). A zero length
// counts as content.
//
// Reading stops at the first bytes that do not read as an attribute, a bad
// checksum, an attribute cut short, or an attribute that one attachment
// already had (two attachments run together); the attachments read before
// are kept. Bytes that do not begin with the TNEF signature give nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace stz::pipeline {

// The name under which the stream itself is passed on (see pass_stream).
inline constexpr char kTnefStreamName[] = "winmail.dat";

struct TnefAttachment {
  std::string name;  // windows-1251; empty when the stream names it nowhere
  std::string data;
};

struct TnefContents {
  std::vector<TnefAttachment> attachments;
  // Every attribute up to the end of the stream read soundly.
  bool read_to_end = false;
  // The caller must pass the whole stream on as one more attachment (named
  // kTnefStreamName), so that nothing it holds is lost: set when the
  // stream was not read to its end, when an attachment had no content this
  // reader could find or MAPI properties it could not read whole, and when
  // it yielded no attachment at all.
  bool pass_stream = true;
};

TnefContents ReadTnef(std::string_view stream);

}  // namespace stz::pipeline
