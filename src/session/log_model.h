#pragma once

#include <QAbstractListModel>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <optional>

// The lines of the log, bounded in number and in characters: past either bound the oldest go,
// and the log says so in one line of its own above the newest it keeps (the newest line always
// stays). Lines are numbered from the first ever added.
class CLogLines {
public:
    static constexpr std::size_t MAX_LINES = 100000;
    // 32 MiB of text: a hundred thousand lines of server text cut at its longest would be
    // gigabytes.
    static constexpr std::size_t MAX_CHARACTERS = std::size_t(16) << 20;

    explicit CLogLines(std::size_t maxLines = MAX_LINES,
                       std::size_t maxCharacters = MAX_CHARACTERS);

    void Append(QString line);
    // The kept lines are numbers [First(), End()); First() is also how many were dropped.
    std::uint64_t First() const { return m_nFirst; }
    std::uint64_t End() const { return m_nFirst + m_lines.size(); }
    // A kept line; the number must lie in [First(), End()).
    const QString& At(std::uint64_t number) const { return m_lines[number - m_nFirst]; }
    // What the log shows: the note on dropped lines, if any, then the kept lines, oldest first.
    QStringList Shown() const;
    QString DroppedNote(std::uint64_t dropped) const;

private:
    std::size_t m_nMaxLines;
    std::size_t m_nMaxCharacters;
    std::size_t m_nCharacters = 0;
    std::uint64_t m_nFirst = 0;
    std::deque<QString> m_lines;
};

// The log as one column of rows. Lines added are kept pending and reach the views in one
// change of each kind at ShowPending, so that a burst of lines costs the views one update,
// not one per line. The rows are the note on dropped lines, if any, then the kept lines.
class CLogModel : public QAbstractListModel {
public:
    explicit CLogModel(std::size_t maxLines = CLogLines::MAX_LINES,
                       std::size_t maxCharacters = CLogLines::MAX_CHARACTERS,
                       QObject* parent = nullptr);

    void Append(QString line);
    // Tells the views of every line added and dropped since the last call.
    void ShowPending();
    // Every line added so far, the pending ones included, as the log will show them.
    QStringList Lines() const { return m_lines.Shown(); }
    // The number of the line a row shows, as the views know the rows; nothing for the note's.
    std::optional<std::uint64_t> LineNumber(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    // Removes the rows of lines dropped since they were shown.
    void RemoveDroppedRows();
    // Shows the note once lines were dropped, with their count as it is now.
    void ShowDroppedNote();
    void AppendNewRows();
    int NoteRows() const { return m_nNoteCount > 0 ? 1 : 0; }

    CLogLines m_lines;
    // What the views know: lines [m_nShownFirst, m_nShownEnd), below the note if there is one.
    std::uint64_t m_nShownFirst = 0;
    std::uint64_t m_nShownEnd = 0;
    // The dropped lines the note's row tells of; no row while none were.
    std::uint64_t m_nNoteCount = 0;
};
