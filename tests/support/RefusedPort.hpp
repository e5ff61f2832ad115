#pragma once
// A loopback TCP port that refuses every connection for as long as the object lives. It is
// bound, so that no test running beside this one (ctest runs them in parallel) can take it, as
// it could take the port of a server that was stopped; it never listens, so a connection to it
// is refused at once.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace korvala::testing {

class RefusedPort {
  public:
    RefusedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            if (fd_ >= 0)
                ::close(fd_);
            throw std::runtime_error("refused port: cannot bind a port on 127.0.0.1");
        }
        port_ = ntohs(address.sin_port);
    }
    ~RefusedPort() { ::close(fd_); }
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    int port() const noexcept { return port_; }
    std::string url(std::string_view path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }

  private:
    int fd_;
    int port_ = 0;
};

}  // namespace korvala::testing
