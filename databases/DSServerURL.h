#pragma once

#include <optional>
#include <string>

// A server URL: scheme://user[:password]@host:port/database[?sslmode=require].
// "mysql" names MySQL and MariaDB servers, "pgsql" PostgreSQL servers; the
// path "/" alone names the server without a database. User and password are
// percent-encoded inside the URL text and kept decoded here.
struct DSServerURL {
    std::string scheme;
    std::string user;
    std::optional<std::string> password;
    std::string host;
    int port = 0; // 0: none given
    std::string path = "/";
    // "require" refuses a connection without TLS; empty means prefer.
    std::string sslmode;

    static std::optional<DSServerURL> parse(const std::string &text);
    std::string string() const;
    // The last path component: the database; empty for the path "/".
    std::string database() const;
    // The URL with the database as its path.
    DSServerURL withDatabase(const std::string &name) const;
};

std::string ds_percent_encode(const std::string &text);
// Undoes ds_percent_encode; nullopt for a malformed escape.
std::optional<std::string> ds_percent_decode(const std::string &text);

// The URL rebuilt with its password set to the argument (none removes it).
std::string ds_url_including_password(const std::string &url, const std::optional<std::string> &password);
std::string ds_url_deleting_password(const std::string &url);
// The URL's password, decoded; nullopt when it has none.
std::optional<std::string> ds_url_unescaped_password(const std::string &url);
// The password that the secret store holds for the URL's protocol, host,
// port and user; nullopt when none is held, when no secret store answers or
// for a scheme other than http, https, mysql and pgsql (not looked up).
std::optional<std::string> ds_url_password_in_keychain(const std::string &url);
// Saves the password for the URL in the secret store; false when no store
// answers (nothing is written anywhere then) or the scheme has no protocol.
bool ds_url_save_password_in_keychain(const std::string &url, const std::string &password);
bool ds_url_delete_password_in_keychain(const std::string &url);

// The loopback host name becomes the IPv4 loopback address.
std::string ds_tcp_host(const std::string &host);
