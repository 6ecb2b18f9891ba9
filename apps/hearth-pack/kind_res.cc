// The virtual disk "res".

#include <fstream>

#include "hearth-pack/json_out.h"
#include "hearth-pack/kinds.h"
#include "hearth/update/crc32.h"
#include "hearth/update/file_io.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/version_list.h"

namespace hearth::pack {

// Prints the header's entries only; the file contents that follow the header are not part of the
// output.
std::string InspectRes(const std::filesystem::path& path) {
  auto header = resfw::ReadDiskHeaderFile(path.string());
  JsonOut j;
  j.Begin().Field("kind", "res").BeginArray("entries");
  for (const auto& e : header.entries)
    j.Begin()
        .Field("name", e.name)
        .Field("len", e.len)
        .Field("hash", e.hash)
        .Field("updateType", e.updateType)
        .Field("offset", e.offset)
        .End();
  return j.EndArray().End().Text();
}

resfw::VFile WriteRes(const std::vector<const ContentFile*>& files,
                      const std::vector<resfw::VFile>& entries, const std::filesystem::path& to) {
  // The header follows the order of files, not of entries, because the contents are written below
  // in that order. Each file needs exactly one entry of its name, or header and contents no longer
  // match.
  std::vector<resfw::VFile> header;
  for (const auto* f : files)
    for (const auto& e : entries)
      if (e.name == f->name) header.push_back(e);
  resfw::AtomicFile out(to);
  resfw::CRC32 crc;
  std::string head = resfw::SerializeDiskHeader(header);
  out.Write(head);
  // The checksum covers the header as well as the contents, fed in the order they are written.
  crc.HashCore(resfw::AsBytes(head));
  std::vector<char> buf(1 << 16);
  for (const auto* f : files) {
    std::ifstream in(f->source, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + f->source.string());
    // The last read usually falls short and fails, so gcount decides whether data is left. A
    // 100000-byte file gives 65536 bytes, then 34464 from a failed read, then 0, which ends the
    // loop.
    while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
      auto n = static_cast<std::size_t>(in.gcount());
      out.Write(buf.data(), n);
      crc.HashCore({reinterpret_cast<const std::uint8_t*>(buf.data()), n});
    }
  }
  resfw::VFile disk{"res", out.written(), resfw::HashUtility::ToHash(crc.HashFinal()), 0};
  // Reached only when every source was read and written; an exception earlier skips the commit.
  out.Commit();
  return disk;
}

}  // namespace hearth::pack
