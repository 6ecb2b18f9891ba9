#pragma once
// The client-configuration exchange with the central server: the form POST to
// centerServerUrl + "/connector/client" and the application of its JSON reply to the record.
// The transfer itself is the caller's (a web request); this holds what goes in and out.
// Main thread only.

#include <string>
#include <utility>
#include <vector>

#include "hearth/config/env_config.h"
#include "kiln/core/log.h"

namespace hearth {

struct ClientConfigRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> form;  // in sending order
};

// Plain three fields, or the one field "signstr" when the is_ts switch is on.
ClientConfigRequest BuildClientConfigRequest(const EnvConfig& config);

// Applies a finished request: `error` is the request's error text (empty on success).
// A reply that is not usable JSON is logged and ignored like a failed request.
void ApplyClientConfigReply(EnvConfig& config, const std::string& error, const std::string& body,
                            kiln::Log& log);

}  // namespace hearth
