#pragma once
// One shared transfer of a deferred file: every requester of the file (the background loader
// and any on-demand bundle load) holds the same info, so the file is fetched once. The
// requester that starts it (`IsStart`) steps the stream; the others wait for `IsOver`.
// Main thread only.

#include <cstdint>
#include <memory>
#include <string>

#include "hearth/update/web_request_stream.h"

namespace hearth::resfw {

struct WebRequestInfo {
  WebRequestInfo(std::string filePathP, std::string tempFilePathP,
                 std::unique_ptr<WebRequestStream> requestP, std::int64_t lenP, std::string hashP)
      : filePath(std::move(filePathP)),
        tempFilePath(std::move(tempFilePathP)),
        request(std::move(requestP)),
        len(lenP),
        hash(std::move(hashP)) {}

  std::string filePath;  // relative to the update path
  std::string tempFilePath;
  std::unique_ptr<WebRequestStream> request;
  std::int64_t len = 0;
  std::string hash;
  bool IsStart = false;
  bool IsOver = false;
  bool IsError = false;
  // Why the transfer failed, once over with an error.
  std::string errorText;
};

}  // namespace hearth::resfw
