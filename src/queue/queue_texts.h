#pragma once

#include "queue/transfer_queue.h"

#include <QString>
#include <chrono>

// What a cell of the queue's list shows: "Retrieve" or "Send", the paths (invalid UTF-8 as
// replacement marks, a server's control characters escaped), the size in bytes, the state with
// its reason ("Failed: 550 No such file"), the percentage, and the speed while the item moves.
QString QueueCellText(const QueueItem& item, int column);
// The state with the reason of a failed or skipped item.
QString QueueStateText(const QueueItem& item);
// "0:12", "1:02:03".
QString TimeLeftText(std::chrono::seconds left);
// The line above the list: "3 of 12 files, 1 failed, 4.5 of 20.0 MB, 1.2 MB/s, 0:12 left",
// "Paused: ..." while paused, "No transfers" while the queue is empty.
QString QueueTotalsText(const CTransferQueue::Totals& totals, bool paused);
