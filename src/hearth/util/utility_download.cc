/*
 * Turns byte counts and speeds into short display text, testing the largest unit first and
 * formatting with two decimals.
 */
#include "hearth/util/fixed_format.h"
#include "hearth/util/utility.h"

namespace hearth {

std::string Utility::GetDisplaySpeed(float downloadSpeed) {
  if (downloadSpeed >= 1048576) return FormatFixed(downloadSpeed / 1048576.0f, 2) + "MB/s";
  if (downloadSpeed >= 1024) return FormatFixed(downloadSpeed / 1024.0f, 2) + "KB/s";
  return FormatFixed(downloadSpeed, 2) + "B/s";
}

std::string Utility::GetDisplaySize(std::int64_t downloadSize) {
  if (downloadSize > 1048575)
    return FormatFixed(static_cast<float>(downloadSize) / 1048576.0f, 2) + "MB";
  if (downloadSize < 1024) return FormatFixed(static_cast<double>(downloadSize), 2) + "B";
  // Integer division drops the fraction before formatting: 1535 bytes give "1.00KB" and 1048575
  // give "1023.00KB".
  return FormatFixed(static_cast<double>(downloadSize / 1024), 2) + "KB";
}

}  // namespace hearth
