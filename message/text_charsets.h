// Texts that come in pieces of different character sets (the encoded words
// of a subject, name or file name), kept with their meaning. Stateless.
#pragma once

#include <vector>

#include "message/gw_records.h"

namespace stz::message {

// Joins the pieces into one text. Pieces of one character set (plain ASCII
// pieces fit any) are joined as they are, labelled with the first set that
// is not US-ASCII (empty when there is none). Pieces of several sets are
// converted: to windows-1251 when every character has a byte there, else to
// UTF-8; a set that cannot be read leaves them joined as they are.
GwText JoinInCharsets(const std::vector<GwText>& pieces);

// True when the pieces are in more than one character set.
bool HasSeveralCharsets(const std::vector<GwText>& pieces);

// The text in windows-1251 when every character has a byte there; else the
// text in its own character set, unchanged.
GwText InWin1251WhenPossible(GwText text);

}  // namespace stz::message
