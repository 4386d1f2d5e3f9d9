#pragma once
// Which addresses discovery may connect to: public unicast ones only, so that a feed or a
// redirect cannot point a scan at the machine itself or at the user's own network.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

struct sockaddr;

namespace tw::services::discovery {

// An IPv4 or IPv6 address in 16 bytes, IPv4 as its IPv4-mapped IPv6 form.
using IpAddress = std::array<std::uint8_t, 16>;

// A literal in the standard dotted-quad or IPv6 text form (brackets allowed); none otherwise.
std::optional<IpAddress> parse_ip_literal(std::string_view text);

// The address and port of an AF_INET or AF_INET6 socket address; none for any other family.
struct PeerAddress {
  IpAddress address{};
  std::uint16_t port = 0;
  bool operator==(const PeerAddress&) const = default;
};
std::optional<PeerAddress> peer_of(const sockaddr* address, std::size_t length);

// False for loopback, private, shared (CGNAT), link-local, unspecified, documentation,
// benchmarking, multicast, broadcast and reserved ranges, in IPv4 and IPv6, and for IPv6 forms
// that embed an IPv4 address (mapped, NAT64, 6to4) whose IPv4 address is not public.
bool is_public_address(const IpAddress& address);

}  // namespace tw::services::discovery
