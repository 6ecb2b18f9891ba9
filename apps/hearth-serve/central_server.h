#pragma once
// The central configuration server for development: answers POST "/connector/client" with a
// fixed reply, wrapped with the signing transform when the request came wrapped as "signstr".
// A request whose "func" is not "baseClientConfig" gets 400. Each request's form fields go to
// the log callback. Handle may run on several connection threads at once; the reply is
// immutable after construction.

#include <functional>
#include <memory>
#include <string>

#include "hearth-serve/http_server.h"

namespace hearth::serve {

class CentralServer final : public HttpHandler {
 public:
  using LogLine = std::function<void(const std::string&)>;
  // Null with `error` set when the reply file cannot be read or is not JSON.
  static std::shared_ptr<CentralServer> Create(const std::string& replyPath, LogLine log,
                                               std::string& error);
  CentralServer(std::string reply, LogLine log) : reply_(std::move(reply)), log_(std::move(log)) {}

  bool Handle(const HttpRequest& request, HttpResponse& response) override;

 private:
  std::string reply_;
  LogLine log_;
};

}  // namespace hearth::serve
