/*
 * Collects listing text and turns it into sorted rows, either on the caller's thread or on one it
 * starts. m_bStop lets the destructor cut a running sort short.
 */
#include "listing_fill.h"

#include <system_error>

CListingFill::CListingFill(const ListingClock& clock, FILETIME parentTime, ListingFormat format)
    : m_rows(clock, parentTime, format) {}

CListingFill::~CListingFill() {
    m_bStop = true;
    if (m_thread.joinable())
        m_thread.join();
}

void CListingFill::Keep(std::string_view text) {
    m_strKept.append(text);
}

void CListingFill::Parse(std::string_view text) {
    if (!m_strKept.empty()) {
        m_rows.Add(m_strKept);
        // Swapping with an empty string frees the kept buffer, which clear need not do.
        std::string().swap(m_strKept);
    }
    m_rows.Add(text);
}

bool CListingFill::FinishOnThread(std::function<void()> ready) {
    try {
        m_thread = std::thread([this, ready = std::move(ready)] {
            Complete();
            // m_bStop is set by the destructor, which then joins, so ready is skipped.
            if (!m_bStop)
                ready();
        });
    } catch (const std::system_error&) {
        return false;
    }
    m_bFinishing = true;
    return true;
}

void CListingFill::Finish() {
    Complete();
}

CListingRows& CListingFill::Rows() {
    if (m_thread.joinable())
        m_thread.join();
    m_bFinishing = false;
    return m_rows;
}

void CListingFill::Complete() {
    Parse({});
    m_rows.EndText();
    m_rows.Sort(m_bStop);
}
