// The packed initial resources: pack files named by GetHashName("1") ... ("19") and the
// encrypted index named by GetHashName("index").

#include "hearth-pack/json_out.h"
#include "hearth-pack/kinds.h"
#include "hearth/update/file_io.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/packed_index.h"

namespace hearth::pack {

std::string InspectIndex(const std::filesystem::path& path) {
  std::string bytes;
  std::error_code ec;
  if (!resfw::ReadFileBytes(path, bytes, ec)) throw std::runtime_error(ec.message());
  std::vector<std::uint8_t> plain;
  // Only a decryption failure is reworded to point at the key; a plain text that decrypts but does
  // not parse is reported through parsed.error below.
  try {
    plain = resfw::HashUtility::AESDecrypt(resfw::AsBytes(bytes));
  } catch (const resfw::CryptoError& e) {
    throw std::runtime_error(std::string("cannot decrypt the index with hash.key: ") + e.what());
  }
  auto parsed =
      resfw::ParsePackedIndex({reinterpret_cast<const char*>(plain.data()), plain.size()});
  if (parsed.error) throw std::runtime_error(*parsed.error);
  JsonOut j;
  j.Begin().Field("kind", "index").BeginArray("entries");
  for (const auto& e : parsed.entries)
    j.Begin()
        .Field("name", e.name)
        .Field("pack", e.pack)
        .Field("offset", e.offset)
        .Field("length", e.length)
        .End();
  return j.EndArray().End().Text();
}

// Deals the files out to the packs in turn: file i goes to pack i % ResNum, and pack names count
// from 1. With 19 packs, file 0 goes to "1", file 18 to "19", and file 19 to "1" again, behind
// file 0.
void WriteIndex(const std::vector<const ContentFile*>& files, const std::filesystem::path& root) {
  std::vector<std::string> packs(resfw::ResNum);
  std::vector<resfw::PackedEntry> entries;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string plain;
    std::error_code ec;
    if (!resfw::ReadFileBytes(files[i]->source, plain, ec))
      throw std::runtime_error("cannot read " + files[i]->source.string());
    // Each file is encrypted by itself, so one slice of a pack can be decrypted without the rest.
    // The recorded length is that of the encrypted bytes, not of the source.
    auto enc = resfw::HashUtility::AESEncrypt(resfw::AsBytes(plain));
    std::string& pack = packs[i % resfw::ResNum];
    // Must run before the append, because the pack's current size is this file's offset. If file 0
    // encrypts to 32 bytes, file 19 is recorded at offset 32.
    entries.push_back(
        {files[i]->name, resfw::HashUtility::GetHashName(std::to_string(i % resfw::ResNum + 1)),
         static_cast<std::int64_t>(pack.size()), static_cast<std::int64_t>(enc.size())});
    pack.append(enc.begin(), enc.end());
  }
  // Every pack is written, even an empty one: with three files, the fourth pack onward has no
  // bytes.
  for (int n = 0; n < resfw::ResNum; ++n)
    resfw::WriteFileAtomically(root / resfw::HashUtility::GetHashName(std::to_string(n + 1)),
                               packs[n]);
  // The index goes last, after the packs its offsets refer to are in place.
  auto index = resfw::HashUtility::AESEncrypt(resfw::AsBytes(resfw::PackedIndexText(entries)));
  resfw::WriteFileAtomically(root / resfw::HashUtility::GetHashName("index"),
                             {reinterpret_cast<const char*>(index.data()), index.size()});
}

}  // namespace hearth::pack
