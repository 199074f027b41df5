#include "listing_parser.h"

#include "filelist/file_items.h"
#include "filelist/item_rules.h"

#include <QDateTime>
#include <array>

namespace {

constexpr int FIELDS_BEFORE_NAME = 8;

int KindOf(char first) {
    switch (first) {
    case 'd':
        return KIND_DIRECTORY;
    case 'l':
        return KIND_LINK;
    case '-':
    case 's':
        return KIND_FILE;
    default:
        return -1;
    }
}

int MonthOf(std::string_view text) {
    static const std::array<std::string_view, 12> months = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    for (std::size_t i = 0; i < months.size(); ++i) {
        if (text == months[i])
            return int(i) + 1;
    }
    return 0;
}

bool AllDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

// Leading blanks skipped, an optional sign, then digits up to the first other character.
int DecimalValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), 1000000L);
    return int(negative ? -value : value);
}

// The blank-delimited fields before the name, and where the name starts.
struct Fields {
    std::array<std::string_view, FIELDS_BEFORE_NAME> m_text;
    std::array<std::size_t, FIELDS_BEFORE_NAME> m_end; // the blank that ends each field
    int m_nCount = 0;
};

// A field ends at a blank whose preceding character is no blank, counted from the second
// character on, so that the type column always is the first field.
Fields SplitFields(std::string_view line) {
    Fields fields;
    std::size_t start = 0;
    for (std::size_t i = 1; i < line.size() && fields.m_nCount < FIELDS_BEFORE_NAME; ++i) {
        if (line[i] != ' ' || line[i - 1] == ' ')
            continue;
        while (start < i && line[start] == ' ')
            ++start;
        fields.m_text[std::size_t(fields.m_nCount)] = line.substr(start, i - start);
        fields.m_end[std::size_t(fields.m_nCount)] = i;
        ++fields.m_nCount;
        start = i + 1;
    }
    return fields;
}

} // namespace

ListingClock ListingClock::Now() {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    return {{date.year(), date.month(), date.day(), time.hour(), time.minute(), time.second()},
            now.offsetFromUtc()};
}

FILETIME ParseListingDate(std::string_view month, std::string_view day, std::string_view timeOrYear,
                          const ListingClock& clock) {
    CivilTime local{0, MonthOf(month), DecimalValue(day), 0, 0, 0};
    if (local.m_nMonth == 0)
        return 0;
    const std::size_t colon = timeOrYear.find(':');
    if (colon != std::string_view::npos) {
        local.m_nHour = DecimalValue(timeOrYear.substr(0, colon));
        local.m_nMinute = DecimalValue(timeOrYear.substr(colon + 1));
        if (local.m_nHour < 0 || local.m_nHour > 23 || local.m_nMinute < 0 || local.m_nMinute > 59)
            return 0;
        // A recent entry shows no year: it is this year's, unless that lies in the future.
        local.m_nYear = clock.m_now.m_nYear;
        if (IsValidCivilDate(local.m_nYear, local.m_nMonth, local.m_nDay) &&
            FileTimeFromCivil(local) > FileTimeFromCivil(clock.m_now))
            --local.m_nYear;
    } else {
        local.m_nYear = DecimalValue(timeOrYear);
    }
    if (!IsValidCivilDate(local.m_nYear, local.m_nMonth, local.m_nDay))
        return 0;
    const std::int64_t shift = clock.m_nUtcOffset * TICKS_PER_SECOND;
    const FILETIME wallTime = FileTimeFromCivil(local);
    if (shift > 0 && wallTime < FILETIME(shift))
        return 0;
    return wallTime - FILETIME(shift);
}

std::optional<ListingEntry> ParseListingLine(std::string_view line, const ListingClock& clock) {
    if (line.empty())
        return std::nullopt;
    const int kind = KindOf(line[0]);
    if (kind < 0)
        return std::nullopt;
    const Fields fields = SplitFields(line);
    // Without a group column the size, month, day and time-or-year are fields 4 to 7 and the
    // name follows the seventh field.
    const bool noGroup = fields.m_nCount >= 7 && MonthOf(fields.m_text[5]) == 0 &&
                         MonthOf(fields.m_text[4]) != 0 && AllDigits(fields.m_text[3]);
    const int sizeField = noGroup ? 3 : 4;
    const int fieldsBeforeName = noGroup ? 7 : 8;
    if (fields.m_nCount < fieldsBeforeName)
        return std::nullopt;
    const std::size_t separator = fields.m_end[std::size_t(fieldsBeforeName - 1)];
    std::string_view name = line.substr(separator + 1);
    if (name == "." || name == "..")
        return std::nullopt;
    const std::string_view size = fields.m_text[std::size_t(sizeField)];
    ListingEntry entry;
    entry.m_nKind = kind;
    entry.m_strName.assign(name);
    entry.m_nSize = AllDigits(size) ? SizeFromText(size) : 0;
    entry.m_ftModified = ParseListingDate(fields.m_text[std::size_t(sizeField + 1)],
                                          fields.m_text[std::size_t(sizeField + 2)],
                                          fields.m_text[std::size_t(sizeField + 3)], clock);
    return entry;
}
