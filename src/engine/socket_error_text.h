#pragma once

#include <QString>

// The error text of an errno value, from the socket error table the browsing log uses too
// ("WinSock error 10061: Connection refused").
QString SocketErrorText(int error);

// The text of a code of the socket error table itself, such as a host lookup's.
QString SocketCodeText(int code);
