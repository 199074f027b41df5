/*
 * Serves one FTP control connection line by line. It greets with 220, strips CR and LF from each
 * command, records the command in received and lets answer claim it first. Otherwise it replies by
 * the command's first four characters. The PORT arguments become the sockaddr that LIST, RETR,
 * STOR and SendOverData connect back to, so PORT must come before them. The loop ends at QUIT, or
 * when ReadLine returns empty at end of stream.
 */
#include "scripted_ftp_server.h"

#include "loopback_peer.h"

#include <arpa/inet.h>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

void ScriptedServer::Serve(int fd) {
    LoopbackPeer::Send(fd, "220 Scripted\r\n");
    sockaddr_in port{};
    for (std::string line = LoopbackPeer::ReadLine(fd); !line.empty();
         line = LoopbackPeer::ReadLine(fd)) {
        // Stripped before taking the verb, so a three-letter command such as PWD compares equal.
        line = line.substr(0, line.find_first_of("\r\n"));
        received.push_back(line);
        const std::string verb = line.substr(0, 4);
        if (answer && answer(fd, line))
            continue;
        if (verb == "USER")
            LoopbackPeer::Send(fd, "331 Password\r\n");
        else if (verb == "PWD")
            LoopbackPeer::Send(fd, "257 \"/\" is current\r\n");
        else if (verb == "PORT") {
            unsigned a, b, c, d, p1, p2;
            std::sscanf(line.c_str() + 5, "%u,%u,%u,%u,%u,%u", &a, &b, &c, &d, &p1, &p2);
            port.sin_family = AF_INET;
            port.sin_addr.s_addr = htonl((a << 24) | (b << 16) | (c << 8) | d);
            port.sin_port = htons(static_cast<std::uint16_t>((p1 << 8) | p2));
            LoopbackPeer::Send(fd, "200 PORT ok\r\n");
        } else if (verb == "LIST") {
            if (list)
                list(fd, port);
            else
                SendOverData(fd, port, listing, "150 Listing\r\n");
        } else if (verb == "RETR") {
            // retrieve is called without a check, so a test that sends RETR must set it.
            retrieve(fd, port, line.substr(5));
        } else if (verb == "STOR" && store) {
            store(fd, port, line.substr(5));
        } else if (verb == "QUIT") {
            LoopbackPeer::Send(fd, "221 Bye\r\n");
            return;
        } else
            LoopbackPeer::Send(fd, verb == "PASS" ? "230 In\r\n" : "200 OK\r\n");
    }
}

void ScriptedServer::SendOverData(int control, const sockaddr_in& port, const std::string& bytes,
                                  const char* opening) {
    LoopbackPeer::Send(control, opening);
    const int data = ConnectTo(port);
    LoopbackPeer::Send(data, bytes);
    ::close(data);
    LoopbackPeer::Send(control, "226 Done\r\n");
}

int ScriptedServer::ConnectTo(const sockaddr_in& port, const char* from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binding to the from address before connect makes the data connection come from that address,
    // on a port the kernel chooses.
    if (from) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &source.sin_addr);
        ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof(source));
    }
    ::connect(fd, reinterpret_cast<const sockaddr*>(&port), sizeof(port));
    return fd;
}
