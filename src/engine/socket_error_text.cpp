#include "socket_error_text.h"

#include "net/winsock.h"
#include "platform/socket_errors.h"

QString SocketErrorText(int error) {
    return SocketCodeText(SocketErrorFromErrno(error));
}

QString SocketCodeText(int code) {
    CWinSock texts(257); // its text buffer is its own: one per call, whatever the thread
    return QString::fromLatin1(texts.ErrorText(code, ""));
}
