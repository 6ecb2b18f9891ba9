#pragma once
// The load scheduler: five queues of asynchronous requests (scene, asset, bundle, dependency,
// on-demand download), each served by a fixed number of executors that step one request at a
// time on the host component's routines. An executor calls the request's Load, waits a frame,
// then calls Update once per frame until it answers false, waits a frame and takes the next
// request: a priority-0 request before any other. The watchdog (Check, run by the host after
// every routine of the frame has stepped) restarts an executor that recorded no frame for two
// frames; the request it was working on is failed with an error rather than left hanging.
// Class-level state of the current runtime. Main thread only.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kiln/core/component.h"
#include "kiln/core/routine.h"

namespace hearth::resfw {

class AssetRequest;
class LoadQueue;

class LoadExecutor {
 public:
  LoadExecutor(LoadQueue& queue, int index) : queue_(queue), index_(index) {}
  ~LoadExecutor();

  std::int32_t FrameCount = 0;
  std::string LoadingAsset;  // empty: none

  // (Re)starts the routine on the host component.
  void Start(std::int32_t framCount);
  void Stop();
  [[nodiscard]] const std::shared_ptr<AssetRequest>& current() const { return current_; }

 private:
  kiln::Routine Run();

  LoadQueue& queue_;
  int index_;
  kiln::RoutineHandle m_Coroutine;
  std::shared_ptr<AssetRequest> current_;
};

class LoadQueue {
 public:
  LoadQueue(std::int32_t queueType, kiln::Component* host, std::int32_t executors);

  void Add(std::shared_ptr<AssetRequest> item, std::int32_t loadPriority);
  // The next request for an executor: the priority list first. Null when both are empty.
  std::shared_ptr<AssetRequest> Take();
  void Start();
  // The watchdog test for this queue's executors.
  void Check(std::int32_t frameCount);

  [[nodiscard]] std::int32_t queueType() const { return m_queueType; }
  [[nodiscard]] std::int32_t m_CoroutineCount() const {
    return static_cast<std::int32_t>(m_Executors.size());
  }
  [[nodiscard]] LoadExecutor& executor(int i) { return *m_Executors.at(static_cast<size_t>(i)); }
  [[nodiscard]] kiln::Component* host() const { return m_loadAttachBehaviour.get(); }
  [[nodiscard]] size_t pending() const { return m_PriorityLoadList.size() + m_WaitLoadList.size(); }

 private:
  std::deque<std::shared_ptr<AssetRequest>> m_PriorityLoadList;
  std::deque<std::shared_ptr<AssetRequest>> m_WaitLoadList;
  std::int32_t m_queueType;
  kiln::Weak<kiln::Component> m_loadAttachBehaviour;  // before the executors: they stop on it
  std::vector<std::unique_ptr<LoadExecutor>> m_Executors;
};

// The queues of one runtime, made on first use, and the component their executors run on.
class LoadQueues {
 public:
  // False (and nothing changes) without a component.
  bool Bind(kiln::Component* host);
  [[nodiscard]] kiln::Component* host() const { return m_loadAttachBehaviour.get(); }
  // Precondition: bound (a queue made unbound has no host: its executors never run).
  void Add(std::int32_t queueType, std::shared_ptr<AssetRequest> item, std::int32_t loadPriority);
  void CheckExecutors(std::int32_t frameCount);
  [[nodiscard]] LoadQueue* Find(std::int32_t queueType) const;

 private:
  kiln::Weak<kiln::Component> m_loadAttachBehaviour;
  std::map<std::int32_t, std::unique_ptr<LoadQueue>> m_Queues;
};

class LoadCommon {
 public:
  static LoadQueues& queues();
  // Binds the host of every load routine and arms the watchdog.
  static void Start(kiln::Component* loadAttachBehaviour);
  static void QueueAddItem(std::int32_t queueType, std::shared_ptr<AssetRequest> item,
                           std::int32_t loadPriority);
  [[nodiscard]] static std::int32_t QueueCoroutineCount(std::int32_t queueType);
  // The watchdog pass over every queue; the host runs it once per frame after the routines.
  static void CheckExecutors();
  // Null when no queue of that type was made yet.
  [[nodiscard]] static LoadQueue* Queue(std::int32_t queueType);
};

}  // namespace hearth::resfw
