/*
 * Builds a tool bar whose parts are addressed by string keys and reports their use through one
 * signal. AddTool and AddSubTool create widgets or menu actions, file a record in tools_ and put
 * the key in order_; other methods reach the record through Find. Clicks, menu choices and
 * shortcuts meet in Select, which updates marks and then emits ItemClick. A text tool asks its
 * owner for a popup by signal and gets it through ShowDropDown, while eventFilter watches the
 * field and the popup's content.
 */
#include "platform/command_bar.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QScreen>
#include <QShortcut>
#include <algorithm>
#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QShowEvent>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace platform {

CommandBar::CommandBar(Qt::Orientation orientation, QWidget* parent) : QToolBar(parent) {
    setOrientation(orientation);
    setMovable(false);
    setFloatable(false);
    setContextMenuPolicy(Qt::PreventContextMenu);
    if (orientation == Qt::Vertical) setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button that shows the tools a narrow window has no room for is a Tab stop,
    // as the tools are.
    if (auto* more = findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) more->setFocusPolicy(Qt::TabFocus);
}

// Returns nullptr for an unknown key. The pointer stays valid while further tools are added, since
// std::map does not move its nodes.
CommandBar::Tool* CommandBar::Find(const QString& key) {
    const auto it = tools_.find(key);
    return it == tools_.end() ? nullptr : &it->second;
}

const CommandBar::Tool* CommandBar::Find(const QString& key) const {
    const auto it = tools_.find(key);
    return it == tools_.end() ? nullptr : &it->second;
}

bool CommandBar::Has(const QString& key) const { return Find(key) != nullptr; }

// An unknown key also gives Separator, so Has() is needed to tell the two apart.
CommandBar::Kind CommandBar::KindOf(const QString& key) const {
    const Tool* t = Find(key);
    return t ? t->kind : Kind::Separator;
}

QWidget* CommandBar::MakeSeparator(const QString& key) {
    auto* line = new QFrame(this);
    line->setFrameShape(orientation() == Qt::Horizontal ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    if (orientation() == Qt::Horizontal) {
        line->setFixedWidth(10);
    } else {
        line->setFixedHeight(10);
    }
    line->setObjectName(key);
    return line;
}

// Keys have to be unique in the bar, sub-tools included, because one map holds them all. The click
// handlers capture the key, not the record, which is copied into the map at the end.
void CommandBar::AddTool(const QString& key, Kind kind, const QIcon& icon) {
    Tool t;
    t.kind = kind;
    switch (kind) {
        case Kind::Button:
        case Kind::DropDown: {
            auto* b = new QToolButton(this);
            b->setIcon(icon);
            b->setAutoRaise(true);
            if (orientation() == Qt::Vertical) b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            if (kind == Kind::DropDown) {
                t.menu = new QMenu(b);
                t.menu->setObjectName(key + QStringLiteral("Menu"));
                b->setMenu(t.menu);
                b->setPopupMode(QToolButton::InstantPopup);
            } else {
                connect(b, &QToolButton::clicked, this, [this, key] { Select(key); });
            }
            t.button = b;
            t.widget = b;
            break;
        }
        case Kind::Text: {
            auto* box = new QWidget(this);
            auto* layout = new QHBoxLayout(box);
            layout->setContentsMargins(2, 0, 2, 0);
            layout->setSpacing(0);
            t.label = new QLabel(box);
            t.label->setObjectName(key + QStringLiteral("Field"));
            t.label->setFrameShape(QFrame::StyledPanel);
            t.label->setFrameShadow(QFrame::Sunken);
            t.label->setMinimumWidth(190);
            t.label->setAutoFillBackground(true);
            t.label->setBackgroundRole(QPalette::Base);
            // A QLabel has no click signal: eventFilter turns a press on the field into the same
            // request the arrow makes.
            t.label->installEventFilter(this);
            t.button = new QToolButton(box);
            t.button->setObjectName(key + QStringLiteral("Arrow"));
            t.button->setArrowType(Qt::DownArrow);
            connect(t.button, &QToolButton::clicked, this, [this, key] { Q_EMIT DropDownRequested(key); });
            layout->addWidget(t.label);
            layout->addWidget(t.button);
            t.widget = box;
            break;
        }
        case Kind::Heading: {
            t.label = new QLabel(this);
            QFont f = t.label->font();
            f.setBold(true);
            t.label->setFont(f);
            t.label->setContentsMargins(4, 6, 4, 2);
            t.widget = t.label;
            break;
        }
        case Kind::Logo: {
            t.label = new QLabel(this);
            t.label->setAlignment(Qt::AlignCenter);
            if (!icon.isNull()) t.label->setPixmap(icon.pixmap(48, 48));
            t.widget = t.label;
            break;
        }
        case Kind::Separator:
            t.widget = MakeSeparator(key);
            break;
        case Kind::SubButton:
        case Kind::SubCheck:
        case Kind::SubSeparator:
            return;  // sub-tools go through AddSubTool
    }
    t.widget->setObjectName(key);
    t.barAction = addWidget(t.widget);
    t.barAction->setObjectName(key + QStringLiteral("Tool"));
    if (key.isEmpty()) return;  // an unkeyed separator is not addressed again
    tools_[key] = t;
    order_.push_back(key);
    UpdateButtonLook(tools_[key]);
}

// Does nothing unless parentKey names a drop-down tool, the one kind with a menu, so the parent
// has to be added first. The new action has no text until SetCaption gives it one.
void CommandBar::AddSubTool(const QString& parentKey, const QString& key, Kind kind) {
    Tool* parent = Find(parentKey);
    if (!parent || !parent->menu) return;
    Tool t;
    t.kind = kind;
    t.parentKey = parentKey;
    if (kind == Kind::SubSeparator) {
        t.subAction = parent->menu->addSeparator();
    } else {
        t.subAction = parent->menu->addAction(QString());
        t.subAction->setCheckable(kind == Kind::SubCheck);
        connect(t.subAction, &QAction::triggered, this, [this, key] { Select(key); });
    }
    t.subAction->setObjectName(key);
    tools_[key] = t;
    order_.push_back(key);
}

// Chooses the style, then renews the button texts. On a horizontal bar a tool with a picture and
// no caption shows the picture alone; once SetCaption gives it one, the text stands beside the
// picture.
void CommandBar::UpdateButtonLook(Tool& t) {
    if (!t.button || t.kind == Kind::Text) return;
    // A tool without a picture shows its caption, or its tip when it has no caption.
    if (t.button->icon().isNull()) {
        t.button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    } else if (t.caption.isEmpty() && orientation() == Qt::Horizontal) {
        t.button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    } else {
        t.button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    UpdateMnemonics();
}

// Example: for "A&B" with taken "A", the escaped text is "A&&B". A is taken and & is no letter, so
// B is chosen at index 3, giving "A&&&B", and taken becomes "AB". For "123" with hint "Open" and
// taken "O" the result is "123(&P)". taken has to hold upper-case letters, as the test looks for
// c.toUpper().
QString CommandBar::WithMnemonic(const QString& text, const QString& hint, QString& taken) {
    QString escaped = text;
    escaped.replace(u'&', QStringLiteral("&&"));
    const auto free = [&taken](QChar c) {
        return c.unicode() < 128 && c.isLetter() && !taken.contains(c.toUpper());
    };
    // i runs over the text and at over its escaped form, which is one character longer for each &
    // passed.
    for (qsizetype i = 0, at = 0; i < text.size(); ++i, ++at) {
        if (text[i] == u'&') ++at;  // its double in escaped
        if (!free(text[i])) continue;
        taken += text[i].toUpper();
        return escaped.insert(at, u'&');
    }
    // No free Latin letter in the text: one of the hint's, else any, in brackets.
    const QString candidates = hint + QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    for (const QChar c : candidates) {
        if (!free(c)) continue;
        taken += c.toUpper();
        return escaped + QStringLiteral("(&") + c.toUpper() + u')';
    }
    return escaped;
}

// Starts again from an empty set of letters, so a change in one bar can move the letters in later
// bars. Hidden bars and tools take letters too, since nothing here looks at visibility.
void CommandBar::UpdateMnemonics() {
    // Mnemonics answer anywhere in the window: its bars share one set of letters, the
    // main window's own bars taking theirs before the bars of the views inside it.
    QWidget* top = window();
    QList<CommandBar*> bars = top->findChildren<CommandBar*>();
    // findChildren() does not return the object it is called on, so a bar that is its own window
    // is added by hand.
    if (!bars.contains(this)) bars.prepend(this);
    std::stable_partition(bars.begin(), bars.end(), [top](CommandBar* b) { return b->parentWidget() == top; });
    QString letters;
    for (CommandBar* bar : bars) bar->UpdateOwnMnemonics(letters);
}

// Relies on each key in order_ having its record in tools_, which the two Add methods see to.
// barLetters comes in with the letters of the bars before this one and goes out with this bar's
// added.
void CommandBar::UpdateOwnMnemonics(QString& barLetters) {
    for (const QString& key : order_) {
        Tool& t = tools_[key];
        if (t.button && t.kind != Kind::Text) {
            const QString text = !t.caption.isEmpty() ? t.caption : t.button->toolTip();
            // A letter where the text is seen, and on every drop-down (a menu of the
            // window); a picture alone carries none, the letters being too few.
            const bool shown = !t.caption.isEmpty() || t.button->icon().isNull();
            if (text.isEmpty()) {
                t.button->setText(QString());
            } else if (shown || t.kind == Kind::DropDown) {
                t.button->setText(WithMnemonic(text, key, barLetters));
            } else {
                t.button->setText(QString(text).replace(u'&', QStringLiteral("&&")));
            }
        }
        if (!t.menu) continue;
        // Each drop-down starts with no letters taken, as its letters work while that menu is open
        // and do not compete with the bar's.
        QString menuLetters;
        for (const QString& sub : order_) {
            Tool& s = tools_[sub];
            if (s.parentKey != key || s.kind == Kind::SubSeparator || !s.subAction) continue;
            s.subAction->setText(s.caption.isEmpty() ? QString() : WithMnemonic(s.caption, sub, menuLetters));
        }
    }
}

QString CommandBar::ShownText(const QString& key) const {
    const Tool* t = Find(key);
    if (!t) return {};
    if (t->subAction) return t->subAction->text();
    return t->button && t->kind != Kind::Text ? t->button->text() : QString();
}

// A button goes through UpdateButtonLook, since getting or losing a caption also changes its
// style. For text tools, logos and separators the caption is merely stored.
void CommandBar::SetCaption(const QString& key, const QString& caption) {
    Tool* t = Find(key);
    if (!t) return;
    t->caption = caption;
    if (t->subAction) {
        UpdateMnemonics();
    } else if (t->kind == Kind::Heading) {
        t->label->setText(caption);
    } else {
        UpdateButtonLook(*t);
    }
}

QString CommandBar::Caption(const QString& key) const {
    const Tool* t = Find(key);
    return t ? t->caption : QString();
}

void CommandBar::SetToolTip(const QString& key, const QString& tip) {
    Tool* t = Find(key);
    if (!t) return;
    if (t->subAction) {
        t->subAction->setToolTip(tip);
        return;
    }
    t->widget->setToolTip(tip);
    if (t->button) t->button->setToolTip(tip);
    if (t->label) t->label->setToolTip(tip);
    // A button without a caption takes its text from the tip, so the look and the letters are
    // renewed here as well.
    UpdateButtonLook(*t);
}

QString CommandBar::ToolTip(const QString& key) const {
    const Tool* t = Find(key);
    if (!t) return {};
    return t->subAction ? t->subAction->toolTip() : t->widget->toolTip();
}

// Works on the action because QToolBar ties the shown state of an added widget to its action;
// hiding the widget itself would not do.
void CommandBar::SetVisible(const QString& key, bool visible) {
    Tool* t = Find(key);
    if (!t) return;
    (t->subAction ? t->subAction : t->barAction)->setVisible(visible);
}

// Creates the QShortcut on the first call and gives it a new key on later ones. The owner window
// is looked up in that first call, so the bar has to be in its window by then.
void CommandBar::SetShortcut(const QString& key, const QKeySequence& sequence) {
    Tool* t = Find(key);
    if (!t || t->kind == Kind::Separator || t->kind == Kind::SubSeparator || t->kind == Kind::Heading ||
        t->kind == Kind::Logo)
        return;
    if (!t->shortcut) {
        // On the window, not the bar: the key works wherever the focus is in it.
        QWidget* owner = parentWidget() ? parentWidget()->window() : this;
        t->shortcut = new QShortcut(owner);
        t->shortcut->setContext(Qt::WindowShortcut);
        t->shortcut->setObjectName(key + QStringLiteral("Shortcut"));
        connect(t->shortcut, &QShortcut::activated, this, [this, key] {
            const Tool* tool = Find(key);
            // The QShortcut knows nothing of the tool's state, so the state is tested at the
            // moment the key is pressed.
            if (!tool || !IsVisible(key) || !IsEnabled(key)) return;
            if (!tool->parentKey.isEmpty() && (!IsVisible(tool->parentKey) || !IsEnabled(tool->parentKey))) return;
            Select(key);
        });
    }
    t->shortcut->setKey(sequence);
    if (t->subAction) t->subAction->setShortcut(sequence);   // shown beside the caption
    // With a wider context this action and the QShortcut would both claim the sequence, and Qt
    // runs neither when a shortcut is ambiguous.
    if (t->subAction) t->subAction->setShortcutContext(Qt::WidgetShortcut);
}

QKeySequence CommandBar::Shortcut(const QString& key) const {
    const Tool* t = Find(key);
    return t && t->shortcut ? t->shortcut->key() : QKeySequence();
}

bool CommandBar::IsVisible(const QString& key) const {
    const Tool* t = Find(key);
    return t && (t->subAction ? t->subAction : t->barAction)->isVisible();
}

void CommandBar::SetEnabled(const QString& key, bool enabled) {
    Tool* t = Find(key);
    if (!t) return;
    if (t->subAction) {
        t->subAction->setEnabled(enabled);
    } else {
        t->barAction->setEnabled(enabled);
        t->widget->setEnabled(enabled);
    }
}

bool CommandBar::IsEnabled(const QString& key) const {
    const Tool* t = Find(key);
    if (!t) return false;
    return t->subAction ? t->subAction->isEnabled() : t->widget->isEnabled();
}

void CommandBar::SetChecked(const QString& key, bool checked) {
    Tool* t = Find(key);
    if (!t) return;
    if (t->subAction) {
        t->subAction->setCheckable(true);
        t->subAction->setChecked(checked);
    } else if (t->button && t->kind != Kind::Text) {
        t->button->setCheckable(true);
        t->button->setChecked(checked);
    }
}

bool CommandBar::IsChecked(const QString& key) const {
    const Tool* t = Find(key);
    if (!t) return false;
    if (t->subAction) return t->subAction->isChecked();
    return t->button && t->kind != Kind::Text && t->button->isChecked();
}

void CommandBar::SetText(const QString& key, const QString& text) {
    Tool* t = Find(key);
    if (t && t->kind == Kind::Text) t->label->setText(text);
}

QString CommandBar::Text(const QString& key) const {
    const Tool* t = Find(key);
    return t && t->kind == Kind::Text ? t->label->text() : QString();
}

// Updates the marks before emitting, so a handler of ItemClick reads the new state. An unknown key
// emits nothing.
void CommandBar::Select(const QString& key) {
    Tool* t = Find(key);
    if (!t) return;
    // A click has already toggled the action; setting it again means that choosing a checked item
    // leaves it checked. SetChecked(key, false) takes the mark away.
    if (t->kind == Kind::SubCheck) t->subAction->setChecked(true);
    if (selectable_ && t->kind == Kind::Button) SetSelected(key, true);
    Q_EMIT ItemClick(key);
}

void CommandBar::SetSelected(const QString& key, bool selected) {
    Tool* t = Find(key);
    if (!t) return;
    if (selected && selectable_) {
        for (auto& [k, other] : tools_) {
            if (k == key || !other.selected) continue;
            other.selected = false;
            if (other.button) other.button->setChecked(false);
        }
    }
    t->selected = selected;
    if (t->button && t->kind == Kind::Button) {
        t->button->setCheckable(true);
        // A click on a checkable button toggles it first, so a second click on the selected item
        // would leave it unchecked without this line.
        t->button->setChecked(selected);
    }
}

bool CommandBar::IsSelected(const QString& key) const {
    const Tool* t = Find(key);
    return t && t->selected;
}

QWidget* CommandBar::ToolWidget(const QString& key) const {
    const Tool* t = Find(key);
    return t ? t->widget : nullptr;
}

QAction* CommandBar::SubToolAction(const QString& key) const {
    const Tool* t = Find(key);
    return t ? t->subAction : nullptr;
}

// Takes content over in every case: it is deleted when the key is unknown or names a sub-tool,
// else it becomes a child of the popup. Its size is read before the layout can change it.
void CommandBar::ShowDropDown(const QString& key, QWidget* content) {
    CloseDropDown();
    const Tool* t = Find(key);
    if (!t || !t->widget || !content) {
        delete content;
        return;
    }
    // The content's own size (when it set one) is the popup's: a layout alone would
    // squeeze it to its size hint.
    const QSize wanted = content->testAttribute(Qt::WA_Resized) ? content->size() : content->sizeHint();
    // As a Qt::Popup the frame closes on a click outside it, and closing deletes it together with
    // content. The two QPointer members then turn null by themselves.
    auto* frame = new QFrame(this, Qt::Popup);
    frame->setObjectName(key + QStringLiteral("DropDown"));
    frame->setAttribute(Qt::WA_DeleteOnClose);
    frame->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(1, 1, 1, 1);
    content->setParent(frame);
    content->setWindowFlags(Qt::Widget);
    layout->addWidget(content);
    content->installEventFilter(this);
    dropDown_ = frame;
    dropDownContent_ = content;
    const QPoint at = orientation() == Qt::Horizontal ? QPoint(0, t->widget->height()) : QPoint(t->widget->width(), 0);
    QPoint place = t->widget->mapToGlobal(at);
    const int border = 2 * frame->frameWidth();
    // Content size plus 1 pixel of margin and the frame's border on both sides: 200 x 100 with a
    // frame width of 1 gives 204 x 104.
    QSize size = (wanted.grownBy(layout->contentsMargins()) + QSize(border, border)).expandedTo(frame->minimumSizeHint());
    if (const QScreen* screen = t->widget->screen()) {
        // Within the screen's free area: moved left or up first, made smaller only when
        // it is larger than the area.
        const QRect area = screen->availableGeometry();
        // Cutting the size first keeps the upper bound of both clamps from falling below the lower
        // one, which std::clamp does not allow. Example: an area with left 0 and right 1919 and a
        // popup 300 wide allow x from 0 to 1620.
        size = size.boundedTo(area.size());
        place.setX(std::clamp(place.x(), area.left(), area.right() + 1 - size.width()));
        place.setY(std::clamp(place.y(), area.top(), area.bottom() + 1 - size.height()));
    }
    frame->resize(size);
    frame->move(place);
    frame->show();
    content->show();
}

QWidget* CommandBar::OpenDropDown() const { return dropDownContent_.data(); }

void CommandBar::CloseDropDown() {
    if (dropDownContent_) dropDownContent_->removeEventFilter(this);
    if (dropDown_) dropDown_->close();
    // The closed frame is deleted later by the event loop, so the pointers are cleared now and
    // OpenDropDown gives nullptr at once.
    dropDown_.clear();
    dropDownContent_.clear();
}

void CommandBar::showEvent(QShowEvent* event) {
    QToolBar::showEvent(event);
    UpdateMnemonics();
}

bool CommandBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        for (auto& [key, t] : tools_) {
            if (t.kind == Kind::Text && watched == t.label) {
                // The filter also sees presses on a disabled field, so the state is tested here.
                // The press is consumed either way.
                if (t.widget->isEnabled()) Q_EMIT DropDownRequested(key);
                return true;
            }
        }
    }
    // The visibility test tells content that hid itself from content hidden along with a frame
    // that is closing already.
    if (watched == dropDownContent_.data() && (event->type() == QEvent::Close || event->type() == QEvent::Hide) &&
        dropDown_ && dropDown_->isVisible()) {
        // The content is done (it closed or hid itself): close its drop-down after
        // the content's own handler has returned.
        QPointer<QFrame> frame = dropDown_;
        // The frame is captured, not read from dropDown_ later: by then the owner may have opened
        // another popup, which has to stay open. The QPointer covers a frame destroyed in the
        // meantime.
        QMetaObject::invokeMethod(this, [frame] { if (frame) frame->close(); }, Qt::QueuedConnection);
        dropDown_.clear();
        dropDownContent_.clear();
    }
    return QToolBar::eventFilter(watched, event);
}

}  // namespace platform
