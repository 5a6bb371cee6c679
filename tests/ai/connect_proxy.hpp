/*
 * Runs a small CONNECT proxy on a loopback port and can create a certificate for TLS tests. The
 * constructor binds, listens and starts an accept thread, which gives each client its own tunnel
 * thread. A tunnel reads the request head, records its first line under a mutex, connects to the
 * requested port on loopback, then relays bytes until one side ends or the stop flag is set. The
 * destructor sets that flag, wakes the accept thread and joins every thread. The certificate
 * function is independent of the proxy and runs a child process.
 */
#pragma once
// A loopback HTTP proxy that serves CONNECT only, as HTTPS proxies do: it
// answers "200 Connection established" with a header of its own, then copies
// bytes both ways between the client and the target. Also: a throw-away
// self-signed certificate for "localhost", made with the openssl program.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fake_chat {

class ConnectProxy {
public:
    ConnectProxy() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays 0, so the kernel picks a free one; getsockname below reads it back for
        // url().
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 16);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { accept_loop(); });
    }
    ~ConnectProxy() {
        // Set before the shutdown, so a client accepted at the last moment is closed instead of
        // getting a tunnel.
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // The accept thread must end first: it appends to tunnels_, so the loop below may walk the
        // vector only once nothing can grow it.
        thread_.join();
        for (auto& t : tunnels_) t.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // The request lines of the CONNECTs served so far.
    std::vector<std::string> connects() {
        std::lock_guard l(m_);
        return connects_;
    }

private:
    void accept_loop() {
        for (;;) {
            int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            if (stopping_) {
                ::close(client);
                return;
            }
            tunnels_.emplace_back([this, client] { tunnel(client); });
        }
    }

    void tunnel(int client) {
        std::string head;
        char buf[16384];
        // The head may arrive in several reads, so it is searched again after each one until the
        // blank line shows up.
        while (head.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(client, buf, sizeof buf, 0);
            if (n <= 0) return (void)::close(client);
            head.append(buf, static_cast<size_t>(n));
        }
        const std::string line = head.substr(0, head.find("\r\n"));
        {
            std::lock_guard l(m_);
            connects_.push_back(line);
        }
        // "CONNECT localhost:PORT HTTP/1.1"
        const auto colon = line.rfind(':');
        // For "CONNECT localhost:8443 HTTP/1.1" the last colon precedes 8443 and atoi stops at the
        // space, giving 8443. Another method or a missing colon gives 0, which is answered with
        // 502.
        const int port = line.starts_with("CONNECT ") && colon != std::string::npos ? std::atoi(line.c_str() + colon + 1) : 0;
        int target = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        // The host in the request is ignored: whatever name the client asks for, the tunnel goes
        // to loopback.
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        if (port == 0 || ::connect(target, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
            const std::string bad = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n";
            ::send(client, bad.data(), bad.size(), MSG_NOSIGNAL);
            ::close(target);
            ::close(client);
            return;
        }
        const std::string ok = "HTTP/1.1 200 Connection established\r\nProxy-Agent: loopback-test-proxy\r\n\r\n";
        ::send(client, ok.data(), ok.size(), MSG_NOSIGNAL);
        pollfd fds[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
        while (!stopping_) {
            // The 200 ms timeout lets an idle tunnel notice stopping_; after a timeout revents are
            // 0 and both sides are skipped.
            if (::poll(fds, 2, 200) < 0) break;
            bool closed = false;
            for (int i = 0; i < 2 && !closed; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                // 1 - i is the opposite socket. End of stream, an error or a short send on either
                // side ends both directions.
                if (n <= 0 || ::send(fds[1 - i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) closed = true;
            }
            if (closed) break;
        }
        ::close(target);
        ::close(client);
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    std::vector<std::thread> tunnels_;  // joined at the end (only the accept thread adds)
    std::mutex m_;
    std::vector<std::string> connects_;
};

// Writes cert.pem and key.pem for "localhost" and 127.0.0.1 into `dir`; false when openssl failed.
inline bool make_localhost_certificate(const std::filesystem::path& dir) {
    const std::string cert = (dir / "cert.pem").string(), key = (dir / "key.pem").string();
    // -nodes leaves the key unencrypted, so no passphrase is asked for. The subjectAltName covers
    // both the name and the address, since clients match the host against it.
    std::vector<std::string> argv = {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                     "-out", cert, "-days", "2", "-subj", "/CN=localhost",
                                     "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"};
    std::vector<char*> args;
    // These pointers refer into the strings of argv, which must stay unchanged until the spawn;
    // the closing null ends the list.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal also counts as failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace fake_chat
