// The MAPI properties of a TNEF attachment (the data of its attAttachment
// attribute) that name the file and may carry its content. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace stz::pipeline {

struct AttachmentProperties {
  // windows-1251; unicode values converted, characters it lacks as '?'.
  std::string long_file_name;  // PR_ATTACH_LONG_FILENAME 0x3707
  std::string file_name;       // PR_ATTACH_FILENAME 0x3704
  std::string display_name;    // PR_DISPLAY_NAME 0x3001
  // PR_ATTACH_DATA_BIN 0x3701 (binary or object), a view into the block.
  std::optional<std::string_view> data;
  // Every property of the block was read; false when it ended early or
  // held a type of unknown size (what came before is kept).
  bool complete = false;

  // The first non-empty of the long name, the file name, the display name.
  const std::string& Name() const;
};

AttachmentProperties ReadAttachmentProperties(std::string_view block);

}  // namespace stz::pipeline
