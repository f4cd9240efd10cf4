// A tiny HTTP server for the client tests: listens on 127.0.0.1 on an
// ephemeral port, serves one connection at a time from a thread, records
// every request and answers with whatever the test's handler returns.
#ifndef OSTREL2_TESTS_IO_HTTP_TEST_SERVER_H
#define OSTREL2_TESTS_IO_HTTP_TEST_SERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <zlib.h>

namespace iotest {

struct HttpRequest {
    std::string head;    // request line and headers, as received
    std::string method;
    std::string target;  // second word of the request line
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
};

struct HttpReply {
    std::string bytes;   // sent as they stand
    bool reset = false;  // then abort the connection (RST) instead of closing
    // Called after the bytes for more of the reply, until it returns false
    // (a long body without holding it whole); each part waits at most 10 s
    // for the client to make room for it.
    std::function<bool(std::string &)> more = nullptr;
};

inline HttpReply okReply(const std::string &body, const std::string &extra = "") {
    return {"HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
                "\r\n" + body,
            false};
}

// gzip-wrapped deflate of data, as a server sends it with Content-Encoding.
inline std::string gzipOf(const std::string &data) {
    z_stream s{};
    deflateInit2(&s, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, data.size()) + 32, '\0');
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef *>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Inflates a gzip stream; empty with ok false when it is not valid gzip.
inline std::string gunzip(const std::string &data, bool *ok) {
    z_stream s{};
    inflateInit2(&s, 31);
    std::string out;
    char chunk[4096];
    s.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    int rc;
    do {
        s.next_out = reinterpret_cast<Bytef *>(chunk);
        s.avail_out = sizeof(chunk);
        rc = inflate(&s, Z_NO_FLUSH);
        out.append(chunk, sizeof(chunk) - s.avail_out);
    } while (rc == Z_OK);
    inflateEnd(&s);
    *ok = rc == Z_STREAM_END;
    return out;
}

class TestHttpServer {
  public:
    using Handler = std::function<HttpReply(const HttpRequest &)>;

    explicit TestHttpServer(Handler handler) : handler_(std::move(handler)) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        listen(fd_, 8);
        socklen_t len = sizeof(addr);
        getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }

    ~TestHttpServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }

    int port() const { return port_; }
    std::string url(const std::string &path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<HttpRequest> requests() {
        std::lock_guard<std::mutex> lock(mu_);
        return requests_;
    }

  private:
    static bool waitReadable(int fd, int millis) {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, millis) > 0;
    }

    // Reads one request (head and Content-Length body), bounded in time.
    static bool readRequest(int fd, HttpRequest *req) {
        std::string data;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        size_t headEnd = std::string::npos;
        size_t need = 0;
        char buf[8192];
        while (std::chrono::steady_clock::now() < deadline) {
            if (headEnd != std::string::npos && data.size() >= headEnd + 4 + need) break;
            if (!waitReadable(fd, 200)) continue;
            ssize_t n = recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) break;
            data.append(buf, static_cast<size_t>(n));
            if (headEnd == std::string::npos && (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                req->head = data.substr(0, headEnd + 2);
                parseHead(req);
                auto it = req->headers.find("content-length");
                need = it != req->headers.end() ? std::stoul(it->second) : 0;
            }
        }
        if (headEnd == std::string::npos) return false;
        req->body = data.substr(headEnd + 4);
        return true;
    }

    static void parseHead(HttpRequest *req) {
        size_t eol = req->head.find("\r\n");
        std::string line = req->head.substr(0, eol);
        size_t sp1 = line.find(' ');
        size_t sp2 = line.find(' ', sp1 + 1);
        req->method = line.substr(0, sp1);
        req->target = line.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t pos = eol + 2;
        while (pos < req->head.size()) {
            size_t end = req->head.find("\r\n", pos);
            std::string h = req->head.substr(pos, end - pos);
            pos = end + 2;
            size_t colon = h.find(':');
            if (colon == std::string::npos) continue;
            std::string name = h.substr(0, colon);
            for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            size_t v = colon + 1;
            while (v < h.size() && h[v] == ' ') ++v;
            req->headers[name] = h.substr(v);
        }
    }

    // Sends every byte unless the peer goes away or makes no room for 10 s.
    static bool sendAll(int fd, const std::string &bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, 10000) <= 0) return false;
            ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }

    void run() {
        while (!stop_) {
            if (!waitReadable(fd_, 50)) continue;
            int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            HttpRequest req;
            if (readRequest(c, &req)) {
                {
                    std::lock_guard<std::mutex> lock(mu_);
                    requests_.push_back(req);
                }
                HttpReply reply = handler_(req);
                bool open = sendAll(c, reply.bytes);
                std::string part;
                while (open && reply.more != nullptr && !stop_) {
                    part.clear();
                    if (!reply.more(part)) break;
                    open = sendAll(c, part);
                }
                if (reply.reset) {
                    // Give the client time to take the bytes, then abort.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    linger lg{1, 0};
                    setsockopt(c, SOL_SOCKET, SO_LINGER, &lg, sizeof(lg));
                }
            }
            close(c);
        }
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mu_;
    std::vector<HttpRequest> requests_;
};

}  // namespace iotest

#endif  // OSTREL2_TESTS_IO_HTTP_TEST_SERVER_H
