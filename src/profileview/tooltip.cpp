/*
 * Serves many controls with one label window, learning of the pointer through event filters
 * installed on each control. A control is either in the hash of whole-control tools or in the hash
 * of parts tools, whose finder is asked anew for each point. A pointer event sets the pending
 * control and starts the initial timer; its timeout shows the tip, makes the control the shown one
 * and starts the auto-pop timer, which hides it again. Create must come before tools are added,
 * since adding fails without a window.
 */
#include "profileview/tooltip.h"

#include "navigation/view_guard.h"

#include <QCursor>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QWidget>
#include <algorithm>
#include <utility>

namespace profileview {

namespace {

// The lowest byte is red: the default back colour 0xE1FFFF gives red 255, green 255, blue 225.
QColor FromBgr(std::uint32_t v) { return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF)); }

}  // namespace

clsToolTip::clsToolTip() {
    initialTimer_.setSingleShot(true);
    popTimer_.setSingleShot(true);
    connect(&initialTimer_, &QTimer::timeout, this, &clsToolTip::ShowTip);
    connect(&popTimer_, &QTimer::timeout, this, [this] {
        // The part is noted as quiet before HideTip, which clears both the shown control and the
        // part's rectangle.
        if (shown_ && partTools_.contains(shown_)) {
            quietOn_ = shown_;
            quietPart_ = partRect_;
        }
        HideTip();
    });
}

clsToolTip::~clsToolTip() {
    for (const Tool& t : std::as_const(tools_))
        if (t.control) t.control->removeEventFilter(this);
    // The keys are raw pointers, yet still alive here: the destroyed connection takes out the key
    // of a control that dies earlier.
    for (auto it = partTools_.cbegin(); it != partTools_.cend(); ++it)
        const_cast<QWidget*>(it.key())->removeEventFilter(this);
    // The owner may have deleted the label first; the QPointer is null then, and deleting null
    // does nothing.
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

// An entry whose control is already being destroyed counts as absent. The result points into the
// hash, so use it before the next insertion or removal.
clsToolTip::Tool* clsToolTip::FindTool(const QWidget* control) {
    if (!control) return nullptr;
    const auto it = tools_.find(control);
    return it != tools_.end() && it->control ? &*it : nullptr;
}

const clsToolTip::Tool* clsToolTip::FindTool(const QWidget* control) const {
    return const_cast<clsToolTip*>(this)->FindTool(control);
}

// Whole-control tools store the composed text, so a header set later leaves them as they are until
// SetToolText; parts are composed each time they are shown and take the new header at once.
QString clsToolTip::Composed(const QString& text) const {
    if (headerShow_ && !header_.isEmpty()) return header_ + QStringLiteral("\r\n") + text;
    return text;
}

bool clsToolTip::AddTool(QWidget* control, const QString& text) {
    if (!fIsWindow(control) || !window_) return false;
    // A control sits in at most one of the two hashes, so eventFilter has one way to treat it.
    if (FindTool(control) || partTools_.contains(control)) return false;
    // An empty text is stored without the header; otherwise ShowTip would find a non-empty text
    // and show the header alone.
    tools_.insert(control, {control, text.isEmpty() ? QString() : Composed(text)});
    control->installEventFilter(this);
    // The key is only an address: it goes with its control, before another widget can
    // be made at the same address.
    connect(control, &QObject::destroyed, this, [this, control] { tools_.remove(control); });
    return true;
}

bool clsToolTip::AddPartsTool(QWidget* control, PartFinder partAt) {
    if (!fIsWindow(control) || !window_ || !partAt) return false;
    if (FindTool(control) || partTools_.contains(control)) return false;
    partTools_.insert(control, std::move(partAt));
    control->setMouseTracking(true);   // the part under the pointer follows every move
    control->installEventFilter(this);
    connect(control, &QObject::destroyed, this, [this, control] { partTools_.remove(control); });
    return true;
}

QString clsToolTip::PartText(QWidget* control, QPoint at) const {
    const auto it = partTools_.constFind(control);
    if (!window_ || it == partTools_.cend()) return {};
    const Part part = (*it)(at);
    return part.rect.isEmpty() || part.text.isEmpty() ? QString() : Composed(part.text);
}

void clsToolTip::PartsChanged(QWidget* control) {
    if (!control || (shown_ != control && pending_ != control) || !partTools_.contains(control)) return;
    // Asks at the point where the part was found, not where the pointer is now: a part moved off
    // that point loses its tip, and another one lying there now takes it over.
    const Part part = partTools_.value(control)(partAt_);
    if (part.rect.isEmpty() || part.text.isEmpty()) {
        HideTip();
        return;
    }
    partRect_ = part.rect;
    // A tip still waiting needs only the new rectangle, because ShowTip asks for the text when the
    // timer fires.
    if (shown_ == control) ShowTip();
}

// Parts are told apart by rectangle alone, so two parts with equal rectangles count as one. Moves
// within the waiting part do not restart the timer: with the default delay the tip comes 500 ms
// after the part was entered, however much the pointer moves on it.
void clsToolTip::PointerOnParts(QWidget* control, QPoint at) {
    const Part part = partTools_.value(control)(at);
    const bool mine = pending_ == control || shown_ == control;
    if (!part.rect.isEmpty() && quietOn_ == control && part.rect == quietPart_) return;
    quietOn_ = nullptr;
    if (mine && !part.rect.isEmpty() && part.rect == partRect_) return;   // still on the same part
    // Must come before the new part is recorded, as HideTip clears the pending control and the
    // rectangle.
    if (mine) HideTip();   // off the part it showed for, as leaving a control
    if (part.rect.isEmpty() || part.text.isEmpty()) return;
    pending_ = control;
    partRect_ = part.rect;
    partAt_ = at;
    tipAt_.reset();
    initialTimer_.start(delays_[kInitial]);
}

bool clsToolTip::RemoveTool(QWidget* control) {
    if (!window_) return false;
    if (control && partTools_.contains(control)) {
        control->removeEventFilter(this);
        // Without this, each adding and removing of the same control would leave one more
        // destroyed connection behind.
        disconnect(control, &QObject::destroyed, this, nullptr);
        partTools_.remove(control);
        if (shown_ == control || pending_ == control) HideTip();
        return true;
    }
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
    // Counts whole-control tools only, leaving out those whose control is gone; parts tools are
    // not included.
    return int(std::count_if(tools_.cbegin(), tools_.cend(), [](const Tool& t) { return !t.control.isNull(); }));
}

QString clsToolTip::ToolText(QWidget* control) const {
    if (!window_) return {};
    const Tool* t = FindTool(control);
    return t ? t->text : QString();
}

void clsToolTip::SetToolText(QWidget* control, const QString& text) {
    if (!window_) return;
    // Differs from AddTool, where an empty text keeps a tool without text.
    if (text.isEmpty()) {
        RemoveTool(control);
        return;
    }
    Tool* t = FindTool(control);
    if (!t) return;
    t->text = Composed(text);
    // Showing again resizes the window to the new text and restarts the auto-pop time.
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
    // 500 gives initial 500, auto-pop 5000 and reshow 100, the same as the defaults. The division
    // drops the remainder, so 4 gives a reshow delay of 0. A timer already running keeps its old
    // interval.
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
    // The stored -1 for no limit reads as 65535 through this mask.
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
    // The limit is for the text, so the side margins are added: 200 with margins of 2 lets the
    // label grow to 204.
    window_->setMaximumWidth(maxWidth_ > 0 ? maxWidth_ + margins_[0] + margins_[2] : QWIDGETSIZE_MAX);
}

void clsToolTip::ShowTip() {
    // A waiting control goes before the shown one; with none waiting, this call refreshes the tip
    // already up.
    QWidget* control = pending_ ? pending_.data() : shown_.data();
    QString shownText;
    if (control && partTools_.contains(control)) {
        // The part's text as it is now: a note edited while its tip waits shows edited.
        const Part part = partTools_.value(control)(partAt_);
        if (!part.rect.isEmpty() && !part.text.isEmpty()) {
            partRect_ = part.rect;
            shownText = Composed(part.text);
        }
    } else if (const Tool* t = FindTool(control)) {
        shownText = t->text;
    }
    // Also reached when the control died or its part vanished while the timer ran.
    if (!window_ || shownText.isEmpty()) {
        HideTip();
        return;
    }
    shownText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    window_->setText(shownText);
    window_->adjustSize();
    // Placed 20 pixels lower so that the tip does not open under the pointer.
    window_->move(tipAt_.value_or(QCursor::pos()) + QPoint(0, 20));
    window_->show();
    window_->raise();
    shown_ = control;
    pending_ = nullptr;
    popTimer_.start(delays_[kAutoPop]);
}

// Returns to the idle state but leaves the quiet part alone. Callers that need the old rectangle
// must copy it first, and those starting a new tip must set its state afterwards.
void clsToolTip::HideTip() {
    initialTimer_.stop();
    popTimer_.stop();
    pending_ = nullptr;
    shown_ = nullptr;
    partRect_ = QRect();
    tipAt_.reset();
    if (window_) window_->hide();
}

bool clsToolTip::eventFilter(QObject* watched, QEvent* event) {
    return GuardedFilter([&]() -> bool {
        auto* control = qobject_cast<QWidget*>(watched);
        if (control && partTools_.contains(control)) {
            const bool mine = pending_ == control || shown_ == control;
            switch (event->type()) {
            // Moves alone say which part the pointer is on (an enter is followed by one);
            // the enter events the window system makes when a window opens or closes
            // may carry where the pointer was long ago.
            case QEvent::MouseMove:
                PointerOnParts(control, static_cast<QMouseEvent*>(event)->position().toPoint());
                break;
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                if (mine) {
                    quietOn_ = control;
                    quietPart_ = partRect_;
                    HideTip();
                }
                break;
            case QEvent::Leave:
            case QEvent::Hide:
                // Leaving the control ends the quiet, so the same part can show its tip on the
                // next visit.
                quietOn_ = nullptr;
                if (mine) HideTip();
                break;
            case QEvent::ToolTip: {
                // The pointer rests: the part under it shows its tip now.
                const auto* help = static_cast<QHelpEvent*>(event);
                const Part part = partTools_.value(control)(help->pos());
                // With no part here the event goes on to the control; returning true below keeps
                // it from the control, even when the quiet part shows nothing.
                if (part.rect.isEmpty() || part.text.isEmpty()) break;
                if (quietOn_ == control && part.rect == quietPart_) return true;
                // Stops a running initial timer, which would otherwise show the same tip a second
                // time.
                HideTip();
                pending_ = control;
                partRect_ = part.rect;
                partAt_ = help->pos();
                tipAt_ = help->globalPos();
                ShowTip();
                return true;
            }
            default:
                break;
            }
            return QObject::eventFilter(watched, event);
        }
        if (control && FindTool(control)) {
            switch (event->type()) {
            case QEvent::Enter:
                pending_ = control;
                // The reshow delay applies only while a tip is still up; a Leave handled first has
                // cleared the shown control, and the full initial delay counts.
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
