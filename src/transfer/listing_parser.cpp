#include "listing_parser.h"

#include "ascii_case.h"

#include "filelist/file_items.h"
#include "filelist/item_rules.h"

#include <QDateTime>
#include <array>
#include <initializer_list>
#include <limits>

namespace {

// Where "ls -l" puts things: the date in fields 6 to 8, the name after the eighth field.
constexpr std::size_t USUAL_DATE_FIELD = 5;
constexpr std::size_t FIELDS_BEFORE_NAME = 8;
// Other servers move the date: a group with blanks, no group, a size glued to the group. The
// date is looked for from the third field (type, size, date) to the tenth.
constexpr std::size_t FIRST_DATE_FIELD = 2;
constexpr std::size_t LAST_DATE_FIELD = 9;
constexpr std::size_t MAX_FIELDS = LAST_DATE_FIELD + 3;
// "Mar  3 14:07", "Jan  9  2003": a server that pads the day to two places keeps the date column
// this wide also when it puts the year left ("Mar 11 2007 "); that padding is no part of the name.
constexpr std::size_t DATE_COLUMN_WIDTH = 12;
constexpr std::size_t PADDED_DAY_END = 6;
// "ls -lh" sizes: digits enough for any size in kibibytes, one or a few places after the point.
constexpr std::size_t MAX_UNIT_DIGITS = 16;
constexpr std::size_t MAX_FRACTION_DIGITS = 3;
// IIS writes "<DIR>" and ten blanks where a file has its size and one blank.
constexpr std::size_t DOS_DIR_PADDING = 10;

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

constexpr std::array<std::string_view, 12> MONTHS = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int MonthOf(std::string_view text) {
    for (std::size_t i = 0; i < MONTHS.size(); ++i) {
        if (text == MONTHS[i])
            return int(i) + 1;
    }
    return 0;
}

// "jun", "JUN": only where the shape of the date leaves no doubt that the field is a month.
int MonthOfAnyCase(std::string_view text) {
    for (int month = 1; month <= 12; ++month) {
        if (EqualsIgnoringCase(text, MONTHS[std::size_t(month - 1)]))
            return month;
    }
    return 0;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool AllDigits(std::string_view text) {
    if (text.empty())
        return false;
    for (const char c : text) {
        if (!IsDigit(c))
            return false;
    }
    return true;
}

bool IsNumber(std::string_view text, std::size_t minDigits, std::size_t maxDigits) {
    return text.size() >= minDigits && text.size() <= maxDigits && AllDigits(text);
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
    for (; i < text.size() && IsDigit(text[i]); ++i)
        value = std::min(value * 10 + (text[i] - '0'), 1000000L);
    return int(negative ? -value : value);
}

// "h:mm" or "hh:mm".
bool IsClock(std::string_view text) {
    const std::size_t colon = text.find(':');
    return colon != std::string_view::npos && IsNumber(text.substr(0, colon), 1, 2) &&
           IsNumber(text.substr(colon + 1), 2, 2);
}

bool IsClockOrYear(std::string_view text) {
    return IsClock(text) || IsNumber(text, 4, 4);
}

// "YYYY-MM-DD".
bool IsIsoDate(std::string_view text) {
    return text.size() == 10 && text[4] == '-' && text[7] == '-' &&
           IsNumber(text.substr(0, 4), 4, 4) && IsNumber(text.substr(5, 2), 2, 2) &&
           IsNumber(text.substr(8, 2), 2, 2);
}

int NumericMonthOf(std::string_view text) {
    if (!IsNumber(text, 1, 2))
        return 0;
    const int month = DecimalValue(text);
    return month <= 12 ? month : 0;
}

// Two-digit years 70 to 99 are 19xx, 00 to 69 are 20xx.
int FullYear(int twoDigits) {
    return twoDigits + (twoDigits < 70 ? 2000 : 1900);
}

// Hour and minute of an "hh:mm" text.
void ReadClock(std::string_view text, CivilTime& local) {
    const std::size_t colon = text.find(':');
    local.m_nHour = DecimalValue(text.substr(0, colon));
    local.m_nMinute = DecimalValue(text.substr(colon + 1));
}

// The first position from `from` on that is no blank, but at most `limit`: blanks that pad a
// column, where any further blanks begin the name.
std::size_t SkipPadding(std::string_view line, std::size_t from, std::size_t limit) {
    while (from < limit && from < line.size() && line[from] == ' ')
        ++from;
    return from;
}

bool IsValidClock(const CivilTime& local) {
    return local.m_nHour >= 0 && local.m_nHour <= 23 && local.m_nMinute >= 0 &&
           local.m_nMinute <= 59;
}

// A wall time of the listing's clock, as UTC; 0 when the fields form no valid time.
FILETIME UtcFromLocal(const CivilTime& local, const ListingClock& clock) {
    if (!IsValidCivilDate(local.m_nYear, local.m_nMonth, local.m_nDay) || !IsValidClock(local))
        return 0;
    const std::int64_t shift = clock.m_nUtcOffset * TICKS_PER_SECOND;
    const FILETIME wallTime = FileTimeFromCivil(local);
    if (shift > 0 && wallTime < FILETIME(shift))
        return 0;
    return wallTime - FILETIME(shift);
}

// The month and day of `local` with "hh:mm" (within the last year) or a year.
FILETIME DateWithTimeOrYear(CivilTime local, std::string_view timeOrYear,
                            const ListingClock& clock) {
    if (local.m_nMonth == 0)
        return 0;
    if (timeOrYear.find(':') == std::string_view::npos) {
        local.m_nYear = DecimalValue(timeOrYear);
        return UtcFromLocal(local, clock);
    }
    ReadClock(timeOrYear, local);
    if (!IsValidClock(local))
        return 0;
    // A recent entry shows no year: it is this year's, unless that lies in the future.
    local.m_nYear = clock.m_now.m_nYear;
    if (IsValidCivilDate(local.m_nYear, local.m_nMonth, local.m_nDay) &&
        FileTimeFromCivil(local) > FileTimeFromCivil(clock.m_now))
        --local.m_nYear;
    return UtcFromLocal(local, clock);
}

FILETIME DateFromFields(int month, std::string_view day, std::string_view timeOrYear,
                        const ListingClock& clock) {
    return DateWithTimeOrYear({0, month, DecimalValue(day), 0, 0, 0}, timeOrYear, clock);
}

// The blank-delimited fields at the start of a line: their text and the blank that ends each.
struct Fields {
    std::array<std::string_view, MAX_FIELDS> m_text;
    std::array<std::size_t, MAX_FIELDS> m_start;
    std::array<std::size_t, MAX_FIELDS> m_end;
    std::size_t m_nCount = 0;
};

// A field ends at a blank whose preceding character is no blank, counted from the second
// character on, so that the line's first character always starts the first field. Text after
// the last blank is no field: it can only be a name.
Fields SplitFields(std::string_view line) {
    Fields fields;
    std::size_t start = 0;
    for (std::size_t i = 1; i < line.size() && fields.m_nCount < MAX_FIELDS; ++i) {
        if (line[i] != ' ' || line[i - 1] == ' ')
            continue;
        while (start < i && line[start] == ' ')
            ++start;
        fields.m_text[fields.m_nCount] = line.substr(start, i - start);
        fields.m_start[fields.m_nCount] = start;
        fields.m_end[fields.m_nCount] = i;
        ++fields.m_nCount;
        start = i + 1;
    }
    return fields;
}

std::uint64_t UnitOf(char suffix) {
    switch (suffix) {
    case 'k':
    case 'K':
        return std::uint64_t(1) << 10;
    case 'M':
        return std::uint64_t(1) << 20;
    case 'G':
        return std::uint64_t(1) << 30;
    case 'T':
        return std::uint64_t(1) << 40;
    default:
        return 0;
    }
}

// A size as "ls -lh" shows it: "33.5k", "9.0M", "1G", in units of 1024, rounded to the byte.
std::optional<std::uint64_t> SizeWithUnit(std::string_view field) {
    if (field.size() < 2)
        return std::nullopt;
    const std::uint64_t unit = UnitOf(field.back());
    const std::string_view number = field.substr(0, field.size() - 1);
    const std::size_t point = std::min(number.find('.'), number.size());
    const std::string_view whole = number.substr(0, point);
    const std::string_view fraction = number.substr(std::min(point + 1, number.size()));
    if (unit == 0 || !IsNumber(whole, 1, MAX_UNIT_DIGITS) ||
        (point < number.size() && !IsNumber(fraction, 1, MAX_FRACTION_DIGITS)))
        return std::nullopt;
    const std::uint64_t wholeValue = SizeFromText(whole);
    if (wholeValue > std::numeric_limits<std::uint64_t>::max() / unit - 1)
        return std::nullopt;
    std::uint64_t scale = 1;
    for (std::size_t i = 0; i < fraction.size(); ++i)
        scale *= 10;
    return wholeValue * unit + (SizeFromText(fraction) * unit + scale / 2) / scale;
}

bool IsSize(std::string_view field) {
    return AllDigits(field) || SizeWithUnit(field);
}

// The size is the field before the date. A long group name can run into it
// ("svcgroup123456789"), so the digits that end the field are the size; a field such as "1.5"
// gives none.
std::uint64_t SizeOf(std::string_view field) {
    if (!field.empty() && !IsDigit(field.back())) {
        if (const std::optional<std::uint64_t> size = SizeWithUnit(field))
            return *size;
    }
    std::size_t digits = field.size();
    while (digits > 0 && IsDigit(field[digits - 1]))
        --digits;
    if (digits == field.size() ||
        (digits > 0 && (field[digits - 1] == '.' || field[digits - 1] == ',')))
        return 0;
    return SizeFromText(field.substr(digits));
}

struct DateColumn {
    FILETIME m_ftTime;
    std::size_t m_nNameStart;
};

enum class DateShape { NAMED, NUMERIC };

// An "hh:mm" in the field after `last`, if there is one: it is then the date's last field.
void ReadClockAfter(const Fields& fields, std::size_t& last, CivilTime& local) {
    if (last + 1 < fields.m_nCount && IsClock(fields.m_text[last + 1]))
        ReadClock(fields.m_text[++last], local);
}

// "Oct 08, 2002" and "Oct 08, 2002 09:47": the year is given, a time may follow.
std::optional<DateColumn> CommaDateAt(const Fields& fields, std::size_t i, int month,
                                      const ListingClock& clock) {
    const std::string_view day = fields.m_text[i + 1].substr(0, fields.m_text[i + 1].size() - 1);
    if (!IsNumber(day, 1, 2) || !IsNumber(fields.m_text[i + 2], 4, 4))
        return std::nullopt;
    CivilTime local{DecimalValue(fields.m_text[i + 2]), month, DecimalValue(day), 0, 0, 0};
    std::size_t last = i + 2;
    ReadClockAfter(fields, last, local);
    return DateColumn{UtcFromLocal(local, clock), fields.m_end[last] + 1};
}

// Month name, day, time or year; the name follows one blank after the date column.
std::optional<DateColumn> NamedDateAt(std::string_view line, const Fields& fields, std::size_t i,
                                      const ListingClock& clock) {
    const int month = MonthOf(fields.m_text[i]);
    if (month == 0)
        return std::nullopt;
    const std::string_view timeOrYear = fields.m_text[i + 2];
    if (fields.m_text[i + 1].ends_with(','))
        return CommaDateAt(fields, i, month, clock);
    if (!IsNumber(fields.m_text[i + 1], 1, 2) || !IsClockOrYear(timeOrYear))
        return std::nullopt;
    const std::size_t column = fields.m_start[i];
    const bool paddedColumn =
        fields.m_end[i + 1] == column + PADDED_DAY_END && IsNumber(timeOrYear, 4, 4);
    const std::size_t nameStart = SkipPadding(line, fields.m_end[i + 2] + 1,
                                              paddedColumn ? column + DATE_COLUMN_WIDTH + 1 : 0);
    return DateColumn{DateFromFields(month, fields.m_text[i + 1], timeOrYear, clock), nameStart};
}

// The parts of a date written as one field, split by one separator: "24-04-2003" has three,
// "10-08" two.
struct DateParts {
    std::array<std::string_view, 3> m_part;
    std::size_t m_nCount = 0;
    char m_cSeparator = 0;
};

std::optional<DateParts> SplitDateField(std::string_view text) {
    const std::size_t first = text.find_first_of("-./");
    if (first == 0 || first == std::string_view::npos)
        return std::nullopt;
    DateParts parts;
    parts.m_cSeparator = text[first];
    for (std::size_t start = 0;;) {
        if (parts.m_nCount == parts.m_part.size())
            return std::nullopt;
        const std::size_t end = std::min(text.find(parts.m_cSeparator, start), text.size());
        parts.m_part[parts.m_nCount++] = text.substr(start, end - start);
        if (end == text.size())
            return parts;
        start = end + 1;
    }
}

// Day and month from two numbers in either order: a number above 12 can only be the day;
// otherwise `dayFirst` decides.
bool ReadDayAndMonth(std::string_view first, std::string_view second, bool dayFirst,
                     CivilTime& local) {
    if (!IsNumber(first, 1, 2) || !IsNumber(second, 1, 2))
        return false;
    const int one = DecimalValue(first);
    const int other = DecimalValue(second);
    if (one > 12 || other > 12)
        dayFirst = one > 12;
    local.m_nDay = dayFirst ? one : other;
    local.m_nMonth = dayFirst ? other : one;
    return true;
}

// A whole date in one field: "08-Oct-02" (month in any case, two- or four-digit year), year
// first ("2004.07.15", "1999/10/12"), or year last, with the day first after '-' and '.'
// ("24-04-2003", "24.04.2003") and the month first after '/' ("10/08/2002").
bool ReadDateField(std::string_view text, CivilTime& local) {
    const std::optional<DateParts> parts = SplitDateField(text);
    if (!parts || parts->m_nCount != 3)
        return false;
    const std::array<std::string_view, 3>& part = parts->m_part;
    const int monthName = parts->m_cSeparator == '-' ? MonthOfAnyCase(part[1]) : 0;
    if (monthName != 0) {
        const bool shortYear = IsNumber(part[2], 2, 2);
        if (!IsNumber(part[0], 1, 2) || !(shortYear || IsNumber(part[2], 4, 4)))
            return false;
        const int year = DecimalValue(part[2]);
        local = {shortYear ? FullYear(year) : year, monthName, DecimalValue(part[0]), 0, 0, 0};
        return true;
    }
    if (IsNumber(part[0], 4, 4)) {
        local.m_nYear = DecimalValue(part[0]);
        return ReadDayAndMonth(part[2], part[1], true, local);
    }
    if (!IsNumber(part[2], 4, 4))
        return false;
    local.m_nYear = DecimalValue(part[2]);
    return ReadDayAndMonth(part[0], part[1], parts->m_cSeparator != '/', local);
}

// "10-08": month and day, with the year or the time in a field of its own.
bool ReadMonthDayField(std::string_view text, CivilTime& local) {
    const std::optional<DateParts> parts = SplitDateField(text);
    return parts && parts->m_nCount == 2 && parts->m_cSeparator == '-' &&
           ReadDayAndMonth(parts->m_part[0], parts->m_part[1], false, local);
}

// A date written in one field, optionally followed by "hh:mm"; or month and day in one field
// followed by a year (and optionally "hh:mm") or by "hh:mm" alone.
std::optional<DateColumn> DateFieldAt(const Fields& fields, std::size_t i,
                                      const ListingClock& clock) {
    CivilTime local{0, 0, 0, 0, 0, 0};
    std::size_t last = i;
    if (ReadDateField(fields.m_text[i], local)) {
        ReadClockAfter(fields, last, local);
        return DateColumn{UtcFromLocal(local, clock), fields.m_end[last] + 1};
    }
    if (i + 1 >= fields.m_nCount || !ReadMonthDayField(fields.m_text[i], local) ||
        !IsClockOrYear(fields.m_text[++last]))
        return std::nullopt;
    if (IsClock(fields.m_text[last]))
        return DateColumn{DateWithTimeOrYear(local, fields.m_text[last], clock),
                          fields.m_end[last] + 1};
    local.m_nYear = DecimalValue(fields.m_text[last]);
    ReadClockAfter(fields, last, local);
    return DateColumn{UtcFromLocal(local, clock), fields.m_end[last] + 1};
}

// "YYYY-MM-DD" and an optional "hh:mm": the year is given, so no guess about it.
std::optional<DateColumn> IsoDateAt(const Fields& fields, std::size_t i,
                                    const ListingClock& clock) {
    return IsIsoDate(fields.m_text[i]) ? DateFieldAt(fields, i, clock) : std::nullopt;
}

// Month number, day, time or year ("3 29 03:26").
std::optional<DateColumn> NumericDateAt(const Fields& fields, std::size_t i,
                                        const ListingClock& clock) {
    const int month = NumericMonthOf(fields.m_text[i]);
    if (month == 0 || !IsNumber(fields.m_text[i + 1], 1, 2) ||
        DecimalValue(fields.m_text[i + 1]) > 31 || !IsClockOrYear(fields.m_text[i + 2]))
        return std::nullopt;
    return DateColumn{DateFromFields(month, fields.m_text[i + 1], fields.m_text[i + 2], clock),
                      fields.m_end[i + 2] + 1};
}

std::optional<DateColumn> DateAt(std::string_view line, const Fields& fields, std::size_t i,
                                 DateShape shape, const ListingClock& clock) {
    if (i >= fields.m_nCount)
        return std::nullopt;
    const bool threeFields = i + 2 < fields.m_nCount;
    if (shape == DateShape::NUMERIC) {
        if (threeFields) {
            if (auto date = NumericDateAt(fields, i, clock))
                return date;
        }
        return DateFieldAt(fields, i, clock);
    }
    if (threeFields) {
        if (auto date = NamedDateAt(line, fields, i, clock))
            return date;
    }
    return IsoDateAt(fields, i, clock);
}

struct FoundDate {
    DateColumn m_column;
    std::size_t m_nField;
};

// The date where "ls -l" puts it, else the first field that starts a date; numeric shapes other
// than ISO's are taken only where no month name or ISO date is found.
std::optional<FoundDate> FindDate(std::string_view line, const Fields& fields,
                                  const ListingClock& clock) {
    for (const DateShape shape : {DateShape::NAMED, DateShape::NUMERIC}) {
        if (auto date = DateAt(line, fields, USUAL_DATE_FIELD, shape, clock))
            return FoundDate{*date, USUAL_DATE_FIELD};
        for (std::size_t i = FIRST_DATE_FIELD; i <= LAST_DATE_FIELD; ++i) {
            if (i == USUAL_DATE_FIELD)
                continue;
            if (auto date = DateAt(line, fields, i, shape, clock))
                return FoundDate{*date, i};
        }
    }
    return std::nullopt;
}

// Fields 6 to 8 look like a date column whose month is not known (a month in capitals or in
// another language): a day of one or two digits and a time or year that starts with a digit
// after it, and field 5 a number.
bool HasUnknownDateColumn(const Fields& fields) {
    return fields.m_nCount >= FIELDS_BEFORE_NAME &&
           AllDigits(fields.m_text[USUAL_DATE_FIELD - 1]) &&
           IsNumber(fields.m_text[USUAL_DATE_FIELD + 1], 1, 2) &&
           IsDigit(fields.m_text[USUAL_DATE_FIELD + 2].front());
}

// A UNIX line whose date has no known shape is read by field position: size in field 5, date in
// fields 6 to 8, the name after them.
ListingEntry ParseByPosition(std::string_view line, const Fields& fields, int kind,
                             const ListingClock& clock) {
    return ListingEntry{kind, std::string(line.substr(fields.m_end[FIELDS_BEFORE_NAME - 1] + 1)),
                        SizeFromText(fields.m_text[USUAL_DATE_FIELD - 1]),
                        ParseListingDate(fields.m_text[USUAL_DATE_FIELD],
                                         fields.m_text[USUAL_DATE_FIELD + 1],
                                         fields.m_text[USUAL_DATE_FIELD + 2], clock)};
}

// A UNIX line without a date: type, links, owner, group, size, name. The size is the first
// size from field 5 on (a group with blanks moves it right) and the name follows it. The links
// must be a number, else the line is text such as "ls: cannot access 'x': No such file or
// directory"; a name that is empty or begins with a month name is a date column cut short.
std::optional<ListingEntry> ParseDateless(std::string_view line, const Fields& fields, int kind) {
    if (fields.m_nCount < USUAL_DATE_FIELD || !AllDigits(fields.m_text[1]))
        return std::nullopt;
    for (std::size_t i = USUAL_DATE_FIELD - 1; i < fields.m_nCount; ++i) {
        if (!IsSize(fields.m_text[i]))
            continue;
        const std::string_view name = line.substr(fields.m_end[i] + 1);
        if (name.empty() || MonthOf(name.substr(0, name.find(' '))) != 0)
            return std::nullopt;
        return ListingEntry{kind, std::string(name), SizeOf(fields.m_text[i]), 0};
    }
    return std::nullopt;
}

std::optional<ListingEntry> ParseUnixLine(std::string_view line, int kind,
                                          const ListingClock& clock) {
    const Fields fields = SplitFields(line);
    if (const std::optional<FoundDate> date = FindDate(line, fields, clock))
        return ListingEntry{kind, std::string(line.substr(date->m_column.m_nNameStart)),
                            SizeOf(fields.m_text[date->m_nField - 1]), date->m_column.m_ftTime};
    if (HasUnknownDateColumn(fields))
        return ParseByPosition(line, fields, kind, clock);
    return ParseDateless(line, fields, kind);
}

// "MM-DD-YY" or "MM-DD-YYYY"; two-digit years 70 to 99 are 19xx, 00 to 69 are 20xx.
bool ReadDosDate(std::string_view text, CivilTime& local) {
    if ((text.size() != 8 && text.size() != 10) || text[2] != '-' || text[5] != '-' ||
        !IsNumber(text.substr(0, 2), 2, 2) || !IsNumber(text.substr(3, 2), 2, 2) ||
        !AllDigits(text.substr(6)))
        return false;
    local.m_nMonth = DecimalValue(text.substr(0, 2));
    local.m_nDay = DecimalValue(text.substr(3, 2));
    local.m_nYear = DecimalValue(text.substr(6));
    if (text.size() == 8)
        local.m_nYear = FullYear(local.m_nYear);
    return true;
}

// "hh:mm" of a 24-hour clock, or "hh:mmAM" / "hh:mmPM" of a 12-hour one.
bool ReadDosTime(std::string_view text, CivilTime& local) {
    const bool afternoon = text.ends_with("PM");
    const bool twelveHour = afternoon || text.ends_with("AM");
    const std::string_view clock = twelveHour ? text.substr(0, text.size() - 2) : text;
    if (!IsClock(clock))
        return false;
    ReadClock(clock, local);
    if (twelveHour) {
        // 12 AM is midnight, 12 PM noon; hour 0 or past 12 is made 24, which no time accepts.
        const bool valid = local.m_nHour >= 1 && local.m_nHour <= 12;
        local.m_nHour = valid ? local.m_nHour % 12 + (afternoon ? 12 : 0) : 24;
    }
    return true;
}

// Digits, optionally in groups of three split by ',' or '.' ("1,234,567").
bool ReadDosSize(std::string_view text, std::uint64_t& size) {
    const std::size_t first = std::min(text.find_first_of(",."), text.size());
    const bool grouped = first < text.size();
    if (first == 0 || (grouped && first > 3) || (text.size() - first) % 4 != 0)
        return false;
    size = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool separatorPlace = i >= first && (i - first) % 4 == 0;
        if (separatorPlace ? text[i] != text[first] : !IsDigit(text[i]))
            return false;
        if (!separatorPlace)
            size = size * 10 + std::uint64_t(text[i] - '0');
    }
    return true;
}

// "02-05-13  03:04PM       <DIR>          My Documents" and
// "04-27-2000  12:09                 1234 setup log.txt".
std::optional<ListingEntry> ParseDosLine(std::string_view line, const ListingClock& clock) {
    const Fields fields = SplitFields(line);
    CivilTime local{0, 0, 0, 0, 0, 0};
    if (fields.m_nCount < 3 || !ReadDosDate(fields.m_text[0], local) ||
        !ReadDosTime(fields.m_text[1], local))
        return std::nullopt;
    ListingEntry entry{KIND_FILE, {}, 0, UtcFromLocal(local, clock)};
    std::size_t nameStart = fields.m_end[2] + 1;
    if (fields.m_text[2] == "<DIR>") {
        entry.m_nKind = KIND_DIRECTORY;
        nameStart = SkipPadding(line, nameStart, fields.m_end[2] + DOS_DIR_PADDING);
    } else if (!ReadDosSize(fields.m_text[2], entry.m_nSize)) {
        return std::nullopt;
    }
    entry.m_strName.assign(line.substr(nameStart));
    return entry;
}

std::optional<ListingEntry> ParseAnyLine(std::string_view line, const ListingClock& clock) {
    if (line.empty())
        return std::nullopt;
    const int kind = KindOf(line[0]);
    if (kind >= 0)
        return ParseUnixLine(line, kind, clock);
    if (IsDigit(line[0]))
        return ParseDosLine(line, clock);
    return std::nullopt;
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
    return DateFromFields(MonthOf(month), day, timeOrYear, clock);
}

std::optional<ListingEntry> ParseListingLine(std::string_view line, const ListingClock& clock) {
    std::optional<ListingEntry> entry = ParseAnyLine(line, clock);
    if (entry && (entry->m_strName == "." || entry->m_strName == ".."))
        return std::nullopt;
    return entry;
}
