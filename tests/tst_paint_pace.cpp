#include "session/paint_pace.h"

#include <QtTest>

// Paints follow time, not requests: a flood of requests costs one paint, and a paint at once
// takes the place of one requested before.
class TestPaintPace : public QObject {
    Q_OBJECT
private slots:
    void manyRequestsMakeOnePaint();
    void paintNowDoesTheRequestedOne();
    void requestRightAfterAPaintWaitsForTheInterval();
};

void TestPaintPace::manyRequestsMakeOnePaint() {
    int paints = 0;
    CPaintPace pace([&paints] { ++paints; });
    for (int request = 0; request < 1000; ++request)
        pace.Soon();
    QCOMPARE(paints, 0); // never inside the request
    QTRY_COMPARE(paints, 1);
    QCoreApplication::processEvents();
    QCOMPARE(paints, 1);
}

void TestPaintPace::paintNowDoesTheRequestedOne() {
    int paints = 0;
    CPaintPace pace([&paints] { ++paints; });
    pace.Soon();
    pace.Now();
    QCOMPARE(paints, 1);
    // What was requested has been painted: nothing is left to do.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(paints, 1);
}

void TestPaintPace::requestRightAfterAPaintWaitsForTheInterval() {
    int paints = 0;
    CPaintPace pace([&paints] { ++paints; }, 60 * 60 * 1000);
    pace.Now();
    pace.Soon();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(paints, 1);
    pace.Now(); // the end of the work: painted at once, whatever the interval
    QCOMPARE(paints, 2);
}

QTEST_GUILESS_MAIN(TestPaintPace)
#include "tst_paint_pace.moc"
