#pragma once

#include <QRegularExpression>
#include <QString>
#include <optional>

// What a list's filter field lets through: names that contain its text, or, when the text holds
// '*' or '?', names that match it whole as a wildcard pattern ('*' any run of characters, '?'
// one character, every other character itself). Letter case does not count; blanks around the
// text are left out. An empty text lets every name through.
class CNameFilter {
public:
    explicit CNameFilter(const QString& text = QString());

    bool IsEmpty() const { return m_strText.isEmpty(); }
    bool Matches(QStringView name) const;

private:
    QString m_strText;
    std::optional<QRegularExpression> m_pattern;
};
