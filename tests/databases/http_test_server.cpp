/*
 * Answers HTTP requests on a loopback port the kernel picks, so that a test can serve pages to the
 * program it drives. The constructor binds, listens and starts one thread, which waits on the
 * listening socket and on a pipe at once and finishes one connection before it accepts the next.
 * The destructor writes a byte to the pipe to end that wait and joins the thread before it closes
 * the descriptors the thread uses. The route table is shared between the test's thread and the
 * server's, so both touch it under the mutex.
 */
#include "http_test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

bool send_all(int fd, const std::string &data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // MSG_NOSIGNAL turns a client that hung up into an error return; otherwise SIGPIPE would
        // end the whole test program.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += size_t(n);
    }
    return true;
}

} // namespace

DSTestHTTPServer::DSTestHTTPServer()
{
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 asks the kernel for a free port, so parallel runs do not collide; getsockname() then
    // tells which one it was.
    address.sin_port = 0;
    ::bind(listen_fd_, reinterpret_cast<sockaddr *>(&address), sizeof address);
    ::listen(listen_fd_, 16);
    socklen_t length = sizeof address;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (::pipe(stop_pipe_) != 0)
        stop_pipe_[0] = stop_pipe_[1] = -1;
    thread_ = std::thread([this] { run(); });
}

DSTestHTTPServer::~DSTestHTTPServer()
{
    if (stop_pipe_[1] >= 0)
        (void)!::write(stop_pipe_[1], "x", 1);
    if (thread_.joinable())
        thread_.join();
    ::close(listen_fd_);
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
}

void DSTestHTTPServer::route(const std::string &path, Response response)
{
    std::lock_guard<std::mutex> guard(lock_);
    routes_[path] = std::move(response);
}

std::string DSTestHTTPServer::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void DSTestHTTPServer::run()
{
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        // The stop pipe is looked at before the listener, so waiting clients do not delay the
        // destructor.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept(listen_fd_, nullptr, nullptr);
            if (fd >= 0) {
                serve(fd);
                ::close(fd);
            }
        }
    }
}

void DSTestHTTPServer::serve(int fd)
{
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        request.append(buffer, size_t(n));
    }
    ++requests_;
    const size_t first_space = request.find(' ');
    const size_t second_space = request.find(' ', first_space + 1);
    std::string path = request.substr(first_space + 1, second_space - first_space - 1);
    Response response;
    {
        // The answer is copied under the lock and sent after it, so route() need not wait for a
        // slow client.
        std::lock_guard<std::mutex> guard(lock_);
        auto found = routes_.find(path);
        if (found == routes_.end()) {
            response.status = 404;
            response.body = "no such page\n";
        } else {
            response = found->second;
        }
    }
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " Status\r\nConnection: close\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    // The length counts the repeats: a body of 1000 bytes sent 3 times announces 3000.
    if (!response.omit_length)
        head += "Content-Length: " + std::to_string(response.body.size() * size_t(response.repeat)) + "\r\n";
    head += "\r\n";
    if (!send_all(fd, head))
        return;
    for (int i = 0; i < response.repeat; ++i)
        if (!send_all(fd, response.body))
            return;
}
