#pragma once

#include <functional>
#include <netinet/in.h>
#include <string>
#include <vector>

// A scripted FTP server on one connection: logs every user in, answers PWD with "/", and
// serves LIST and RETR over an active data connection with the given handlers.
struct ScriptedServer {
    std::string listing;
    // Serves RETR on the control and data connections; data is -1 before it is opened.
    std::function<void(int control, const sockaddr_in& port, const std::string& name)> retrieve;
    // Asked first for every command line; true when it has answered the line itself.
    std::function<bool(int control, const std::string& line)> answer;
    std::vector<std::string> received;

    void Serve(int fd);

    static int ConnectTo(const sockaddr_in& port, const char* from = nullptr);
};
