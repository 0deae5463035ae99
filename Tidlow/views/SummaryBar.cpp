/*
 * Lays out the totals bar as one horizontal row: a fixed-width block with the total size over the
 * file count, a FirstFittingView holding alternative strips of per-kind figures, and the duplicate
 * figure at the end. refresh runs at construction and on every summary or duplicate-sections
 * change from the model. It updates the two labels in place, but builds new kind strips and a new
 * duplicate figure each time and swaps them into the row, deleting the old widgets. figure makes
 * each value-over-caption block and lowers it so its value shares the total's baseline.
 */
#include "SummaryBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "FirstFittingView.h"
#include "MediaKind.h"
#include "Style.h"
#include "ViewText.h"
#include "model/AppModel.h"

namespace tidlow {

namespace {

// Space between figures, used both in the main row and inside each kinds strip.
constexpr int figureSpacing = 20;

// Channel-wise linear mix; the result is opaque.
QColor mix(const QColor& a, const QColor& b, double amountOfB) {
    return QColor::fromRgbF(a.redF() * (1 - amountOfB) + b.redF() * amountOfB,
                            a.greenF() * (1 - amountOfB) + b.greenF() * amountOfB,
                            a.blueF() * (1 - amountOfB) + b.blueF() * amountOfB);
}

// The top margin that puts a text of `font` on the first baseline of the total's title font.
int baselineOffset(const QFont& font) {
    // With a title ascent of 30 and a value ascent of 16, the margin is 14, so both texts sit on
    // one baseline.
    return QFontMetrics(style::monospacedDigitFont(style::TextRole::title)).ascent() - QFontMetrics(font).ascent();
}

} // namespace

SummaryBar::SummaryBar(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 16, 16, 16);
    row_->setSpacing(figureSpacing);

    auto* totalBlock = new QWidget(this);
    auto* totalColumn = new QVBoxLayout(totalBlock);
    totalColumn->setContentsMargins(0, 0, 0, 0);
    totalColumn->setSpacing(2);
    total_ = new QLabel(totalBlock);
    total_->setTextFormat(Qt::PlainText);
    total_->setObjectName(QStringLiteral("total"));
    QFont totalFont = style::monospacedDigitFont(style::TextRole::title);
    totalFont.setWeight(QFont::Bold);
    total_->setFont(totalFont);
    files_ = new QLabel(totalBlock);
    files_->setTextFormat(Qt::PlainText);
    files_->setObjectName(QStringLiteral("fileCount"));
    style::applyTextColour(files_, style::colour(style::Colour::secondary, this));
    totalColumn->addWidget(total_);
    totalColumn->addWidget(files_);
    // A fixed width keeps the total block from growing; the spare width goes to the kinds.
    totalBlock->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    row_->addWidget(totalBlock, 0, Qt::AlignTop);

    kinds_ = new FirstFittingView(this);
    kinds_->setObjectName(QStringLiteral("kinds"));
    // Stretch 1 makes the kinds view take whatever width the two fixed blocks leave.
    row_->addWidget(kinds_, 1, Qt::AlignTop);
    // The flexible space before the duplicate figure: the kinds' container takes what is left, and the
    // row's spacing keeps at least 12 points on either side of it.

    connect(&model_, &AppModel::summaryChanged, this, &SummaryBar::refresh);
    connect(&model_, &AppModel::duplicateSectionsChanged, this, &SummaryBar::refresh);
    // This first call appends the duplicate figure, so it lands after the kinds view at the row's
    // end.
    refresh();
}

int SummaryBar::shownKindsAlternative() const {
    const int shown = kinds_->shownAlternative();
    // A negative answer from the view is reported as 2, the same as the empty alternative.
    return shown < 0 ? 2 : shown;
}

QWidget* SummaryBar::figure(const QString& value, const QString& caption, Qt::Alignment alignment,
                            const QColor& tint) {
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    const QFont valueFont = style::monospacedDigitFont(style::TextRole::headline);
    // Clamped at zero, so a value font taller than the title gets no margin rather than a negative
    // one.
    column->setContentsMargins(0, std::max(0, baselineOffset(valueFont)), 0, 0);
    column->setSpacing(2);
    auto* valueLabel = new QLabel(value, block);
    valueLabel->setTextFormat(Qt::PlainText);
    valueLabel->setObjectName(QStringLiteral("value"));
    valueLabel->setFont(valueFont);
    auto* captionLabel = new QLabel(caption, block);
    captionLabel->setTextFormat(Qt::PlainText);
    captionLabel->setObjectName(QStringLiteral("caption"));
    captionLabel->setFont(style::font(style::TextRole::caption));
    const QColor window = palette().color(QPalette::Window);
    const QColor secondary = style::colour(style::Colour::secondary, this);
    if (tint.isValid()) {
        style::applyTextColour(valueLabel, tint);
        // The caption keeps its secondary level within the tint.
        style::applyTextColour(captionLabel, mix(tint, window, 0.3));
    } else {
        style::applyTextColour(captionLabel, secondary);
    }
    valueLabel->setAlignment(alignment);
    captionLabel->setAlignment(alignment);
    column->addWidget(valueLabel);
    column->addWidget(captionLabel);
    block->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Screen readers get value and caption as one phrase, such as the byte count followed by its
    // kind.
    block->setAccessibleName(value + QStringLiteral(" ") + caption);
    return block;
}

QWidget* SummaryBar::kinds(const std::vector<MediaKind>& order) {
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(figureSpacing);
    const auto& bytesByKind = model_.summary().bytesByKind;
    for (const MediaKind kind : order) {
        const auto found = bytesByKind.find(kind);
        // Kinds that are absent or hold no bytes are skipped, so a strip can be empty.
        if (found == bytesByKind.end() || found->second <= 0) continue;
        row->addWidget(figure(byteCount(found->second), tr(std::string(label(kind)).c_str()), Qt::AlignLeft, {}));
    }
    // The trailing stretch keeps the figures packed at the leading edge.
    row->addStretch(1);
    return strip;
}

void SummaryBar::refresh() {
    const ScanSummary& summary = model_.summary();
    total_->setText(byteCount(summary.totalBytes));
    files_->setText(fileCount(summary.fileCount));

    // The kinds' alternatives and the duplicate figure are built afresh from the current values.
    auto* kinds = new FirstFittingView(this);
    kinds->setObjectName(QStringLiteral("kinds"));
    // The alternatives go from the widest to the narrowest: all kinds, then only videos and
    // photos, then an empty widget.
    kinds->addAlternative(this->kinds({allMediaKinds.begin(), allMediaKinds.end()}));
    kinds->addAlternative(this->kinds({MediaKind::video, MediaKind::image}));
    kinds->addAlternative(new QWidget);
    // The new view takes the old one's place and stretch in the row before the old one is deleted.
    row_->replaceWidget(kinds_, kinds);
    delete kinds_;
    kinds_ = kinds;

    QWidget* duplicates = figure(byteCount(model_.reclaimableDuplicateBytes()), tr("in duplicate copies"),
                                 Qt::AlignRight, style::colour(style::Colour::orange, this));
    duplicates->setObjectName(QStringLiteral("duplicates"));
    // Later refreshes swap the figure in place, keeping it at the row's end.
    if (duplicates_) {
        row_->replaceWidget(duplicates_, duplicates);
        delete duplicates_;
    } else {
        row_->addWidget(duplicates, 0, Qt::AlignTop);
    }
    duplicates_ = duplicates;
}

} // namespace tidlow
