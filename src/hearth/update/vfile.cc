/*
 * Translates update types to and from their names, and writes and reads the stored part of a file
 * record. Serialize and Deserialize must keep the same field order, as the format carries no field
 * tags.
 */
#include "hearth/update/vfile.h"

namespace hearth::resfw {
namespace {
// Indexed by the numeric value of UpdateType, so the order must follow the enumeration.
constexpr std::string_view kNames[] = {"builtIn", "update", "laterUpdate", "laterSelectUpdate"};
}

std::optional<std::string_view> UpdateTypeName(std::int32_t value) {
  if (value < 0 || value > 3) return std::nullopt;
  return kNames[value];
}

std::optional<UpdateType> ParseUpdateType(std::string_view name) {
  for (int i = 0; i < 4; ++i)
    if (kNames[i] == name) return static_cast<UpdateType>(i);
  return std::nullopt;
}

void VFile::Serialize(BinaryWriter& writer) const {
  writer.WriteString(name);
  writer.WriteInt64(len);
  writer.WriteString(hash);
  writer.WriteInt32(updateType);
}

void VFile::Deserialize(BinaryReader& reader) {
  const std::size_t at = reader.position();
  name = reader.ReadString();
  len = reader.ReadInt64();
  if (len < 0)
    throw FormatError("entry at byte " + std::to_string(at) + " (" + name + "): negative length " +
                      std::to_string(len));
  hash = reader.ReadString();
  // Stored unchecked; UpdateTypeName answers none for an unknown value.
  updateType = reader.ReadInt32();
}

}  // namespace hearth::resfw
