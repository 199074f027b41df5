/*
 * Maps each comparison mark to a translucent row tint and builds a legend of labels painted in
 * those tints. Size and kind differences share one red, and None gets a transparent colour, so an
 * unmarked row shows the list's plain background.
 */
#include "compare_marks.h"

#include <QHBoxLayout>
#include <QLabel>

namespace {

// An alpha of 90 out of 255 is about 35 percent opacity, so the list's background shows through
// the tint.
constexpr int TINT_ALPHA = 90;

} // namespace

QColor CompareTint(CompareMark mark) {
    switch (mark) {
    case CompareMark::OnlyHere:
        return QColor(230, 180, 0, TINT_ALPHA);
    case CompareMark::SizeDiffers:
    case CompareMark::KindDiffers:
        return QColor(230, 40, 40, TINT_ALPHA);
    case CompareMark::NewerHere:
        return QColor(40, 180, 60, TINT_ALPHA);
    case CompareMark::None:
        break;
    }
    return QColor(Qt::transparent);
}

QWidget* CreateCompareLegend(QWidget* parent) {
    auto* legend = new QWidget(parent);
    legend->setAccessibleName(QStringLiteral("Comparison legend"));
    auto* line = new QHBoxLayout(legend);
    line->setContentsMargins(0, 0, 0, 0);
    // KindDiffers gets no entry because it shares the SizeDiffers red. None gets no entry either.
    const std::pair<CompareMark, const char*> entries[] = {
        {CompareMark::OnlyHere, "Only here"},
        {CompareMark::SizeDiffers, "Size differs"},
        {CompareMark::NewerHere, "Newer here"},
    };
    for (const auto& [mark, text] : entries) {
        // The legend widget parents each label, and the layout places them from left to right.
        auto* label = new QLabel(QString::fromLatin1(text), legend);
        const QColor tint = CompareTint(mark);
        // Only the background is set: the text keeps the palette's colour.
        label->setStyleSheet(QStringLiteral("QLabel { background-color: rgba(%1, %2, %3, %4); "
                                            "padding: 1px 6px; border-radius: 3px; }")
                                 .arg(tint.red())
                                 .arg(tint.green())
                                 .arg(tint.blue())
                                 .arg(tint.alpha()));
        line->addWidget(label);
    }
    return legend;
}
