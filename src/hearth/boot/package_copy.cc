/*
 * Turns a package location into a URL and starts a web request that writes the body to a file. The
 * request comes back already sent, and the caller owns it.
 */
#include "hearth/boot/package_copy.h"

#include <filesystem>

#include "hearth/runtime/web_pump.h"
#include "kiln/web/download_handler.h"

namespace hearth {

std::string PackageUrl(const std::string& location) {
  if (location.find("://") != std::string::npos) return location;
  std::error_code ec;
  std::string path = std::filesystem::absolute(location, ec).string();
  if (ec) path = location;
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  // Reading bytes as unsigned keeps values from 0x80 up positive, so c >> 4 stays within the 16
  // digits. A space (0x20) becomes %20.
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == '/') {
      url.push_back(static_cast<char>(c));
    } else {
      url.push_back('%');
      url.push_back(kHex[c >> 4]);
      url.push_back(kHex[c & 15]);
    }
  }
  return url;
}

std::unique_ptr<kiln::WebRequest> CopyFromPackage(const std::string& location,
                                                  const std::string& destination) {
  auto request = kiln::WebRequest::Get(PackageUrl(location));
  // Attached before Send, so the body has its destination from the first byte.
  request->SetDownloadHandler(std::make_unique<kiln::DownloadHandlerFile>(destination));
  request->Send(WebPump::Requests());
  return request;
}

}  // namespace hearth
