/*
 * Turns the files of a TNEF stream into attachment items of the engine's encoding session.
 * ReadTnef parses the stream once, and each attachment it yields goes in order to MHA_encode_add
 * through PassAttachmentFromTnef. When the reader sets pass_stream, the raw stream follows under
 * kTnefStreamName. The first refused item ends the run, so later files and the whole-stream item
 * are not sent.
 */
#include "pipeline/tnef_pass.h"

#include <string>

#include "pipeline/tnef_reader.h"
#include "platform/engine/engine_api.h"
#include "platform/qncom/dlog.h"
#include "zudovi/frame.h"
#include "zudovi/trace_scope.h"

namespace stz::pipeline {
namespace {

using pipeline::kTnefStreamName;
using pipeline::ReadTnef;
using pipeline::TnefAttachment;
using pipeline::TnefContents;

int32_t PassAttachmentFromTnef(uint64_t engine, const std::string& name, std::string_view content) {
  MHD_ITEM item{};
  item.kind = MHD_ATTACHMENT;
  item.dwAttOne = 1;
  item.dwAttAll = 0xFFFFFFFF;
  // The item points into name and content, which stay alive until MHA_encode_add returns.
  item.pszFileName = name.c_str();
  item.pContent = content.data();
  item.cbContent = static_cast<uint32_t>(content.size());
  dlog("Attachment from tnef; name: %s, size: %ld", name.c_str(), static_cast<long>(content.size()));
  dlog("Before MHA_encode_add; Line:%d", __LINE__);
  const uint32_t status = MHA_encode_add(engine, &item);
  dlog("After MHA_encode_add");
  if (status == 0) return kStatusOk;
  ReportFailure(status, "MHA_encode_add:MHD_ATTACHMENT", "PassAttachmentFromTnef");
  return kStatusRefused;
}

}  // namespace

int32_t PassAttachmentsFromTnef(uint64_t engine, std::string_view stream) {
  int32_t result = kStatusOk;
  // TraceScope holds the address of result, so it can see the value assigned below rather than the
  // initial kStatusOk.
  TraceScope scope("PassAttachmentsFromTnef", &result);
  const TnefContents contents = ReadTnef(stream);
  for (const TnefAttachment& file : contents.attachments) {
    // A negative result stops the loop, and the check below then also skips the whole-stream item.
    if ((result = PassAttachmentFromTnef(engine, file.name, file.data)) < 0) break;
  }
  if (result >= 0 && contents.pass_stream) {
    dlog("TNEF stream %s; passed whole as well", contents.read_to_end ? "with files not taken out" : "not read to its end");
    result = PassAttachmentFromTnef(engine, kTnefStreamName, stream);
  }
  if (result < 0) ReportFailure(static_cast<uint32_t>(result), "PassAttachmentFromTnef", "PassAttachmentsFromTnef");
  return result;
}

}  // namespace stz::pipeline
