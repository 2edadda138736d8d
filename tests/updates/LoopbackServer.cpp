/*
 * One thread takes connections in turn, records each request head it has read in full, asks the
 * responder for a Response and writes that out. The destructor stops it through a pipe that each
 * poll here watches; the byte written there is not read back, so later waits see it too.
 * `received` is shared with the test's thread under `lock`, while `held` belongs to the serving
 * thread until it is joined.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace updatestest
{

namespace
{

const char* reasonOf(int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 302: return "Found";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// Port 0 lets the system pick a free port, and getsockname() tells which one it was. The socket
// isn't listening yet, and the caller has to close it.
int loopbackSocket(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        std::abort();
    sockaddr_in where {};
    where.sin_family = AF_INET;
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    where.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof(where)) != 0)
        std::abort();
    socklen_t size = sizeof(where);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
    port = ntohs(where.sin_port);
    return fd;
}

// send() may take just a part, so the loop goes on from `sent`. MSG_NOSIGNAL matters when a client
// hangs up early, as a cancelled request does: without it SIGPIPE would end the test process.
void sendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size())
    {
        const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

} // namespace

Response Response::reply(int status, const std::string& body, const std::string& extraHeaders)
{
    Response r;
    r.head = "HTTP/1.1 " + std::to_string(status) + " " + reasonOf(status) + "\r\nContent-Type: application/json\r\n"
             + "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n";
    r.body = body;
    return r;
}

Response Response::never()
{
    Response r;
    r.kind = Kind::silent;
    return r;
}

// The head announces the full length at once, so the client goes on waiting for the bytes still to
// come.
Response Response::drip(const std::string& body, int dripMs)
{
    auto r = reply(200, body);
    r.kind = Kind::drip;
    r.dripMs = dripMs;
    return r;
}

LoopbackServer::LoopbackServer(Responder responder) : respond(std::move(responder))
{
    listener = loopbackSocket(boundPort);
    if (::listen(listener, 16) != 0 || ::pipe2(stopPipe, O_CLOEXEC) != 0)
        std::abort();
    // Started last, since serve() uses the listener and the pipe.
    thread = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer()
{
    const char stop = 's';
    [[maybe_unused]] const auto n = ::write(stopPipe[1], &stop, 1);
    // Joined before anything is closed: until then the thread may use these descriptors or add to
    // `held`.
    thread.join();
    for (const int fd : held)
        ::close(fd);
    ::close(listener);
    ::close(stopPipe[0]);
    ::close(stopPipe[1]);
}

std::string LoopbackServer::address(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(boundPort) + path;
}

std::vector<std::string> LoopbackServer::requests() const
{
    const std::lock_guard<std::mutex> g(lock);
    return received;
}

int LoopbackServer::requestCount() const
{
    const std::lock_guard<std::mutex> g(lock);
    return static_cast<int>(received.size());
}

int LoopbackServer::refusedPort()
{
    // Closed without ever listening, which leaves a port number that refuses connections unless
    // another process takes it meanwhile.
    int port = 0;
    ::close(loopbackSocket(port));
    return port;
}

// True when `fd` is ready; false on timeout or when the server is asked to stop.
bool LoopbackServer::waitOrStop(int fd, short events, int timeoutMs)
{
    pollfd fds[2] { { fd, events, 0 }, { stopPipe[0], POLLIN, 0 } };
    if (::poll(fds, 2, timeoutMs) <= 0)
        return false;
    // A stop wins over a ready socket. An error or a hang-up also counts as ready and comes out in
    // the call that follows.
    return fds[1].revents == 0 && fds[0].revents != 0;
}

// Waits; true when the server is asked to stop meanwhile.
bool LoopbackServer::stopWithin(int timeoutMs)
{
    pollfd fd { stopPipe[0], POLLIN, 0 };
    return ::poll(&fd, 1, timeoutMs) > 0;
}

bool LoopbackServer::readRequest(int fd, std::string& head)
{
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos)
    {
        // The ten seconds apply to each piece, not to the whole head.
        if (!waitOrStop(fd, POLLIN, 10000))
            return false;
        const auto n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            return false;
        head.append(buffer, static_cast<size_t>(n));
    }
    return true;
}

void LoopbackServer::serve()
{
    for (;;)
    {
        if (!waitOrStop(listener, POLLIN, -1))
            return;
        const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::string head;
        if (!readRequest(fd, head))
        {
            ::close(fd);
            continue;
        }
        {
            const std::lock_guard<std::mutex> g(lock);
            received.push_back(head);
        }
        // Runs on the serving thread and outside the lock, so a responder may itself ask for the
        // count. The request is recorded first, so a client that has its answer is already
        // counted.
        const auto response = respond(head.substr(0, head.find("\r\n")));
        if (response.kind == Response::Kind::silent)
        {
            // Closing it would tell the client at once that no answer comes.
            held.push_back(fd);
            continue;
        }
        sendAll(fd, response.head);
        if (response.kind == Response::Kind::send)
        {
            sendAll(fd, response.body);
        }
        else
        {
            for (const char c : response.body)
            {
                // A long body can take over a minute, so each pause has to end early when the
                // server is stopped.
                if (stopWithin(response.dripMs))
                    break;
                sendAll(fd, std::string(1, c));
            }
        }
        ::shutdown(fd, SHUT_WR);
        ::close(fd);
    }
}

} // namespace updatestest
