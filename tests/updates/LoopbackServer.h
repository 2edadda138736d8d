#pragma once

// A small HTTP server on 127.0.0.1 and an ephemeral port, started and stopped by a test.
// It answers one connection at a time with whatever the test's responder says.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace updatestest
{

struct Response
{
    enum class Kind
    {
        send,   // the bytes, then close
        silent, // read the request, then never answer (held open until the server stops)
        drip    // the head, then the body one byte every `dripMs`
    };

    Kind kind = Kind::send;
    std::string head; // status line and headers, ending in a blank line
    std::string body;
    int dripMs = 0;

    // A complete reply with a JSON content type and a content length.
    static Response reply(int status, const std::string& body, const std::string& extraHeaders = {});
    static Response never();
    static Response drip(const std::string& body, int dripMs);
};

class LoopbackServer
{
public:
    using Responder = std::function<Response(const std::string& requestLine)>;

    explicit LoopbackServer(Responder responder);
    ~LoopbackServer();

    int port() const noexcept { return boundPort; }
    std::string address(const std::string& path = "/api/updates") const;

    // The requests received so far, each the whole head as sent.
    std::vector<std::string> requests() const;
    int requestCount() const;

    // A loopback port where nothing listens.
    static int refusedPort();

private:
    void serve();
    bool readRequest(int fd, std::string& head);
    bool waitOrStop(int fd, short events, int timeoutMs);
    bool stopWithin(int timeoutMs);

    Responder respond;
    int listener = -1;
    int stopPipe[2] { -1, -1 };
    int boundPort = 0;
    std::vector<int> held;
    mutable std::mutex lock;
    std::vector<std::string> received;
    std::thread thread;
};

} // namespace updatestest
