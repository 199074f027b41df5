/*
 * Trims the typed text and compiles a pattern only when it holds a wildcard; otherwise matching is
 * a case-insensitive substring test.
 */
#include "name_filter.h"

namespace {

// Literal runs are escaped, '*' becomes '.*' and '?' becomes '.', and the pattern is anchored:
// "a*.txt" matches "ab.txt" but not "xab.txt".
QRegularExpression WildcardPattern(QStringView text) {
    QString pattern;
    QString literal;
    for (const QChar c : text) {
        if (c != QLatin1Char('*') && c != QLatin1Char('?')) {
            literal += c;
            continue;
        }
        pattern += QRegularExpression::escape(literal);
        literal.clear();
        pattern += c == QLatin1Char('*') ? QStringLiteral(".*") : QStringLiteral(".");
    }
    pattern += QRegularExpression::escape(literal);
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption);
}

} // namespace

CNameFilter::CNameFilter(const QString& text) : m_strText(text.trimmed()) {
    if (m_strText.contains(QLatin1Char('*')) || m_strText.contains(QLatin1Char('?')))
        m_pattern = WildcardPattern(m_strText);
}

bool CNameFilter::Matches(QStringView name) const {
    if (m_pattern)
        return m_pattern->match(name).hasMatch();
    // An empty text is contained in every name, so all pass.
    return name.contains(m_strText, Qt::CaseInsensitive);
}
