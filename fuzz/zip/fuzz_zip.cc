// libFuzzer entry for the extraction of the first-install zip archive (hearth::UnZipFile).
// The first byte picks the form of the rest: 0 the archive's bytes as they are; 1 a list of
// entries (a byte of name length, the name, two bytes of data length, the data; a name ending
// in "/" is a directory), written into an archive with libzip before it is extracted.
//
// Checks: nothing is written outside the target root; every file and directory under the root
// is an entry of the archive whose name passes the safe-path check, or a directory on the way
// to one; every refused name is logged. When every entry reads back whole through libzip (and
// always for the list form, against the entries written) the whole tree is compared with a
// model of the rules: entries in archive order, a directory entry creates its directories, a
// file is written only when its directory exists, the later of two equal names wins.

#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hearth/boot/zip_extract.h"
#include "hearth/util/safe_path.h"
#include "kiln/core/log.h"

namespace {

namespace fs = std::filesystem;

void Fail(const char* what, const std::string& detail = {}) {
  std::fprintf(stderr, "check failed: %s %s\n", what, detail.c_str());
  std::abort();
}

const fs::path& Sandbox() {
  static fs::path dir = [] {
    char name[] = "/dev/shm/fuzz-zip-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    static std::string cleanup = name;
    std::atexit([] { fs::remove_all(cleanup); });
    return fs::path(name);
  }();
  return dir;
}

struct Written {
  std::string name;  // as the archive reports it
  std::string data;
};

// Writes the entry list as an archive; answers the entries in archive order.
std::vector<Written> WriteArchive(std::string_view rest, const fs::path& path) {
  std::vector<Written> entries;
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) Fail("cannot create the archive");
  std::vector<std::string> datas;
  datas.reserve(rest.size());
  std::size_t at = 0;
  while (at < rest.size()) {
    std::size_t nameLength = static_cast<unsigned char>(rest[at++]);
    std::string name(rest.substr(at, nameLength));
    at += name.size();
    std::size_t dataLength = 0;
    if (at + 2 <= rest.size())
      dataLength = static_cast<unsigned char>(rest[at]) | static_cast<unsigned char>(rest[at + 1])
                                                              << 8;
    at = std::min(rest.size(), at + 2);
    datas.emplace_back(rest.substr(at, std::min(dataLength, rest.size() - at)));
    at += datas.back().size();
    if (name.empty() || name.find('\0') != std::string::npos) continue;
    zip_source_t* source = zip_source_buffer(z, datas.back().data(), datas.back().size(), 0);
    if (!source) Fail("cannot make an entry source");
    if (zip_file_add(z, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      zip_source_free(source);  // a repeated name
      continue;
    }
    entries.push_back({"", datas.back()});
  }
  if (zip_close(z) != 0) Fail("cannot write the archive", zip_strerror(z));
  if (entries.empty()) return entries;  // libzip writes no file for an empty archive
  // The names as the extraction will read them back.
  z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!z) Fail("cannot reopen the written archive");
  if (zip_get_num_entries(z, 0) != static_cast<zip_int64_t>(entries.size()))
    Fail("the archive lost entries");
  for (std::size_t i = 0; i < entries.size(); ++i) entries[i].name = zip_get_name(z, i, 0);
  zip_discard(z);
  return entries;
}

// The names of every entry of an archive, as the extraction reads them (none when the
// library cannot open it), and in `entries` every entry with its data when all of them read
// back whole.
std::vector<std::string> ArchiveNames(const fs::path& path,
                                      std::optional<std::vector<Written>>& entries) {
  std::vector<std::string> names;
  entries.emplace();
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!z) return names;
  for (zip_int64_t i = 0, n = zip_get_num_entries(z, 0); i < n; ++i) {
    const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
    if (!name) {
      entries.reset();
      continue;
    }
    names.push_back(name);
    if (!entries) continue;
    zip_file_t* file = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
    std::string data;
    char chunk[4096];
    zip_int64_t got = file ? 0 : -1;
    while (file && (got = zip_fread(file, chunk, sizeof chunk)) > 0)
      data.append(chunk, static_cast<std::size_t>(got));
    if (file && zip_fclose(file) != 0) got = -1;
    if (got < 0)
      entries.reset();
    else
      entries->push_back({name, std::move(data)});
  }
  zip_discard(z);
  return names;
}

std::string Relative(const std::string& name) {
  return name.ends_with('/') ? name.substr(0, name.size() - 1) : name;
}

struct Tree {
  std::set<std::string> dirs;
  std::map<std::string, std::string> files;
  bool operator==(const Tree&) const = default;
};

Tree Model(const std::vector<Written>& entries) {
  Tree t;
  for (const auto& e : entries) {
    const std::string rel = Relative(e.name);
    if (!hearth::IsSafeRelativePath(rel)) continue;
    if (e.name.ends_with('/')) {
      for (std::size_t slash = 0; slash != std::string::npos;) {
        slash = rel.find('/', slash + 1);
        std::string prefix = rel.substr(0, slash);
        if (t.files.count(prefix)) break;
        t.dirs.insert(prefix);
      }
      continue;
    }
    auto slash = rel.rfind('/');
    if (slash != std::string::npos && !t.dirs.count(rel.substr(0, slash))) continue;
    if (t.dirs.count(rel)) continue;
    t.files[rel] = e.data;
  }
  return t;
}

Tree Read(const fs::path& root) {
  Tree t;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = fs::relative(it->path(), root).string();
    if (it->is_symlink()) Fail("a link under the root", rel);
    if (it->is_directory()) {
      t.dirs.insert(rel);
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      t.files[rel].assign(std::istreambuf_iterator<char>(in), {});
    }
  }
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const fs::path archive = Sandbox() / "in.zip";
  const fs::path root = Sandbox() / "out";
  fs::remove_all(root);
  fs::create_directory(root);

  fs::remove(archive);
  const bool listed = data[0] % 2 == 1;
  std::vector<Written> entries;
  if (listed) {
    entries = WriteArchive(rest, archive);
  } else {
    std::ofstream(archive, std::ios::binary | std::ios::trunc)
        .write(rest.data(), static_cast<std::streamsize>(rest.size()));
  }
  std::optional<std::vector<Written>> readBack;
  const std::vector<std::string> names = ArchiveNames(archive, readBack);
  if (listed && !(readBack && readBack->size() == entries.size()))
    Fail("a written archive does not read back");

  kiln::Log log;
  log.SetStderr(false);
  std::vector<std::string> errors;
  auto subscription = log.OnMessage(
      [&](std::string_view text, std::string_view, kiln::LogType) { errors.emplace_back(text); });
  hearth::UnZipFile(archive.string(), root.string() + "/", log);

  for (const auto& entry : fs::directory_iterator(Sandbox()))
    if (entry.path() != archive && entry.path() != root)
      Fail("written outside the root:", entry.path().string());
  const Tree tree = Read(root);
  std::set<std::string> allowed;
  for (const auto& name : names) {
    const std::string rel = Relative(name);
    if (!hearth::IsSafeRelativePath(rel)) {
      const std::string line = "UnZipFile skips an entry outside the target directory: " + name;
      if (std::find(errors.begin(), errors.end(), line) == errors.end())
        Fail("a refused name was not logged:", name);
      continue;
    }
    for (std::size_t slash = 0; slash != std::string::npos;) {
      slash = rel.find('/', slash + 1);
      allowed.insert(rel.substr(0, slash));
    }
  }
  for (const auto& d : tree.dirs)
    if (!allowed.count(d)) Fail("a directory that is no entry's:", d);
  for (const auto& [f, _] : tree.files)
    if (!allowed.count(f)) Fail("a file that is no entry's:", f);
  // Any archive whose entries all read back whole is held to the model too.
  if (readBack && !(tree == Model(*readBack))) Fail("the extracted tree differs from the model");
  if (listed && !(tree == Model(entries))) Fail("the tree differs from the entries written");
  return 0;
}
