/*
 * Walks the sorted name map in slices, with the last written name as bookmark, and sends each
 * slice to a temporary file. Both ways of committing first write the remaining names.
 */
#include "hearth/update/downloaded_list_save.h"

#include <filesystem>
#include <iterator>

#include "hearth/update/text_lines.h"

namespace hearth::resfw {

DownloadedListSave::DownloadedListSave(const DownloadedList& list,
                                       const std::filesystem::path& file)
    : list_(list), file_(file) {
  file_.Write(kUtf8Bom);
}

bool DownloadedListSave::WriteSome(std::size_t names) {
  if (done_ || names == 0) return done_;
  const auto& list = list_.names;
  // Resumed by name rather than by iterator, so the cursor never dangles.
  auto it = started_ ? list.upper_bound(last_) : list.begin();
  buffer_.clear();
  for (std::size_t n = 0; n < names && it != list.end(); ++n, ++it) {
    buffer_.append(it->first);
    buffer_.push_back('\n');
  }
  if (it == list.end()) {
    done_ = true;
  } else {
    // With names a, b, c and a slice of 2, the loop stops at c, b is kept, and the next call
    // resumes at c.
    last_ = std::prev(it)->first;
    started_ = true;
  }
  if (!buffer_.empty()) file_.Write(buffer_);
  return done_;
}

void DownloadedListSave::WriteRest() {
  while (!WriteSome(static_cast<std::size_t>(-1))) {
  }
}

void DownloadedListSave::Commit() {
  WriteRest();
  file_.Commit();
}

void DownloadedListSave::StartCommit() {
  // Done before the worker starts, so the list is read on the calling thread only.
  WriteRest();
  flush_.Start([this] { file_.Commit(); });
}

void DownloadedListSave::FinishCommit() {
  flush_.Finish();
}

}  // namespace hearth::resfw
