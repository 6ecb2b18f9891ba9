/*
 * Drives libcurl's multi handle and owns a reference to each transfer it runs. Add puts a transfer
 * in active_, keyed by its easy handle, or in toAdd_ when sent from inside a libcurl callback.
 * Pump runs libcurl, collects the finished transfers, lets Settle apply what callbacks postponed,
 * and then concludes the rest.
 */
#include "kiln/web/web_requests.h"

#include <curl/curl.h>

#include <algorithm>

#include "kiln/web/web_request.h"
#include "kiln/web/web_transfer.h"

namespace kiln {

using web_detail::Transfer;

WebRequests::WebRequests() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  multi_ = curl_multi_init();
}

WebRequests::~WebRequests() {
  // A completion may send another request on this pump, so repeat until nothing is left.
  for (;;) {
    std::vector<TransferPtr> pending = std::move(toAdd_);
    toAdd_.clear();
    // The transfers are copied out first because Finish and Detach erase from active_.
    for (auto& [easy, t] : active_) pending.push_back(t);
    if (pending.empty()) break;
    for (auto& t : pending) {
      if (t->state == Transfer::State::Running) {
        t->Finish(std::string(kRequestAborted));
      } else {
        Detach(*t);
      }
      t->web = nullptr;
    }
  }
  if (multi_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
  curl_global_cleanup();
}

void WebRequests::Add(const TransferPtr& t) {
  t->web = this;
  t->state = Transfer::State::Running;
  if (inPerform_) {
    toAdd_.push_back(t);
    return;
  }
  CURLMcode rc =
      multi_ ? curl_multi_add_handle(static_cast<CURLM*>(multi_), t->easy) : CURLM_OUT_OF_MEMORY;
  if (rc != CURLM_OK) {
    // With no pump set, Finish skips Detach and delivers the completion at once.
    t->web = nullptr;
    t->Finish(curl_multi_strerror(rc));
    return;
  }
  active_[t->easy] = t;
}

void WebRequests::Detach(Transfer& t) {
  t.detachPending = false;
  t.web = nullptr;
  auto queued = std::find_if(toAdd_.begin(), toAdd_.end(),
                             [&](const TransferPtr& p) { return p.get() == &t; });
  // A queued transfer was not yet given to libcurl, so leaving the queue is enough.
  if (queued != toAdd_.end()) {
    toAdd_.erase(queued);
    return;
  }
  auto it = active_.find(t.easy);
  if (it == active_.end()) return;
  // Removal precedes the erase, which may destroy the transfer and clean up its handle.
  curl_multi_remove_handle(static_cast<CURLM*>(multi_), t.easy);
  active_.erase(it);  // may release the transfer: callers hold their own reference
}

void WebRequests::Settle() {
  // Working on a moved copy lets a completion send new requests without disturbing this loop.
  std::vector<TransferPtr> adding = std::move(toAdd_);
  toAdd_.clear();
  for (auto& t : adding) {
    t->web = nullptr;
    if (t->state == Transfer::State::Running) {
      Add(t);
    } else if (t->completionPending) {
      t->DeliverCompletion();
    }
  }
  std::vector<TransferPtr> leaving;
  for (auto& [easy, t] : active_)
    if (t->detachPending) leaving.push_back(t);
  for (auto& t : leaving) {
    Detach(*t);
    if (t->completionPending) t->DeliverCompletion();
  }
}

void WebRequests::Pump() {
  if (pumping_ || !multi_) return;
  pumping_ = true;
  auto* multi = static_cast<CURLM*>(multi_);
  int running = 0;
  inPerform_ = true;
  curl_multi_perform(multi, &running);
  inPerform_ = false;

  // Messages point into handles that removal frees, so take them all before acting on any.
  std::vector<std::pair<TransferPtr, CURLcode>> finished;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    auto it = active_.find(msg->easy_handle);
    if (it != active_.end()) finished.emplace_back(it->second, msg->data.result);
  }
  Settle();
  for (auto& [t, result] : finished)
    if (t->web == this && t->state == Transfer::State::Running) t->Conclude(result);
  pumping_ = false;
}

void WebRequests::Wait(std::chrono::milliseconds timeout) {
  if (!multi_) return;
  int ready = 0;
  // Returns early on activity but runs no handler; that takes a following Pump.
  curl_multi_poll(static_cast<CURLM*>(multi_), nullptr, 0, static_cast<int>(timeout.count()),
                  &ready);
}

}  // namespace kiln
