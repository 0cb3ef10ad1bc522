#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// A small HTTP/1.1 server on the IPv4 loopback for the download tests: one
// thread, one request per connection, answers from a table of paths.
class DSTestHTTPServer {
public:
    struct Response {
        int status = 200;
        std::string body;
        std::map<std::string, std::string> headers;
        // Sent without a Content-Length header (the body ends with the connection).
        bool omit_length = false;
        // The body is sent this many times (large bodies without the memory).
        int repeat = 1;
    };

    DSTestHTTPServer();
    ~DSTestHTTPServer();

    void route(const std::string &path, Response response);
    int port() const { return port_; }
    std::string url(const std::string &path) const;
    int requestCount() const { return requests_.load(); }

private:
    void run();
    void serve(int fd);

    int listen_fd_ = -1;
    int stop_pipe_[2] = {-1, -1};
    int port_ = 0;
    std::atomic<int> requests_{0};
    std::mutex lock_;
    std::map<std::string, Response> routes_;
    std::thread thread_;
};
