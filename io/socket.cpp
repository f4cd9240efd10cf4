// Socket operations of the HTTP client.
#include "io/socket_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostrel2/error.h>

#include "io/io_internal.h"

namespace ostrel2::net {

namespace {

// Opens, writes and reads non-blocking IPv4 stream sockets, with poll() bounding each wait.
// connectHost() hands the resolved addresses to tryAddress() one by one until a descriptor comes
// back; sendAll() and recvSome() then work on it until closeSocket(). Both try the system call
// first and enter waitFor() only when it would block. The descriptor is the only state carried
// between calls, and failures leave their cause in errno before report() runs.
void report(const char *what) noexcept { io::ioError(XML_FROM_HTTP, 0, what); }

// Closes the socket without letting close() disturb the errno of a report.
void discard(int fd) noexcept {
    int saved = errno;
    close(fd);
    errno = saved;
}

// One attempt on one address; the socket, or -1 after a report.
int tryAddress(const sockaddr_in &addr) noexcept {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        report("socket failed\n");
        return -1;
    }
    int flags = fcntl(fd, F_GETFL, 0);
    // The current flags are read first and O_NONBLOCK is added to them, so other status flags
    // survive.
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        report("error setting non-blocking IO\n");
        discard(fd);
        return -1;
    }
    int rc;
    do {
        rc = connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
    } while (rc < 0 && errno == EINTR);
    if (rc < 0 && errno != EINPROGRESS && errno != EAGAIN) {
        report("error connecting to HTTP server");
        discard(fd);
        return -1;
    }
    // A non-blocking connect normally ends in EINPROGRESS and is waited for here; rc is 0 when it
    // completed at once, and the wait is skipped.
    if (rc < 0) {
        Wait w;
        do {
            w = waitFor(fd, true, kWaitMillis);
        } while (w == Wait::Interrupted);
        if (w == Wait::Failed) {
            report("Connect failed");
            discard(fd);
            return -1;
        }
        if (w == Wait::TimedOut) {
            // poll() sets no errno when time runs out, so the cause is supplied by hand.
            errno = ETIMEDOUT;
            report("Connect attempt timed out");
            discard(fd);
            return -1;
        }
        if (w == Wait::NotReady) {
            report("select failed\n");
            discard(fd);
            return -1;
        }
    }
    // Writability only says that the attempt has ended, not that it succeeded. The outcome is in
    // SO_ERROR: 0 when connected, ECONNREFUSED for a refused connection.
    int status = 0;
    socklen_t len = sizeof(status);
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &len) < 0) {
        report("getsockopt failed\n");
        discard(fd);
        return -1;
    }
    if (status != 0) {
        errno = status;
        report("Error connecting to remote host");
        discard(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// Polls once and never retries; callers decide what an interruption means.
Wait waitFor(int fd, bool forWrite, int millis) noexcept {
    pollfd p{};
    p.fd = fd;
    p.events = forWrite ? POLLOUT : POLLIN;
    int rc = poll(&p, 1, millis);
    if (rc < 0) return errno == EINTR ? Wait::Interrupted : Wait::Failed;
    if (rc == 0) return Wait::TimedOut;
    // An error or hang-up also ends the wait: the next call on the socket
    // tells what happened.
    if ((p.revents & (p.events | POLLERR | POLLHUP)) != 0) return Wait::Ready;
    return Wait::NotReady;
}

int connectHost(const char *host, int port) noexcept {
    // Fixing the socket type avoids getting the same address once per type.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *list = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &list) != 0 || list == nullptr) {
        report("Failed to resolve host");
        return -1;
    }
    int fd = -1;
    // Each failed attempt reports itself, so reports may exist even when a later address connects.
    for (addrinfo *ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
        if (ai->ai_family != AF_INET || ai->ai_addrlen < sizeof(sockaddr_in))
            continue;
        sockaddr_in addr;
        std::memcpy(&addr, ai->ai_addr, sizeof(addr));
        // No service was given to getaddrinfo(), so the port is filled in here, in network byte
        // order.
        addr.sin_port = htons(static_cast<uint16_t>(port));
        fd = tryAddress(addr);
    }
    freeaddrinfo(list);
    return fd;
}

int sendAll(int fd, const char *data, size_t len) noexcept {
    size_t sent = 0;
    while (sent < len) {
        // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a SIGPIPE. A
        // send may be partial: if 600 of 1000 bytes go out, the next pass sends 400 from data +
        // 600.
        ssize_t n = send(fd, data + sent, len - sent, MSG_NOSIGNAL);
        if (n >= 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            Wait w = waitFor(fd, true, kWaitMillis);
            if (w == Wait::Ready || w == Wait::Interrupted) continue;
            if (w == Wait::TimedOut) errno = ETIMEDOUT;
        }
        report("send failed\n");
        return -1;
    }
    return 0;
}

// room must not be 0, since recv() would then return 0 and read as End. *got is written only for
// Data.
RecvStatus recvSome(int fd, char *dest, size_t room, size_t *got) noexcept {
    for (;;) {
        ssize_t n = recv(fd, dest, room, 0);
        if (n > 0) {
            *got = static_cast<size_t>(n);
            return RecvStatus::Data;
        }
        if (n == 0) return RecvStatus::End;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINPROGRESS) {
            Wait w = waitFor(fd, false, kWaitMillis);
            if (w == Wait::Ready || w == Wait::Interrupted) continue;
            // A peer that goes silent must not pass for the end of the body.
            if (w == Wait::TimedOut) errno = ETIMEDOUT;
        }
        // A reset connection is reported like any other failure: the body
        // is incomplete.
        report("recv failed\n");
        return RecvStatus::Failed;
    }
}

void closeSocket(int fd) noexcept {
    // A negative descriptor is ignored, so the -1 of a failed connectHost() can be passed.
    if (fd >= 0) close(fd);
}

}  // namespace ostrel2::net
