#pragma once
// One address names a source of NMEA text:
//   serial:/dev/ttyUSB0[?4800,n,8,1]  or a bare device path   a serial port
//   udp://[HOST]:PORT                                          datagrams on PORT
//   tcp://HOST:PORT                                            NMEA text from a TCP server
//   gpsd://HOST[:PORT]                                         a gpsd daemon (port 2947)
//   file:PATH[?speed=N|max]                                    a recorded log
// and the schemes of the kinds above this one (mqtt:// and mqtts://), each read by its own
// parser.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane {

struct HostPort {
  std::string host;
  uint16_t port = 0;

  bool operator==(const HostPort&) const = default;
};

struct SourceAddress {
  enum class Scheme { kSerial, kUdp, kTcp, kGpsd, kFile, kMqtt, kNats };

  Scheme scheme = Scheme::kSerial;
  std::string path;      // serial: the device; file: the log
  std::string settings;  // serial: the line settings, or empty for the port's own
  std::string host;      // udp (may be empty), tcp, gpsd, mqtt
  uint16_t port = 0;     // udp, tcp, gpsd, mqtt
  double speed = 1;      // file: a factor of real time, 0 as fast as it goes
  // mqtt: the login (percent-escapes decoded), TLS for mqtts://, and in `path` the topic
  // filter of a source or the topic prefix of a publisher.
  std::string user;
  std::string password;
  bool tls = false;
  // mqtt: the brokers after the first (host, port) of a list, tried in turn when the one in
  // use is lost; and a source's further topic filters, after the one in `path`.
  std::vector<HostPort> alternates;
  std::vector<std::string> more_filters;
  // nats: what follows the subject's "?", for the source's maker to read ("durable=c1").
  std::string options;
};

// gpsd's own port.
inline constexpr uint16_t kGpsdPort = 2947;

// Reads what follows "SCHEME://" for one scheme: the address, or what is wrong with it.
using SchemeParser = std::function<std::variant<SourceAddress, std::string>(std::string_view scheme,
                                                                            std::string_view rest)>;
using SchemeParsers = std::map<std::string, SchemeParser, std::less<>>;

// The source `address` names (the schemes of `more` read by their parsers), or the sentence that
// says what is wrong with it: "Invalid source address \"ADDRESS\": WHAT".
std::variant<SourceAddress, std::string> ParseSourceAddress(std::string_view address,
                                                            const SchemeParsers& more = {});

// "Invalid KIND \"ADDRESS\": WHAT", the address without its password.
std::string AddressFault(std::string_view kind, std::string_view address, std::string_view what);

// Reads "HOST:PORT", "[IPv6]:PORT", ":PORT" (when the host may be left out) or, with a default
// port, "HOST" into `address`; what is wrong, or nothing.
std::optional<std::string> ReadHostAndPort(std::string_view rest, SourceAddress& address,
                                           bool host_required,
                                           std::optional<uint16_t> default_port);

// "HOST:PORT", "[IPv6]:PORT": a server as it is shown.
std::string HostAndPortText(const std::string& host, uint16_t port);

// The servers of an address as they are shown: "HOST:PORT,HOST:PORT,HOST:PORT,(2 more)".
std::string ServersText(const SourceAddress& address);

// Reads "[USER[:PASSWORD]@]HOST[:PORT][,HOST[:PORT]...]", a broker or a cluster's servers with one
// login, into `address`: the login percent-decoded, the first server as its host and port, the
// others (each once, in the order given, at most `most` in all) as its alternates. What is
// wrong, or nothing.
std::optional<std::string> ReadServers(std::string_view authority, SourceAddress& address,
                                       uint16_t default_port, size_t most);

// A port number, 1 to 65535, and nothing else.
std::optional<uint16_t> PortOf(std::string_view text);

// "%40" and the like decoded (so that ":" "@" "/" "?" can be in a name or password), or nothing
// when a "%" is not followed by two hex digits.
std::optional<std::string> PercentDecoded(std::string_view text);

// The address as it may be shown: a password in it ("mqtt://alice:secret@host/...") is "***".
std::string WithoutPassword(std::string_view address);

}  // namespace quorvane
