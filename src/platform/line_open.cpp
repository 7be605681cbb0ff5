// Chooses the Line backend a device string names and opens it. Errors begin with
// the words of their class ("no such device: ", "not a tty: ", "busy: ",
// "bad setting: ", "cannot open: "), which comm.cpp turns into PortStatus codes.
#include <unistd.h>

#include "platform/line.h"
#include "platform/rfc2217_line.h"
#include "platform/serial_line.h"
#include "platform/socket_line.h"

namespace qo::platform {
namespace {

// Splits "HOST:PORT" (HOST may be "[v6]" or empty) at its last colon.
bool SplitHostPort(std::string_view text, std::string_view* host, std::string_view* port) {
  const size_t colon = text.rfind(':');
  // Without a colon there is no port to split off. The outputs are left unset on a false return,
  // so callers read them only after true.
  if (colon == std::string_view::npos) return false;
  // A last colon inside brackets belongs to the IPv6 address: "[::1]" has its last colon at 2 and
  // "]" at 4, so it has no port, while "[::1]:4711" splits at 5.
  if (text.find(']') != std::string_view::npos && text.find(']') > colon) return false;
  *host = text.substr(0, colon);
  *port = text.substr(colon + 1);
  // Neither half is checked here, so ":23" gives an empty host and "23"; a caller that needs a
  // host tests for it.
  return true;
}

std::string host_key_path = "ssh_host_ed25519_key";

std::unique_ptr<Line> OpenListener(std::string_view device, std::string_view rest, SocketKind kind,
                                   size_t input_buffer, size_t output_buffer, std::string* error) {
  std::string_view host, port;
  if (!SplitHostPort(rest, &host, &port)) {
    *error = "cannot open: " + std::string(device) + " does not name ADDRESS:PORT";
    return nullptr;
  }
  // SSH has its own entry point because it needs the key file; telnet and raw TCP share one and
  // differ only in the flag.
  if (kind == SocketKind::kSsh)
    return SocketLine::ListenSsh(host, port, host_key_path, input_buffer, output_buffer, error);
  return SocketLine::Listen(host, port, kind == SocketKind::kTelnet, input_buffer, output_buffer, error);
}

}  // namespace

void SetHostKeyPath(std::string path) { host_key_path = std::move(path); }

std::string AddressWithoutPort(std::string_view caller_address) {
  std::string_view host, port;
  if (!SplitHostPort(caller_address, &host, &port)) return std::string(caller_address);
  // The size test keeps a lone bracket from being taken for both ends.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return std::string(host);
}

std::unique_ptr<Line> OpenLine(std::string_view device, const LineSettings& settings, size_t input_buffer,
                               size_t output_buffer, std::string* error) {
  std::string ignored;
  // From here on error can be written without a null test, here and in the backends.
  if (!error) error = &ignored;
  error->clear();
  std::unique_ptr<Line> line;
  if (device.rfind("telnet://", 0) == 0) {
    line = OpenListener(device, device.substr(9), SocketKind::kTelnet, input_buffer, output_buffer, error);
  } else if (device.rfind("tcp://", 0) == 0) {
    line = OpenListener(device, device.substr(6), SocketKind::kTcp, input_buffer, output_buffer, error);
  } else if (device.rfind("ssh://", 0) == 0) {
    line = OpenListener(device, device.substr(6), SocketKind::kSsh, input_buffer, output_buffer, error);
  } else if (device.rfind("rfc2217://", 0) == 0) {
    std::string_view host, port;
    // Unlike the listeners above, this line calls out, so an empty host is refused.
    if (!SplitHostPort(device.substr(10), &host, &port) || host.empty()) {
      *error = "cannot open: " + std::string(device) + " does not name HOST:PORT";
      return nullptr;
    }
    // The settings go into Open itself, so this branch and the serial one return without passing
    // the SetSettings call below.
    return Rfc2217Line::Open(host, port, settings, input_buffer, output_buffer, error);
  } else if (device == "stdio" || device == "stdio+telnet") {
    line = SocketLine::Stdio(STDIN_FILENO, STDOUT_FILENO, device == "stdio+telnet", input_buffer, output_buffer,
                             error);
  } else if (device.find("://") != std::string_view::npos) {
    *error = "cannot open: unknown kind of line " + std::string(device);
  } else if (device.empty()) {
    *error = "no such device: no device named for the port";
  } else {
    // Paths come last: text with "://" was refused above, so a mistyped scheme is not opened as a
    // device file.
    return SerialLine::Open(device, settings, input_buffer, output_buffer, error);
  }
  // A null line has its reason in *error already. A rate of 0 leaves the backend's own settings in
  // place.
  if (line && settings.rate != 0) line->SetSettings(settings);
  return line;
}

}  // namespace qo::platform
