#pragma once

#include "transfer/listing_rows.h"

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

// One listing on its way into the remote list, built so that the window never waits for a
// large one: its text becomes rows on the data connection's receive thread once that hands its
// blocks on, and at the end of the text the rows are sorted on a thread of their own, which
// posts its end. One thread uses it at a time: the window, the receive thread once the window
// has handed it the blocks, the sorting thread once reading has ended, the window again once
// sorting has ended.
class CListingFill {
public:
    CListingFill(const ListingClock& clock, FILETIME parentTime,
                 ListingFormat format = ListingFormat::List);
    // Stops a running sort between two of its steps and waits for its thread.
    ~CListingFill();
    CListingFill(const CListingFill&) = delete;
    CListingFill& operator=(const CListingFill&) = delete;

    // Text the window takes while the receive thread is about to take over: kept as it is for
    // whichever thread parses next, so that the window parses none of it. Bounded by the
    // receive thread's own queue, which fills no further until the hand-over.
    void Keep(std::string_view text);
    // Makes rows of what was kept, then of the text.
    void Parse(std::string_view text);
    // The end of the text: what is left becomes rows and they are sorted on a thread of their
    // own, which then calls ready (which must only post). False, nothing started, when no
    // thread can be made.
    bool FinishOnThread(std::function<void()> ready);
    // The same on the calling thread.
    void Finish();
    // Between FinishOnThread and the window's taking of the rows.
    bool IsFinishing() const { return m_bFinishing; }
    // Once finished (after ready): the rows in their order.
    CListingRows& Rows();

private:
    void Complete();

    CListingRows m_rows;
    std::string m_strKept;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    bool m_bFinishing = false;
};
