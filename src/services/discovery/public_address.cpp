#include "services/discovery/public_address.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

namespace tw::services::discovery {
namespace {

struct V4Range {
  std::uint32_t base;
  int bits;
};

// Not globally reachable, after the IANA special-purpose registry.
constexpr V4Range kNotPublicV4[] = {
    {0x00000000, 8},   // "this network", 0.0.0.0 included
    {0x0a000000, 8},   // private
    {0x64400000, 10},  // shared address space (CGNAT)
    {0x7f000000, 8},   // loopback
    {0xa9fe0000, 16},  // link-local
    {0xac100000, 12},  // private
    {0xc0000000, 24},  // protocol assignments
    {0xc0000200, 24},  // documentation
    {0xc0586300, 24},  // 6to4 relay anycast
    {0xc0a80000, 16},  // private
    {0xc6120000, 15},  // benchmarking
    {0xc6336400, 24},  // documentation
    {0xcb007100, 24},  // documentation
    {0xe0000000, 4},   // multicast
    {0xf0000000, 4},   // reserved, broadcast included
};

bool public_v4(std::uint32_t a) {
  for (const auto& r : kNotPublicV4) {
    const std::uint32_t mask = r.bits == 0 ? 0 : ~std::uint32_t{0} << (32 - r.bits);
    if ((a & mask) == r.base) return false;
  }
  return true;
}

std::uint32_t v4_at(const IpAddress& a, std::size_t at) {
  return std::uint32_t{a[at]} << 24 | std::uint32_t{a[at + 1]} << 16 | std::uint32_t{a[at + 2]} << 8 | a[at + 3];
}

bool zero_from(const IpAddress& a, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i)
    if (a[i] != 0) return false;
  return true;
}

}  // namespace

std::optional<IpAddress> parse_ip_literal(std::string_view text) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  const std::string s(text);
  IpAddress out{};
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    out[10] = out[11] = 0xff;
    std::memcpy(out.data() + 12, &v4, 4);
    return out;
  }
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) == 1) {
    std::memcpy(out.data(), &v6, 16);
    return out;
  }
  return std::nullopt;
}

std::optional<PeerAddress> peer_of(const sockaddr* address, std::size_t length) {
  if (address == nullptr) return std::nullopt;
  PeerAddress peer;
  if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
    sockaddr_in in{};
    std::memcpy(&in, address, sizeof in);
    peer.address[10] = peer.address[11] = 0xff;
    std::memcpy(peer.address.data() + 12, &in.sin_addr, 4);
    peer.port = ntohs(in.sin_port);
    return peer;
  }
  if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
    sockaddr_in6 in6{};
    std::memcpy(&in6, address, sizeof in6);
    std::memcpy(peer.address.data(), &in6.sin6_addr, 16);
    peer.port = ntohs(in6.sin6_port);
    return peer;
  }
  return std::nullopt;
}

bool is_public_address(const IpAddress& a) {
  // ::ffff:a.b.c.d (IPv4 itself, and IPv4-mapped IPv6) and 64:ff9b::a.b.c.d (NAT64) stand for
  // their IPv4 address.
  if (zero_from(a, 0, 10) && a[10] == 0xff && a[11] == 0xff) return public_v4(v4_at(a, 12));
  if (a[0] == 0x00 && a[1] == 0x64 && a[2] == 0xff && a[3] == 0x9b && zero_from(a, 4, 12)) return public_v4(v4_at(a, 12));
  // Only global unicast (2000::/3) can be public: this leaves out ::, ::1, the IPv4-compatible
  // form, the local-use NAT64 prefix, discard, unique-local, link- and site-local and multicast.
  if ((a[0] & 0xe0) != 0x20) return false;
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] < 0x02) return false;                   // 2001::/23 protocol assignments
  if (a[0] == 0x20 && a[1] == 0x01 && a[2] == 0x0d && a[3] == 0xb8) return false;  // 2001:db8::/32 documentation
  if (a[0] == 0x3f && a[1] == 0xff && (a[2] & 0xf0) == 0) return false;            // 3fff::/20 documentation
  if (a[0] == 0x20 && a[1] == 0x02) return public_v4(v4_at(a, 2));                 // 6to4 names its IPv4 address
  return true;
}

}  // namespace tw::services::discovery
