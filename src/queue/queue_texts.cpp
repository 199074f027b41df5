/*
 * Turns queue items and totals into the strings that the queue's list and its totals line show.
 * QueueCellText picks a formatter for each column, and these read only the item's own fields.
 * QueueTotalsText joins the parts of a Totals in a fixed order and leaves out the failed, skipped
 * and speed parts while they are zero. Remote paths and reasons go through LogTextFromBytes, and
 * local paths go through Utf8ForDisplay.
 */
#include "queue_texts.h"

#include "platform/utf8_text.h"
#include "session/log_text.h"
#include "transfer/byte_amounts.h"

#include <QStringList>

namespace {

QString ProgressText(const QueueItem& item) {
    // A done item shows 100% even when its size was never known. Otherwise an unknown size shows
    // nothing, and a zero size shows 0%, which also keeps the division below from dividing by
    // zero.
    if (item.m_state == QueueState::Done)
        return QStringLiteral("100%");
    if (!item.m_bSizeKnown)
        return QString();
    if (item.m_nSize == 0)
        return QStringLiteral("0%");
    // In 128 bits: a 64-bit count times 100 could overflow.
    const auto percent = static_cast<unsigned __int128>(item.m_nMoved) * 100 / item.m_nSize;
    // The moved count may pass the size, so the result is capped at 100. For example, 1500 of 2000
    // bytes gives 150000 / 2000 = 75%.
    return QStringLiteral("%1%").arg(unsigned(std::min<unsigned __int128>(percent, 100)));
}

QString SpeedText(const QueueItem& item) {
    // Speed shows only while the item moves and its rate is above zero, so finished rows and a
    // file with no rate yet stay blank.
    if (item.m_state != QueueState::Moving || item.m_nBytesPerSecond == 0)
        return QString();
    return ByteRateText(item.m_nBytesPerSecond);
}

QString FilesText(const CTransferQueue::Totals& totals) {
    // The singular wording is used only when the queue holds exactly one file, as in "0 of 1
    // file".
    return totals.m_nFiles == 1
               ? QStringLiteral("%1 of 1 file").arg(totals.m_nDone)
               : QStringLiteral("%1 of %2 files").arg(totals.m_nDone).arg(totals.m_nFiles);
}

} // namespace

QString QueueStateText(const QueueItem& item) {
    // Indexed by the enum's value, so this order must match QueueState: Waiting, Moving, Done,
    // Failed, Skipped.
    static const char* const NAMES[] = {"Waiting", "Moving", "Done", "Failed", "Skipped"};
    const QString name = QLatin1String(NAMES[int(item.m_state)]);
    const bool hasReason =
        item.m_state == QueueState::Failed || item.m_state == QueueState::Skipped;
    // Only a failed or skipped item adds a reason, and only when it has one.
    if (!hasReason || item.m_strReason.isEmpty())
        return name;
    // The reason may hold the server's text: its control characters show escaped.
    return name + QStringLiteral(": ") + LogTextFromBytes(item.m_strReason.toStdString());
}

QString QueueCellText(const QueueItem& item, int column) {
    switch (column) {
    case CTransferQueue::COLUMN_DIRECTION:
        return item.m_bRetrieve ? QStringLiteral("Retrieve") : QStringLiteral("Send");
    case CTransferQueue::COLUMN_LOCAL:
        return Utf8ForDisplay(
            QByteArrayView(item.m_strLocal.data(), qsizetype(item.m_strLocal.size())));
    case CTransferQueue::COLUMN_REMOTE:
        return LogTextFromBytes(item.m_strRemote);
    case CTransferQueue::COLUMN_SIZE:
        return item.m_bSizeKnown ? QString::number(item.m_nSize) : QString();
    case CTransferQueue::COLUMN_STATE:
        return QueueStateText(item);
    case CTransferQueue::COLUMN_PROGRESS:
        return ProgressText(item);
    case CTransferQueue::COLUMN_SPEED:
        return SpeedText(item);
    default:
        return QString();
    }
}

QString TimeLeftText(std::chrono::seconds left) {
    const long long seconds = left.count();
    const auto twoDigits = [](long long value) {
        // Pads with zeros to two digits, so 5 becomes "05".
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    // Under an hour the text is minutes and seconds, with minutes unpadded, so 72 s gives "1:12".
    // From an hour on, hours lead, so 3723 s gives "1:02:03".
    if (seconds < 3600)
        return QStringLiteral("%1:%2").arg(seconds / 60).arg(twoDigits(seconds % 60));
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600)
        .arg(twoDigits(seconds / 60 % 60), twoDigits(seconds % 60));
}

QString QueueTotalsText(const CTransferQueue::Totals& totals, bool paused) {
    // An empty queue shows no byte totals at all.
    if (totals.m_nFiles == 0)
        return paused ? QStringLiteral("Paused: no transfers") : QStringLiteral("No transfers");
    QStringList parts{FilesText(totals)};
    if (totals.m_nFailed > 0)
        parts << QStringLiteral("%1 failed").arg(totals.m_nFailed);
    if (totals.m_nSkipped > 0)
        parts << QStringLiteral("%1 skipped").arg(totals.m_nSkipped);
    parts << ByteAmountsText(totals.m_nBytesDone, totals.m_nBytes);
    // Rate and time left appear only when known; CurrentTotals leaves both empty while nothing
    // moves.
    if (totals.m_nBytesPerSecond > 0)
        parts << ByteRateText(totals.m_nBytesPerSecond);
    if (totals.m_timeLeft)
        parts << TimeLeftText(*totals.m_timeLeft) + QStringLiteral(" left");
    const QString text = parts.join(QStringLiteral(", "));
    return paused ? QStringLiteral("Paused: ") + text : text;
}
