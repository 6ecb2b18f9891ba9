#pragma once
// Rewrites a downloaded list's file ("downloaded" of the update path) a slice of names at a
// time, so that a list of many thousand names can be written across frames. The
// new list goes to a temporary sibling and replaces the old one only in Commit (flushed and
// renamed), so a crash at any moment leaves the old list or the new one, never a part. The
// flush can run on a worker thread, so that a frame never waits for the device. The
// downloaded list must not change, and nothing else may write "downloaded", while a save
// runs. Called from the main thread only; the worker touches nothing but the new file.

#include <cstddef>
#include <filesystem>
#include <string>

#include "hearth/update/downloaded_list.h"
#include "hearth/update/file_io.h"
#include "kiln/core/background_job.h"

namespace hearth::resfw {

class DownloadedListSave {
 public:
  // Opens the temporary file beside `file`; `list` must outlive the save. Throws
  // std::system_error.
  DownloadedListSave(const DownloadedList& list, const std::filesystem::path& file);

  // Writes up to `names` more names; answers true once every name is written.
  // Throws std::system_error.
  bool WriteSome(std::size_t names);
  // Writes what is left, then replaces "downloaded". Throws std::system_error.
  void Commit();

  // Writes what is left, then flushes and replaces "downloaded" on a worker thread;
  // keepWaiting() is true until that has ended (so a routine can co_await the save), then
  // FinishCommit() rethrows its error, if any. Destroying the save waits for the worker.
  void StartCommit();
  [[nodiscard]] bool keepWaiting() const { return flush_.keepWaiting(); }
  void FinishCommit();

 private:
  void WriteRest();

  const DownloadedList& list_;
  AtomicFile file_;
  std::string last_;  // the last name written
  bool started_ = false;
  bool done_ = false;
  std::string buffer_;
  kiln::BackgroundJob flush_;  // last: done before the file it writes goes
};

}  // namespace hearth::resfw
