#include "profileview/tooltip.h"

#include "navigation/view_guard.h"

#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace profileview {

namespace {

QColor FromBgr(std::uint32_t v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }

}  // namespace

clsToolTip::clsToolTip() {
    initialTimer_.setSingleShot(true);
    popTimer_.setSingleShot(true);
    connect(&initialTimer_, &QTimer::timeout, this, &clsToolTip::ShowTip);
    connect(&popTimer_, &QTimer::timeout, this, &clsToolTip::HideTip);
}

clsToolTip::~clsToolTip() {
    for (const Tool& t : std::as_const(tools_))
        if (t.control) t.control->removeEventFilter(this);
    delete window_.data();
}

bool clsToolTip::Create(QWidget* owner) {
    if (window_) return true;
    window_ = new QLabel(owner, Qt::ToolTip | Qt::FramelessWindowHint);
    window_->setObjectName(QStringLiteral("BookmarkToolTipWindow"));
    window_->setAutoFillBackground(true);
    window_->setTextFormat(Qt::PlainText);
    ApplyLook();
    return true;
}

quintptr clsToolTip::hWnd() const { return reinterpret_cast<quintptr>(window_.data()); }

QLabel* clsToolTip::TipWindow() const { return window_.data(); }

QWidget* clsToolTip::ShownFor() const { return shown_; }

bool clsToolTip::fIsWindow(const QWidget* control) { return control != nullptr; }

clsToolTip::Tool* clsToolTip::FindTool(const QWidget* control) {
    if (!control) return nullptr;
    const auto it = tools_.find(control);
    return it != tools_.end() && it->control ? &*it : nullptr;
}

const clsToolTip::Tool* clsToolTip::FindTool(const QWidget* control) const {
    return const_cast<clsToolTip*>(this)->FindTool(control);
}

QString clsToolTip::Composed(const QString& text) const {
    if (headerShow_ && !header_.isEmpty()) return header_ + QStringLiteral("\r\n") + text;
    return text;
}

bool clsToolTip::AddTool(QWidget* control, const QString& text) {
    if (!fIsWindow(control) || !window_) return false;
    if (FindTool(control)) return false;
    tools_.insert(control, {control, text.isEmpty() ? QString() : Composed(text)});
    control->installEventFilter(this);
    // The key is only an address: it goes with its control, before another widget can
    // be made at the same address.
    connect(control, &QObject::destroyed, this, [this, control] { tools_.remove(control); });
    return true;
}

bool clsToolTip::RemoveTool(QWidget* control) {
    if (!window_) return false;
    Tool* t = FindTool(control);
    if (!t) return false;
    control->removeEventFilter(this);
    disconnect(control, &QObject::destroyed, this, nullptr);
    tools_.remove(control);
    if (shown_ == control || pending_ == control) HideTip();
    return true;
}

bool clsToolTip::HasToolTip(QWidget* control) const { return window_ && FindTool(control); }

int clsToolTip::ToolCount() const {
    if (!window_) return 0;
    return int(std::count_if(tools_.cbegin(), tools_.cend(), [](const Tool& t) { return !t.control.isNull(); }));
}

QString clsToolTip::ToolText(QWidget* control) const {
    if (!window_) return {};
    const Tool* t = FindTool(control);
    return t ? t->text : QString();
}

void clsToolTip::SetToolText(QWidget* control, const QString& text) {
    if (!window_) return;
    if (text.isEmpty()) {
        RemoveTool(control);
        return;
    }
    Tool* t = FindTool(control);
    if (!t) return;
    t->text = Composed(text);
    if (shown_ == control) ShowTip();
}

std::uint32_t clsToolTip::BackColor() const { return window_ ? back_ : 0; }

void clsToolTip::SetBackColor(std::uint32_t colour) {
    if (!window_) return;
    back_ = colour;
    ApplyLook();
}

std::uint32_t clsToolTip::ForeColor() const { return window_ ? fore_ : 0; }

void clsToolTip::SetForeColor(std::uint32_t colour) {
    if (!window_) return;
    fore_ = colour;
    ApplyLook();
}

int clsToolTip::DelayTime(int kind) const { return window_ ? delays_[kind & 3] : 0; }

void clsToolTip::SetDelayTime(int kind, int milliseconds) {
    if (!window_) return;
    kind &= 3;
    if (kind == kAutomatic) {
        delays_[kInitial] = milliseconds;
        delays_[kAutoPop] = milliseconds * 10;
        delays_[kReshow] = milliseconds / 5;
    }
    delays_[kind] = milliseconds;
}

int clsToolTip::Margin(int side) const {
    if (!window_ || side < 0 || side > 3) return 0;
    return margins_[side];
}

void clsToolTip::SetMargin(int side, int pixels) {
    if (!window_ || side < 0 || side > 3) return;
    margins_[side] = pixels;
    ApplyLook();
}

int clsToolTip::MaxTipWidth() const {
    if (!window_) return 0;
    return maxWidth_ & 0xFFFF;
}

void clsToolTip::SetMaxTipWidth(int pixels) {
    if (!window_) return;
    maxWidth_ = pixels < 1 ? -1 : pixels;
    ApplyLook();
}

void clsToolTip::SetToolTipHeader(const QString& header) {
    header_ = header;
    headerShow_ = true;
}

void clsToolTip::ApplyLook() {
    if (!window_) return;
    QPalette pal = window_->palette();
    pal.setColor(QPalette::Window, FromBgr(back_));
    pal.setColor(QPalette::WindowText, FromBgr(fore_));
    window_->setPalette(pal);
    window_->setContentsMargins(margins_[0], margins_[1], margins_[2], margins_[3]);
    window_->setWordWrap(maxWidth_ > 0);
    window_->setMaximumWidth(maxWidth_ > 0 ? maxWidth_ + margins_[0] + margins_[2] : QWIDGETSIZE_MAX);
}

void clsToolTip::ShowTip() {
    QWidget* control = pending_ ? pending_.data() : shown_.data();
    const Tool* t = FindTool(control);
    if (!window_ || !t || t->text.isEmpty()) {
        HideTip();
        return;
    }
    QString shownText = t->text;
    shownText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    window_->setText(shownText);
    window_->adjustSize();
    window_->move(QCursor::pos() + QPoint(0, 20));
    window_->show();
    window_->raise();
    shown_ = control;
    pending_ = nullptr;
    popTimer_.start(delays_[kAutoPop]);
}

void clsToolTip::HideTip() {
    initialTimer_.stop();
    popTimer_.stop();
    pending_ = nullptr;
    shown_ = nullptr;
    if (window_) window_->hide();
}

bool clsToolTip::eventFilter(QObject* watched, QEvent* event) {
    return GuardedFilter([&]() -> bool {
        auto* control = qobject_cast<QWidget*>(watched);
        if (control && FindTool(control)) {
            switch (event->type()) {
            case QEvent::Enter:
                pending_ = control;
                initialTimer_.start(shown_ ? delays_[kReshow] : delays_[kInitial]);
                break;
            case QEvent::Leave:
            case QEvent::MouseButtonPress:
            case QEvent::Hide:
                if (pending_ == control || shown_ == control) HideTip();
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    });
}

}  // namespace profileview
