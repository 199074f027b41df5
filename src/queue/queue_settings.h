#pragma once

// How many files the queue moves at a time, each on a connection of its own: 1 to 4, 2 unless
// the user chose otherwise; stored as "Options/Simultaneous Transfers".
constexpr int MIN_SIMULTANEOUS_TRANSFERS = 1;
constexpr int MAX_SIMULTANEOUS_TRANSFERS = 4;
constexpr int DEFAULT_SIMULTANEOUS_TRANSFERS = 2;

// The stored value, brought into 1 to 4; 2 when none is stored or it is not a number.
int SimultaneousTransfers();
// Stores the value brought into 1 to 4.
void SetSimultaneousTransfers(int count);

// Whether files move on the browsing connection, one at a time inside the window's action, instead
// of through the queue (for servers that allow one login at a time); stored as
// "Options/Transfer On Browsing Connection", off unless chosen.
bool TransfersOnBrowsingConnection();
void SetTransfersOnBrowsingConnection(bool on);
