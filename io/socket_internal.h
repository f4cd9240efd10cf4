// The socket layer under the HTTP client: IPv4 name resolution, a
// non-blocking connect with a time-out, and sends and receives that wait
// with poll() and retry on EINTR.
#ifndef OSTREL2_IO_SOCKET_INTERNAL_H
#define OSTREL2_IO_SOCKET_INTERNAL_H

#include <cstddef>
#include <sys/types.h>

namespace ostrel2::net {

// How long a connect, send or receive waits for the socket to become ready.
inline constexpr int kWaitMillis = 60 * 1000;

// Failed: the wait itself failed; NotReady: it ended without the socket
// becoming ready (an invalid descriptor).
enum class Wait { Ready, TimedOut, Interrupted, Failed, NotReady };

// Waits until fd can be written (forWrite) or read.
Wait waitFor(int fd, bool forWrite, int millis) noexcept;

// Resolves host (IPv4) and connects to the first address that accepts,
// leaving the socket non-blocking. Every failure is reported in the HTTP
// domain; -1 when no address could be reached.
int connectHost(const char *host, int port) noexcept;

// Sends all len bytes; 0, or -1 after a report ("send failed\n").
int sendAll(int fd, const char *data, size_t len) noexcept;

// Result of one receive.
enum class RecvStatus { Data, End, Failed };

// Receives up to room bytes into dest, waiting for data when none is there
// yet. Data sets *got; End is an orderly end of the stream; Failed (after a
// report) covers a reset connection, a time-out and every other error.
RecvStatus recvSome(int fd, char *dest, size_t room, size_t *got) noexcept;

void closeSocket(int fd) noexcept;

}  // namespace ostrel2::net

#endif  // OSTREL2_IO_SOCKET_INTERNAL_H
