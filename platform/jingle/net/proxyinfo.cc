#include "net/proxyinfo.h"

#include <errno.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace talk_base {

const char* ProxyToString(ProxyType type) {
  switch (type) {
    case PROXY_NONE: return "none";
    case PROXY_HTTPS: return "https";
    case PROXY_SOCKS5: return "socks5";
    default: return "unknown";
  }
}

std::string ProxyInfo::ToString() const {
  std::string s = ProxyToString(type);
  if (type != PROXY_NONE) s += " " + address.ToString();
  if (!username.empty()) s += " user " + username;
  if (autodetect) s += " autodetect";
  return s;
}

namespace {

std::string Base64(const std::string& in) {
  static const char kTable[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8) |
                 static_cast<unsigned char>(in[i + 2]);
    out += kTable[v >> 18];
    out += kTable[(v >> 12) & 63];
    out += kTable[(v >> 6) & 63];
    out += kTable[v & 63];
  }
  if (i + 1 == in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += kTable[v >> 18];
    out += kTable[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += kTable[v >> 18];
    out += kTable[(v >> 12) & 63];
    out += kTable[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// "%XX" escapes in the user part of a URL.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

bool ParseProxyUrl(const std::string& url, ProxyInfo* proxy) {
  std::string rest = url;
  ProxyType type = PROXY_HTTPS;
  size_t scheme_end = rest.find("://");
  if (scheme_end != std::string::npos) {
    std::string scheme = rest.substr(0, scheme_end);
    for (char& c : scheme) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (scheme == "socks5" || scheme == "socks5h" || scheme == "socks")
      type = PROXY_SOCKS5;
    else if (scheme != "http" && scheme != "https")
      return false;
    rest = rest.substr(scheme_end + 3);
  }
  rest = rest.substr(0, rest.find('/'));
  std::string user, password;
  size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    std::string cred = rest.substr(0, at);
    rest = rest.substr(at + 1);
    size_t colon = cred.find(':');
    user = Unescape(cred.substr(0, colon));
    if (colon != std::string::npos) password = Unescape(cred.substr(colon + 1));
  }
  SocketAddress address;
  if (rest.find(':') == std::string::npos) rest += type == PROXY_SOCKS5 ? ":1080" : ":80";
  if (!address.FromString(rest) || address.port() == 0) return false;
  proxy->type = type;
  proxy->address = address;
  proxy->username = user;
  proxy->password = password;
  return true;
}

bool GetProxyFromEnvironment(ProxyInfo* proxy) {
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    const char* value = getenv(name);
    if (!value || !*value) continue;
    if (!ParseProxyUrl(value, proxy)) return false;
    const char* no_proxy = getenv("no_proxy");
    if (!no_proxy) no_proxy = getenv("NO_PROXY");
    proxy->bypass_list = no_proxy ? no_proxy : "";
    return true;
  }
  return false;
}

ProxyHandshake::ProxyHandshake(const ProxyInfo& proxy, const SocketAddress& target, const std::string& user_agent)
    : proxy_(proxy), target_(target), user_agent_(user_agent) {}

std::string ProxyHandshake::Start() {
  if (proxy_.type == PROXY_SOCKS5) {
    stage_ = SOCKS_METHOD;
    // Offer user/password only when we have one to give.
    return proxy_.username.empty() ? std::string("\x05\x01\x00", 3) : std::string("\x05\x02\x00\x02", 4);
  }
  stage_ = HTTP_REPLY;
  std::string host = target_.IsUnresolved() ? target_.hostname() : target_.IPAsString();
  host += ":" + target_.PortAsString();
  std::string req = "CONNECT " + host + " HTTP/1.0\r\nHost: " + host + "\r\n";
  if (!user_agent_.empty()) req += "User-Agent: " + user_agent_ + "\r\n";
  if (!proxy_.username.empty())
    req += "Proxy-Authorization: Basic " + Base64(proxy_.username + ":" + proxy_.password) + "\r\n";
  return req + "\r\n";
}

std::string ProxyHandshake::SocksRequest() const {
  std::string req("\x05\x01\x00", 3);
  if (target_.IsUnresolved()) {
    req += '\x03';
    req += static_cast<char>(target_.hostname().size());
    req += target_.hostname();
  } else {
    req += '\x01';
    uint32_t ip = target_.ip();
    for (int shift = 24; shift >= 0; shift -= 8) req += static_cast<char>(ip >> shift);
  }
  req += static_cast<char>(target_.port() >> 8);
  req += static_cast<char>(target_.port());
  return req;
}

int ProxyHandshake::OnData(const char* data, size_t size, std::string* out) {
  in_.append(data, size);
  for (;;) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in_.data());
    switch (stage_) {
      case HTTP_REPLY: {
        size_t end = in_.find("\r\n\r\n");
        if (end == std::string::npos) return in_.size() > kMaxHttpReply ? EPROTO : EAGAIN;
        // "HTTP/1.x NNN reason"
        if (in_.compare(0, 5, "HTTP/") != 0) return EPROTO;
        size_t sp = in_.find(' ');
        if (sp == std::string::npos || sp > end || sp + 4 > in_.size()) return EPROTO;
        int code = atoi(in_.c_str() + sp + 1);
        leftover_ = in_.substr(end + 4);
        if (code == 407) return EACCES;
        if (code < 200 || code > 299) return ECONNREFUSED;
        stage_ = DONE;
        return 0;
      }
      case SOCKS_METHOD:
        if (in_.size() < 2) return EAGAIN;
        if (p[0] != 5) return EPROTO;
        if (p[1] == 0xFF) return EACCES;
        if (p[1] == 0x02 && !proxy_.username.empty()) {
          if (proxy_.username.size() > 255 || proxy_.password.size() > 255) return EACCES;
          std::string auth("\x01", 1);
          auth += static_cast<char>(proxy_.username.size());
          auth += proxy_.username;
          auth += static_cast<char>(proxy_.password.size());
          auth += proxy_.password;
          out->append(auth);
          stage_ = SOCKS_AUTH;
        } else if (p[1] == 0x00) {
          out->append(SocksRequest());
          stage_ = SOCKS_REPLY;
        } else {
          return EPROTO;
        }
        in_.erase(0, 2);
        continue;
      case SOCKS_AUTH:
        if (in_.size() < 2) return EAGAIN;
        if (p[1] != 0) return EACCES;
        in_.erase(0, 2);
        out->append(SocksRequest());
        stage_ = SOCKS_REPLY;
        continue;
      case SOCKS_REPLY: {
        if (in_.size() < 5) return EAGAIN;
        if (p[0] != 5) return EPROTO;
        if (p[1] != 0) return p[1] == 2 ? EACCES : ECONNREFUSED;
        size_t need;
        switch (p[3]) {
          case 1: need = 4 + 4 + 2; break;
          case 3: need = 4 + 1 + p[4] + 2; break;
          case 4: need = 4 + 16 + 2; break;
          default: return EPROTO;
        }
        if (in_.size() < need) return EAGAIN;
        leftover_ = in_.substr(need);
        stage_ = DONE;
        return 0;
      }
      case DONE:
        return 0;
    }
  }
}

}  // namespace talk_base
