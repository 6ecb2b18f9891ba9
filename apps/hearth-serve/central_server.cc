/*
 * Answers the client configuration request with a fixed JSON reply loaded once at start. Create
 * reads and checks the reply file, and Handle then serves it for POSTs to a single path. A request
 * may carry its fields plainly or wrapped in `signstr`, and the answer takes the same form as the
 * request. Requests that cannot be understood get a JSON error with status 400 or 405.
 */
#include "hearth-serve/central_server.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <fstream>
#include <sstream>

#include "hearth-serve/url_form.h"
#include "hearth/util/common_hash.h"
#include "kiln/core/json_parse.h"

namespace hearth::serve {
namespace {

void Answer(HttpResponse& response, int status, std::string body) {
  response.status = status;
  response.headers.Set("Content-Type", "application/json; charset=utf-8");
  response.body = std::move(body);
}

// The result points into `form` and is valid as long as the form is; a repeated name yields its
// first value.
const std::string* Field(const std::vector<std::pair<std::string, std::string>>& form,
                         std::string_view name) {
  for (auto& [k, v] : form)
    if (k == name) return &v;
  return nullptr;
}

}  // namespace

std::shared_ptr<CentralServer> CentralServer::Create(const std::string& replyPath, LogLine log,
                                                     std::string& error) {
  std::ifstream in(replyPath, std::ios::binary);
  if (!in) {
    error = "cannot read the central reply " + replyPath;
    return nullptr;
  }
  std::stringstream text;
  text << in.rdbuf();
  rapidjson::Document doc;
  // The parse serves as a check: `doc` is dropped, and the server keeps the text exactly as read.
  if (auto e = kiln::ParseJson(text.str(), doc)) {
    error = "the central reply " + replyPath + " is not JSON: " + e->Located();
    return nullptr;
  }
  return std::make_shared<CentralServer>(text.str(), std::move(log));
}

bool CentralServer::Handle(const HttpRequest& request, HttpResponse& response) {
  // False means the path is not handled here and `response` is untouched; true means an answer was
  // set, errors included.
  if (request.path != "/connector/client") return false;
  if (request.method != "POST") {
    Answer(response, 405, R"({"error":"POST only"})");
    return true;
  }
  auto form = ParseForm(request.body);
  if (!form) {
    Answer(response, 400, R"({"error":"malformed form"})");
    return true;
  }
  std::string fields;
  for (auto& [k, v] : *form) fields += (fields.empty() ? "" : " ") + k + "=" + v;
  bool wrapped = false;
  std::string func, package, version;
  // A plain `func` takes precedence, so `signstr` is looked at just when `func` is absent.
  if (auto f = Field(*form, "func")) {
    func = *f;
    if (auto p = Field(*form, "package")) package = *p;
    if (auto v = Field(*form, "v")) version = *v;
  } else if (auto sign = Field(*form, "signstr")) {
    wrapped = true;
    try {
      // The flag sets the direction: true unwraps here, false seals the reply below. A failure
      // leaves `func` empty, and the check after the log line answers 400.
      std::string inner = GetCommonHash(*sign, true);
      fields += " (unwrapped: " + inner + ")";
      rapidjson::Document doc;
      if (auto e = kiln::ParseJson(inner, doc))
        fields += " (signstr is not JSON: " + e->Text() + ")";
      else if (doc.IsObject() && doc.HasMember("func") && doc["func"].IsString())
        func = doc["func"].GetString();
    } catch (const CommonHashError& e) {
      fields += std::string(" (signstr does not unwrap: ") + e.what() + ")";
    }
  }
  // Logged before `func` is checked, so refused requests show up too, with the reason an unwrap
  // failed.
  if (log_) log_("central: " + fields);
  if (func != "baseClientConfig") {
    Answer(response, 400, R"({"error":"func must be baseClientConfig"})");
    return true;
  }
  if (!wrapped) {
    Answer(response, 200, reply_);
    return true;
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  std::string sealed = GetCommonHash(reply_, false);
  w.StartObject();
  w.Key("signstr");
  w.String(sealed.c_str(), static_cast<rapidjson::SizeType>(sealed.size()));
  w.EndObject();
  Answer(response, 200, std::string(buffer.GetString(), buffer.GetSize()));
  return true;
}

}  // namespace hearth::serve
