// The packed initial resources: pack files named by GetHashName("1") ... ("19") and the
// encrypted index named by GetHashName("index").

#include "hearth-pack/json_out.h"
#include "hearth-pack/kinds.h"
#include "hearth-pack/work_pool.h"
#include "hearth/runtime/runtime.h"
#include "hearth/update/file_io.h"
#include "hearth/update/hash_utility.h"
#include "hearth/update/packed_index.h"
#include "kiln/core/log.h"

namespace hearth::pack {

std::string InspectIndex(const std::filesystem::path& path) {
  std::string bytes;
  std::error_code ec;
  if (!resfw::ReadFileBytes(path, bytes, ec)) throw std::runtime_error(ec.message());
  std::vector<std::uint8_t> plain;
  try {
    // Decryption depends on the current runtime's settings, so an index made with another key can
    // fail here; the rethrown message points to hash.key for that reason.
    plain = resfw::HashUtility::AESDecrypt(resfw::AsBytes(bytes));
  } catch (const resfw::CryptoError& e) {
    throw std::runtime_error(std::string("cannot decrypt the index with hash.key: ") + e.what());
  }
  auto parsed =
      resfw::ParsePackedIndex({reinterpret_cast<const char*>(plain.data()), plain.size()});
  if (!parsed.status) throw std::runtime_error(parsed.status.error().message);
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

void WritePacks(const std::vector<const ContentFile*>& files, const std::vector<Digest>& contents,
                const std::filesystem::path& root, BuildCache& cache) {
  const Settings settings = Runtime::Current().settings();
  std::vector<std::string> names;
  for (int n = 0; n < resfw::ResNum; ++n)
    names.push_back(resfw::HashUtility::GetHashName(std::to_string(n + 1)));
  // The index name goes last: names[0] to names[ResNum - 1] are the packs, and names.back() is the
  // index.
  names.push_back(resfw::HashUtility::GetHashName("index"));
  Sha256 h;
  h.Update(BuildCache::ToolVersion());
  h.Update("packs");
  h.Update(settings.hashKey);
  // The zero byte keeps the two fields apart; without it "ab" + "c" and "a" + "bc" would hash
  // alike.
  h.Update(std::string(1, '\0'));
  h.Update(settings.hashSalt);
  for (std::size_t i = 0; i < files.size(); ++i) {
    h.Update(files[i]->name);
    h.Update(std::string(1, '\0'));
    // `contents` must run parallel to `files`; at() throws if it is shorter.
    h.Update(contents.at(i));
  }
  const Digest key = h.Final();
  bool kept = true;
  // The outputs share one key and are kept or rewritten together, so a single stale pack causes a
  // full rewrite.
  for (const auto& name : names)
    kept = kept && cache.Holds("package/" + name, StampOf(root / name), key);

  if (!kept) {
    std::vector<std::unique_ptr<resfw::AtomicFile>> packs;
    for (int n = 0; n < resfw::ResNum; ++n)
      packs.push_back(std::make_unique<resfw::AtomicFile>(root / names[n]));
    std::vector<resfw::PackedEntry> entries;
    // Encrypted a batch at a time, written in list order: memory stays bounded by a batch.
    constexpr std::size_t kBatch = 256, kPerItem = 16;
    std::vector<std::vector<std::uint8_t>> images(kBatch);
    for (std::size_t from = 0; from < files.size(); from += kBatch) {
      const std::size_t count = std::min(kBatch, files.size() - from);
      // Rounds up so that a partial group gets an item. With 600 files the last batch holds 88,
      // giving (88 + 15) / 16 = 6 items, the last one covering slots 80 to 87.
      ParallelFor((count + kPerItem - 1) / kPerItem, [&](std::size_t item, unsigned) {
        kiln::Log log;
        log.SetStderr(false);
        // Each item builds its own runtime from the settings copied on the calling thread. `log`
        // is declared first so that it outlives `rt`.
        Runtime rt(log, settings);
        for (std::size_t j = item * kPerItem; j < std::min(count, (item + 1) * kPerItem); ++j) {
          std::string plain;
          std::error_code ec;
          if (!resfw::ReadFileBytes(files[from + j]->source, plain, ec))
            throw std::runtime_error("cannot read " + files[from + j]->source.string());
          // Each j belongs to one item, so the slots need no lock.
          images[j] = resfw::HashUtility::AESEncrypt(resfw::AsBytes(plain));
        }
      });
      for (std::size_t j = 0; j < count; ++j) {
        const std::size_t i = from + j;
        auto& pack = *packs[i % resfw::ResNum];
        // written() must be read before the Write below, while it still equals the offset where
        // this image will start. Files go round the packs in turn: with 19 packs, files 0 and 19
        // both land in pack 0.
        entries.push_back({files[i]->name, names[i % resfw::ResNum], pack.written(),
                           static_cast<std::int64_t>(images[j].size())});
        pack.Write(images[j].data(), images[j].size());
        images[j] = {};
      }
    }
    // The packs are committed before the index that refers to them, and an exception up to here
    // leaves the cache without a new record.
    for (auto& pack : packs) pack->Commit();
    auto index = resfw::HashUtility::AESEncrypt(resfw::AsBytes(resfw::PackedIndexText(entries)));
    resfw::WriteFileAtomically(root / names.back(),
                               {reinterpret_cast<const char*>(index.data()), index.size()});
  }
  // Stamps are taken after the writes so that they describe the final files; a file without a
  // stamp is not recorded.
  for (const auto& name : names)
    if (auto stamp = StampOf(root / name)) cache.RecordOutput("package/" + name, {*stamp, key});
}

}  // namespace hearth::pack
