#pragma once

#include <functional>
#include <netinet/in.h>
#include <string>
#include <vector>

// A scripted FTP server on one connection: logs every user in, answers PWD with "/", and
// serves LIST, RETR and STOR over an active data connection with the given handlers.
struct ScriptedServer {
    std::string listing;
    // Serves LIST on the control connection and the client's data port instead of sending
    // listing.
    std::function<void(int control, const sockaddr_in& port)> list;
    // Serves RETR on the control connection and the client's data port.
    std::function<void(int control, const sockaddr_in& port, const std::string& name)> retrieve;
    // Serves STOR the same way.
    std::function<void(int control, const sockaddr_in& port, const std::string& name)> store;
    // Asked first for every command line; true when it has answered the line itself.
    std::function<bool(int control, const std::string& line)> answer;
    std::vector<std::string> received;

    void Serve(int fd);

    static int ConnectTo(const sockaddr_in& port, const char* from = nullptr);
    // A whole transfer as servers do it: the opening reply, the bytes over a connection to the
    // client's data port, its close, then "226 Done".
    static void SendOverData(int control, const sockaddr_in& port, const std::string& bytes,
                             const char* opening = "150 Here\r\n");
};
