/*
 * Shows a running analysis's progress under its title, with a Cancel button that asks the model to
 * cancel. showProgress runs once on construction and again on every progress signal from the
 * model. A report with a total of at least 1 makes the bar determinate and shows the counted line;
 * anything else makes the bar indeterminate and hides the line.
 */
#include "AnalysisProgressView.h"

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Style.h"
#include "model/AppModel.h"

namespace tidlow {

AnalysisProgressView::AnalysisProgressView(AppModel& model, const QString& title, QWidget* parent)
    : QWidget(parent), model_(model) {
    title_ = new QLabel(title, this);
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setMaximumWidth(360);
    bar_->setMinimumWidth(240);
    bar_->setAccessibleName(title);
    value_ = new QLabel(this);
    value_->setTextFormat(Qt::PlainText);
    value_->setAlignment(Qt::AlignCenter);
    value_->setFont(style::monospacedDigitFont(style::TextRole::callout));
    style::applyTextColour(value_, style::colour(style::Colour::secondary, this));
    cancel_ = new QPushButton(tr("Cancel"), this);
    connect(cancel_, &QPushButton::clicked, this, [this] { model_.cancelAnalysis(); });

    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    column->addStretch(1);
    auto* labelled = new QVBoxLayout;
    labelled->setSpacing(4);
    labelled->addWidget(title_, 0, Qt::AlignHCenter);
    labelled->addWidget(bar_, 0, Qt::AlignHCenter);
    labelled->addWidget(value_, 0, Qt::AlignHCenter);
    column->addLayout(labelled);
    column->addWidget(cancel_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    connect(&model_, &AppModel::analysisProgressChanged, this, &AnalysisProgressView::showProgress);
    showProgress();
}

QString AnalysisProgressView::valueText() const { return value_->text(); }

void AnalysisProgressView::showProgress() {
    const auto& progress = model_.analysisProgress();
    if (progress && progress->total >= 1) {
        // The bar counts in ints; a total beyond that is scaled down, the text keeps the real numbers.
        const double scale = progress->total > 1'000'000'000 ? 1'000'000'000.0 / progress->total : 1.0;
        bar_->setRange(0, static_cast<int>(progress->total * scale));
        // done is capped at total, so the bar never passes its maximum.
        bar_->setValue(static_cast<int>(std::min(progress->done, progress->total) * scale));
        // The default locale groups the digits in the text, such as 12,345.
        const QLocale locale;
        value_->setText(tr("%1 of %2 photos").arg(locale.toString(qlonglong(progress->done)),
                                                  locale.toString(qlonglong(progress->total))));
        value_->show();
    } else {
        // A range of 0 to 0 makes Qt draw a busy bar.
        bar_->setRange(0, 0);  // indeterminate
        value_->clear();
        value_->hide();
    }
}

} // namespace tidlow
