/*
 * Decides from an entry's update type, its server hash and the local record whether to queue it
 * and whether to forget its downloaded mark.
 */
#include "hearth/update/prepare_table.h"

#include "hearth/update/vfile.h"

namespace hearth::resfw {

EntryDecision DecideEntry(std::int32_t updateType, std::string_view hash, const LocalEntry& local) {
  const bool sameOld = local.oldHash && *local.oldHash == hash;
  switch (static_cast<UpdateType>(updateType)) {
    case UpdateType::update: {
      const bool present = sameOld && local.downloaded;
      return {.queue = !present, .forget = !present};
    }
    case UpdateType::builtIn: {
      // A matching built-in copy counts as present even when the name was never downloaded.
      const bool present = sameOld && (local.builtInHash || local.downloaded);
      return {.queue = !present, .forget = !present};
    }
    case UpdateType::laterUpdate: {
      // Never queued here, but a stale mark still goes: old hash "a" against server hash "b" gives
      // forget.
      bool forget;
      if (!local.oldHash)
        forget = true;
      else if (local.builtInHash)
        forget = !sameOld || (!local.downloaded && *local.builtInHash != hash);
      else
        forget = !sameOld || !local.downloaded;
      return {.queue = false, .forget = forget};
    }
    case UpdateType::laterSelectUpdate:
      break;
  }
  return {};
}

}  // namespace hearth::resfw
