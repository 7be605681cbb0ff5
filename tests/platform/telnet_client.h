// A telnet client for the line tests, built on libtelnet as a caller's terminal
// program would be: it answers the node's offers (or refuses binary, or stays
// silent), reports window size and terminal type, and collects the data it gets.
#pragma once

#include <functional>
#include <string>
#include <string_view>

struct telnet_t;
union telnet_event_t;

namespace qo::test {

struct TelnetClientOptions {
  bool telnet = true;          // false: a raw TCP client
  bool accept_binary = true;   // agree to BINARY both ways
  bool answer = true;          // false: never answers any negotiation
  int columns = 0, rows = 0;   // NAWS to report when asked (0: refuse NAWS)
  std::string terminal;        // TTYPE to report when asked (empty: refuse TTYPE)
  int receive_buffer = 0;      // SO_RCVBUF to ask for (0: the system's), a slow caller
};

class TelnetClient {
 public:
  explicit TelnetClient(TelnetClientOptions options = {});
  ~TelnetClient();
  TelnetClient(const TelnetClient&) = delete;
  TelnetClient& operator=(const TelnetClient&) = delete;

  // Connects to 127.0.0.1:port; false with connect_errno set when refused.
  bool Connect(int port);
  int connect_errno() const { return connect_errno_; }
  void Close();

  // Sends data as a telnet client does (IAC doubled), or bytes exactly as given.
  void SendData(std::string_view data);
  void SendRaw(std::string_view bytes);

  // Reads what arrives, for at most timeout_ms, until done() holds; true if it did.
  bool ReadUntil(const std::function<bool()>& done, int timeout_ms = 5000);
  // Reads until the server has closed the connection.
  bool WaitClosed(int timeout_ms = 5000) { return ReadUntil([&] { return closed_; }, timeout_ms); }

  const std::string& data() const { return data_; }  // data received, decoded
  void ClearData() { data_.clear(); }
  bool closed() const { return closed_; }
  bool reset() const { return reset_; }  // closed by a reset, not an orderly close
  bool server_will_binary() const { return server_will_binary_; }
  bool server_do_binary() const { return server_do_binary_; }
  int negotiations_seen() const { return negotiations_seen_; }

 private:
  static void OnEvent(telnet_t*, telnet_event_t* event, void* self);
  void HandleEvent(const telnet_event_t& event);
  void WriteAll(const char* bytes, size_t n);

  TelnetClientOptions options_;
  int fd_ = -1;
  int connect_errno_ = 0;
  telnet_t* telnet_ = nullptr;
  bool sending_data_ = false;
  std::string data_;
  bool closed_ = false;
  bool reset_ = false;
  bool server_will_binary_ = false;
  bool server_do_binary_ = false;
  int negotiations_seen_ = 0;
};

// A port on 127.0.0.1 that was free a moment ago.
int FreePort();

}  // namespace qo::test
