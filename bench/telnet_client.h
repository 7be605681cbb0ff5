// A libtelnet client on its own thread for the benchmarks: connects to a port on
// 127.0.0.1, answers the node's option negotiation, decodes what arrives and counts
// the data bytes, so a benchmark can wait until everything sent has been received.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <libtelnet.h>

namespace bench {

inline const telnet_telopt_t kClientOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO}, {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},    {-1, 0, 0},
};

struct TelnetClient {
  int fd = -1;
  std::mutex mutex;
  std::condition_variable changed;
  uint64_t received = 0;
  std::thread thread;

  static void OnEvent(telnet_t*, telnet_event_t* ev, void* self) {
    auto* c = static_cast<TelnetClient*>(self);
    if (ev->type == TELNET_EV_DATA) {
      std::lock_guard lock(c->mutex);
      c->received += ev->data.size;
      c->changed.notify_all();
    } else if (ev->type == TELNET_EV_SEND) {
      (void)!send(c->fd, ev->data.buffer, ev->data.size, MSG_NOSIGNAL);
    }
  }

  void Start(int port) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
    thread = std::thread([this] {
      telnet_t* telnet = telnet_init(kClientOptions, &TelnetClient::OnEvent, 0, this);
      std::vector<char> buf(1 << 16);
      for (;;) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n <= 0) break;
        telnet_recv(telnet, buf.data(), static_cast<size_t>(n));
      }
      telnet_free(telnet);
    });
  }

  uint64_t Received() {
    std::lock_guard lock(mutex);
    return received;
  }

  void WaitFor(uint64_t total) {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return received >= total; });
  }

  void Stop() {
    if (thread.joinable()) thread.join();
    if (fd >= 0) close(fd);
  }
};

}  // namespace bench
