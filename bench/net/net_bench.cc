// Frames over loopback, our client beside a plain blocking send/recv loop moving the same
// bytes. One benchmark iteration is one frame, so the CPU column is CPU per frame (of the
// benchmark thread; the far end runs on another thread, or on the same one for receive).
// The counters split it: user_us is the user-space CPU per frame (our framing, checksum,
// token, reassembly and queueing, or the plain loop's bookkeeping), sys_us the kernel's share
// (the send and recv system calls themselves, the same for both sides).
//
//   send:    SocketClient::SendMessage of a 64-byte payload vs send() of the finished frame
//   receive: server frames with 64-byte bodies written in 1460-byte pieces; our Read() (poll,
//            recv, reassembly, decode, queue, pool) vs recv() of the same bytes

#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "hearth/net/socket_client.h"
#include "hearth/net/unique_fd.h"
#include "hearth/net/wire_format.h"
#include "hearth/runtime/runtime.h"

namespace {

using hearth::UniqueFd;

constexpr int kFrames = 100000;
constexpr std::size_t kPayload = 64;
constexpr std::size_t kPiece = 1460;

// User and system CPU of the calling thread over its lifetime, reported per iteration.
class ThreadCpu {
 public:
  explicit ThreadCpu(benchmark::State& state) : state_(state) { Read(user_, sys_); }
  ~ThreadCpu() {
    double user = 0, sys = 0;
    Read(user, sys);
    const double n = static_cast<double>(state_.iterations());
    state_.counters["user_us"] = (user - user_) / n;
    state_.counters["sys_us"] = (sys - sys_) / n;
  }

 private:
  static void Read(double& user, double& sys) {
    rusage u{};
    ::getrusage(RUSAGE_THREAD, &u);
    user = u.ru_utime.tv_sec * 1e6 + u.ru_utime.tv_usec;
    sys = u.ru_stime.tv_sec * 1e6 + u.ru_stime.tv_usec;
  }
  benchmark::State& state_;
  double user_ = 0, sys_ = 0;
};

struct Listener {
  Listener() {
    fd.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(fd.get(), 4) != 0)
      throw std::runtime_error("cannot listen on loopback");
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  UniqueFd Accept() const { return UniqueFd(::accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC)); }
  UniqueFd fd;
  std::uint16_t port = 0;
};

UniqueFd PlainConnect(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("cannot connect");
  int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Reads and discards until the peer closes.
std::thread Drain(UniqueFd fd) {
  return std::thread([fd = std::move(fd)] {
    std::vector<char> buf(1 << 16);
    while (::recv(fd.get(), buf.data(), buf.size(), 0) > 0) {
    }
  });
}

struct ClientRig {
  ClientRig() : client(queue, pool) {
    client.Connect("127.0.0.1", listener.port);
    server = listener.Accept();
    while (!client.IsConnect()) std::this_thread::yield();
    (void)queue.Pop();
  }
  kiln::Log log;
  hearth::Runtime runtime{log};
  hearth::NetEventQueue queue;
  hearth::MessagePool pool;
  Listener listener;
  hearth::SocketClient client;
  UniqueFd server;
};

std::vector<std::uint8_t> ServerStream() {
  std::vector<std::uint8_t> stream(kFrames * (hearth::kServerHeaderSize + kPayload));
  std::uint8_t* p = stream.data();
  for (int i = 0; i < kFrames; ++i, p += hearth::kServerHeaderSize + kPayload) {
    hearth::PutInt32LE(p, static_cast<std::int32_t>(kPayload + 8));
    hearth::PutInt32LE(p + 4, i);
    hearth::PutInt32LE(p + 8, 0);
    std::fill(p + 12, p + 12 + kPayload, static_cast<std::uint8_t>(i));
  }
  return stream;
}

void BM_ClientSend(benchmark::State& state) {
  ClientRig rig;
  rig.log.SetStderr(false);
  std::thread drain = Drain(std::move(rig.server));
  std::vector<std::uint8_t> payload(kPayload, 0x5A);
  {
    ThreadCpu cpu(state);
    for (auto _ : state) rig.client.SendMessage(1001, payload);
  }
  rig.client.Close();
  drain.join();
  state.SetBytesProcessed(state.iterations() * (hearth::kClientHeaderSize + kPayload));
}

void BM_PlainSend(benchmark::State& state) {
  Listener listener;
  UniqueFd client = PlainConnect(listener.port);
  std::thread drain = Drain(listener.Accept());
  std::vector<std::uint8_t> frame(hearth::kClientHeaderSize + kPayload, 0x5A);
  ThreadCpu cpu(state);
  for (auto _ : state) {
    std::size_t sent = 0;
    while (sent < frame.size()) {
      ssize_t n = ::send(client.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) throw std::runtime_error("send failed");
      sent += static_cast<std::size_t>(n);
    }
  }
  client.Reset();
  drain.join();
  state.SetBytesProcessed(state.iterations() * frame.size());
}

// Writes the next piece only when everything written so far has been taken as whole frames,
// so both ends fit in the socket buffers on one thread.
struct Feeder {
  const std::vector<std::uint8_t>& stream;
  int fd;
  std::size_t sent = 0;
  void Next() {
    std::size_t n = std::min(kPiece, stream.size() - sent);
    if (n == 0) throw std::runtime_error("stream exhausted");
    if (::send(fd, stream.data() + sent, n, MSG_NOSIGNAL) != static_cast<ssize_t>(n))
      throw std::runtime_error("feed failed");
    sent += n;
  }
  std::size_t whole() const { return sent / (hearth::kServerHeaderSize + kPayload); }
};

void BM_ClientReceive(benchmark::State& state) {
  static const std::vector<std::uint8_t> stream = ServerStream();
  ClientRig rig;
  Feeder feeder{stream, rig.server.get()};
  std::size_t delivered = 0;
  ThreadCpu cpu(state);
  for (auto _ : state) {
    std::unique_ptr<hearth::MessageVo> vo;
    while (!(vo = rig.queue.Pop())) {
      if (delivered == feeder.whole()) feeder.Next();
      rig.client.Read();
    }
    benchmark::DoNotOptimize(vo->data->data());
    rig.pool.Push(std::move(vo));
    ++delivered;
  }
  state.SetBytesProcessed(state.iterations() * (hearth::kServerHeaderSize + kPayload));
}

void BM_PlainReceive(benchmark::State& state) {
  static const std::vector<std::uint8_t> stream = ServerStream();
  Listener listener;
  UniqueFd client = PlainConnect(listener.port);
  UniqueFd server = listener.Accept();
  Feeder feeder{stream, server.get()};
  std::vector<std::uint8_t> buf(hearth::SocketClient::MAX_READ);
  constexpr std::size_t kFrameSize = hearth::kServerHeaderSize + kPayload;
  std::size_t received = 0;
  std::size_t frames = 0;
  ThreadCpu cpu(state);
  for (auto _ : state) {
    ++frames;
    while (received < frames * kFrameSize) {
      if (received == feeder.sent) feeder.Next();
      ssize_t n = ::recv(client.get(), buf.data(), buf.size(), 0);
      if (n <= 0) throw std::runtime_error("recv failed");
      received += static_cast<std::size_t>(n);
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(state.iterations() * kFrameSize);
}

BENCHMARK(BM_ClientSend)->Iterations(kFrames);
BENCHMARK(BM_PlainSend)->Iterations(kFrames);
BENCHMARK(BM_ClientReceive)->Iterations(kFrames);
BENCHMARK(BM_PlainReceive)->Iterations(kFrames);

}  // namespace

BENCHMARK_MAIN();
