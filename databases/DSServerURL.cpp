#include "DSServerURL.h"

#include <charconv>

#include "DSSecretStore.h"

namespace {

bool is_unreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string ds_percent_encode(const std::string &text)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (is_unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::optional<std::string> ds_percent_decode(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size())
            return std::nullopt;
        const int hi = hex_value(text[i + 1]);
        const int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

std::optional<DSServerURL> DSServerURL::parse(const std::string &text)
{
    DSServerURL url;
    const size_t colon = text.find("://");
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    url.scheme = text.substr(0, colon);
    std::string rest = text.substr(colon + 3);
    std::string query;
    if (const size_t q = rest.find('?'); q != std::string::npos) {
        query = rest.substr(q + 1);
        rest.erase(q);
    }
    std::string authority = rest;
    if (const size_t slash = rest.find('/'); slash != std::string::npos) {
        authority = rest.substr(0, slash);
        url.path = rest.substr(slash);
    }
    if (const size_t at = authority.rfind('@'); at != std::string::npos) {
        const std::string userinfo = authority.substr(0, at);
        authority.erase(0, at + 1);
        const size_t sep = userinfo.find(':');
        std::optional<std::string> user = ds_percent_decode(userinfo.substr(0, sep));
        if (!user)
            return std::nullopt;
        url.user = *user;
        if (sep != std::string::npos) {
            std::optional<std::string> password = ds_percent_decode(userinfo.substr(sep + 1));
            if (!password)
                return std::nullopt;
            url.password = *password;
        }
    }
    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return std::nullopt;
        url.host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return std::nullopt;
            port = authority.substr(close + 2);
        }
    } else if (const size_t c = authority.rfind(':'); c != std::string::npos) {
        url.host = authority.substr(0, c);
        port = authority.substr(c + 1);
    } else {
        url.host = authority;
    }
    if (!port.empty()) {
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), url.port);
        if (ec != std::errc() || end != port.data() + port.size() || url.port <= 0 || url.port > 65535)
            return std::nullopt;
    }
    if (std::optional<std::string> path = ds_percent_decode(url.path))
        url.path = *path;
    else
        return std::nullopt;
    size_t start = 0;
    while (start < query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos)
            end = query.size();
        const std::string item = query.substr(start, end - start);
        if (item.rfind("sslmode=", 0) == 0)
            url.sslmode = item.substr(8);
        start = end + 1;
    }
    return url;
}

std::string DSServerURL::string() const
{
    std::string out = scheme + "://";
    if (!user.empty() || password) {
        out += ds_percent_encode(user);
        if (password)
            out += ":" + ds_percent_encode(*password);
        out += "@";
    }
    out += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port > 0)
        out += ":" + std::to_string(port);
    std::string encoded;
    for (char c : path)
        encoded += c == '/' ? std::string("/") : ds_percent_encode(std::string(1, c));
    out += encoded.empty() ? "/" : encoded;
    if (!sslmode.empty())
        out += "?sslmode=" + ds_percent_encode(sslmode);
    return out;
}

std::string DSServerURL::database() const
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

DSServerURL DSServerURL::withDatabase(const std::string &name) const
{
    DSServerURL url = *this;
    url.path = "/" + name;
    return url;
}

std::string ds_url_including_password(const std::string &url, const std::optional<std::string> &password)
{
    std::optional<DSServerURL> parsed = DSServerURL::parse(url);
    if (!parsed)
        return url;
    parsed->password = password;
    return parsed->string();
}

std::string ds_url_deleting_password(const std::string &url) { return ds_url_including_password(url, std::nullopt); }

std::optional<std::string> ds_url_unescaped_password(const std::string &url)
{
    std::optional<DSServerURL> parsed = DSServerURL::parse(url);
    return parsed ? parsed->password : std::nullopt;
}

namespace {

std::optional<DSInternetPasswordKey> key_for(const std::string &url)
{
    std::optional<DSServerURL> parsed = DSServerURL::parse(url);
    if (!parsed)
        return std::nullopt;
    const uint32_t protocol = ds_internet_protocol_for_scheme(parsed->scheme);
    if (protocol == 0)
        return std::nullopt;
    return DSInternetPasswordKey{protocol, parsed->host, parsed->port, parsed->user};
}

} // namespace

std::optional<std::string> ds_url_password_in_keychain(const std::string &url)
{
    std::optional<DSInternetPasswordKey> key = key_for(url);
    return key ? DSSecretStore::findPassword(*key) : std::nullopt;
}

bool ds_url_save_password_in_keychain(const std::string &url, const std::string &password)
{
    std::optional<DSInternetPasswordKey> key = key_for(url);
    return key && DSSecretStore::storePassword(*key, password);
}

bool ds_url_delete_password_in_keychain(const std::string &url)
{
    std::optional<DSInternetPasswordKey> key = key_for(url);
    return key && DSSecretStore::deletePassword(*key);
}

std::string ds_tcp_host(const std::string &host) { return host == "localhost" ? "127.0.0.1" : host; }
