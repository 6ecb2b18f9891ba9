#pragma once
// Rewrites the update path's "downloaded" from the version store's downloaded list a slice of
// names at a time, so that a list of many thousand names can be written across frames. The
// new list goes to a temporary sibling and replaces the old one only in Commit (flushed and
// renamed), so a crash at any moment leaves the old list or the new one, never a part. The
// downloaded list must not change while a save runs; the names are written in the list's
// order, each once. Main thread only.

#include <cstddef>
#include <string>

#include "hearth/update/file_io.h"

namespace hearth::resfw {

class DownloadedListSave {
 public:
  // Opens the temporary file; throws std::system_error.
  DownloadedListSave();

  // Writes up to `names` more names; answers true once every name is written.
  // Throws std::system_error.
  bool WriteSome(std::size_t names);
  // Writes what is left, then replaces "downloaded". Throws std::system_error.
  void Commit();

 private:
  AtomicFile file_;
  std::string last_;  // the last name written
  bool started_ = false;
  bool done_ = false;
  std::string buffer_;
};

}  // namespace hearth::resfw
