/*
 * Shows a list of named, typed items as rows of a tree and edits their values in place. What an
 * item is, its value and its editor settings live in data roles on its tree item, so the lookups,
 * the drawing and the delegate all read the same place. An edit runs from a row press or key
 * through the view to the delegate, which builds an editor from those roles and hands the result
 * to EnterValue; SetValue and EnterValue both end in StoreValue. The open editor and the open
 * drop-down are shared state, which must be released before the rows they refer to are deleted.
 */
#include "platform/property_grid.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QStyledItemDelegate>
#include <QToolButton>

namespace platform {
namespace {

// Column 0 holds the caption and what the item is; column 1 its value and editor settings.
enum Role : int {
    // The roles start above Qt::UserRole to stay clear of Qt's own. Caption, key and kind are read
    // from column 0 and the rest from column 1; asking the other column gives a null QVariant,
    // which reads as 0 or an empty text.
    kRoleCaption = Qt::UserRole + 1,
    kRoleKey,
    kRoleKind,
    kRoleValue,
    kRoleMaxLength,
    kRoleMinimum,
    kRoleMaximum,
    kRoleDecimals,
    kRoleFormat,
    kRoleEntries
};

constexpr int kDefaultMaxLength = 255;
const QColor kGroupBackground(192, 192, 192);

// Drops every tab from the caption, wherever it stands. The caption as given stays in
// kRoleCaption, so Caption() still returns the tabs.
QString Drawn(const QString& caption) { return QString(caption).remove(QLatin1Char('\t')); }

}  // namespace

// Builds the in-place editors and carries values between them and the grid. It keeps no state but
// the grid pointer: settings come from the item's roles, and conversions are left to the grid's
// ShowInEditor and EditorValue.
class PropertyGrid::Delegate : public QStyledItemDelegate {
public:
    // The grid is also the delegate's QObject parent, so the delegate is destroyed with it.
    explicit Delegate(PropertyGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

    // A null result means that no editor opens: column 0 is never edited, and kinds outside the
    // switch have no editor. Settings are read once, here, so a new maximum length or range takes
    // effect the next time the item is opened.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        QTreeWidgetItem* item = index.column() == 1 ? grid_->itemFromIndex(index) : nullptr;
        if (!item) return nullptr;
        QWidget* editor = nullptr;
        switch (KindOf(item)) {
        case Kind::Text: {
            auto* e = new QLineEdit(parent);
            e->setMaxLength(item->data(1, kRoleMaxLength).toInt());
            e->setFrame(false);
            editor = e;
            break;
        }
        case Kind::List: {
            auto* c = new QComboBox(parent);
            // The box is editable so that a text missing from the entries can be shown and typed;
            // NoInsert keeps typed texts from being added to the list.
            c->setEditable(true);
            c->setInsertPolicy(QComboBox::NoInsert);
            c->addItems(item->data(1, kRoleEntries).toStringList());
            editor = c;
            break;
        }
        case Kind::Number: {
            auto* s = new QDoubleSpinBox(parent);
            // The spin box rounds what it holds to this many decimals, so with 0 decimals it shows
            // whole numbers.
            s->setDecimals(item->data(1, kRoleDecimals).toInt());
            s->setRange(item->data(1, kRoleMinimum).toDouble(), item->data(1, kRoleMaximum).toDouble());
            s->setFrame(false);
            editor = s;
            break;
        }
        case Kind::Date: {
            auto* d = new QDateEdit(parent);
            d->setDisplayFormat(item->data(1, kRoleFormat).toString());
            d->setCalendarPopup(true);
            d->setFrame(false);
            editor = d;
            break;
        }
        default:
            return nullptr;
        }
        editor->setObjectName(KeyOf(item));
        // The grid records the editor here, before the view fills it through setEditorData.
        grid_->EditorOpened(editor, item);
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (QTreeWidgetItem* item = grid_->itemFromIndex(index)) grid_->ShowInEditor(editor, item);
    }

    // The model argument is bypassed on purpose: writing through EnterValue compares the value
    // with the old one and raises ItemValueChanged. An item with an empty key cannot be found
    // again by key, so its edit is not stored.
    void setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const override {
        QTreeWidgetItem* item = grid_->itemFromIndex(index);
        if (item && !KeyOf(item).isEmpty()) grid_->EnterValue(KeyOf(item), grid_->EditorValue(editor, item));
    }

private:
    PropertyGrid* grid_;
};

PropertyGrid::PropertyGrid(QWidget* parent) : QTreeWidget(parent) {
    setColumnCount(2);
    setHeaderHidden(true);
    setIndentation(12);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // The view starts no edit by itself. Editors are opened by explicit editItem calls from a row
    // press, EditItem or EditNeighbour, which work despite this setting.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    header()->setStretchLastSection(true);
    setColumnWidth(0, 150);
    setItemDelegate(new Delegate(this));
    connect(this, &QTreeWidget::itemPressed, this, &PropertyGrid::OnItemPressed);
}

PropertyGrid::~PropertyGrid() = default;

QString PropertyGrid::KeyOf(const QTreeWidgetItem* item) { return item->data(0, kRoleKey).toString(); }

// The kind is stored as an int. Items must come from AddItem, since a missing role would read as
// 0, which is Kind::Group.
PropertyGrid::Kind PropertyGrid::KindOf(const QTreeWidgetItem* item) {
    return static_cast<Kind>(item->data(0, kRoleKind).toInt());
}

bool PropertyGrid::Editable(Kind kind) {
    return kind == Kind::Text || kind == Kind::List || kind == Kind::Number || kind == Kind::Date;
}

// Lists the rows in display order, group rows and spacers included. Two levels are enough because
// AddItem places a row either at the top or directly under a group; deeper nesting would escape
// this walk and thus Find.
QList<QTreeWidgetItem*> PropertyGrid::AllItems() const {
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = topLevelItem(i);
        items << top;
        for (int j = 0; j < top->childCount(); ++j) items << top->child(j);
    }
    return items;
}

// Scans all rows and returns the first match in display order, so if a key is added twice, the
// later item is not reached by key. The empty key is refused at once, as it would otherwise match
// a spacer.
QTreeWidgetItem* PropertyGrid::Find(const QString& key) const {
    if (key.isEmpty()) return nullptr;
    for (QTreeWidgetItem* item : AllItems())
        if (KeyOf(item).compare(key, Qt::CaseInsensitive) == 0) return item;
    return nullptr;
}

// Each item gets a full set of default settings whatever its kind, so the setters can be called
// later or not at all. Keys are not checked for duplicates.
void PropertyGrid::AddItem(const QString& key, const QString& caption, Kind kind) {
    auto* item = new QTreeWidgetItem;
    item->setData(0, kRoleKey, key);
    item->setData(0, kRoleKind, static_cast<int>(kind));
    item->setData(0, kRoleCaption, caption);
    item->setData(1, kRoleMaxLength, kDefaultMaxLength);
    item->setData(1, kRoleMinimum, 0.0);
    item->setData(1, kRoleMaximum, 999999999.0);
    item->setData(1, kRoleDecimals, 0);
    item->setData(1, kRoleFormat, QStringLiteral("dd/MM/yyyy"));
    // The view opens an editor only for items flagged editable, so these flags must agree with
    // Editable(). A spacer stays enabled but cannot be selected.
    Qt::ItemFlags flags = Qt::ItemIsEnabled;
    if (kind != Kind::Blank) flags |= Qt::ItemIsSelectable;
    if (Editable(kind)) flags |= Qt::ItemIsEditable;
    item->setFlags(flags);

    // Rows added before the first group go to the top level; later ones become children of the
    // latest group. The item has to be in the tree before the code below, because spanning,
    // expanding and setting a cell widget all act through the tree.
    if (kind == Kind::Group || !lastGroup_) {
        addTopLevelItem(item);
    } else {
        lastGroup_->addChild(item);
    }
    if (kind == Kind::Group) {
        lastGroup_ = item;
        item->setText(0, QLocale().toUpper(caption));
        item->setFirstColumnSpanned(true);
        item->setBackground(0, kGroupBackground);
        QFont f = font();
        f.setBold(true);
        item->setFont(0, f);
        // Expanding the still empty group makes the children added later visible at once.
        item->setExpanded(true);
    } else {
        item->setText(0, Drawn(caption));
    }
    // A Window item shows its value in a label inside a cell widget, with the button beside it.
    // StoreValue looks that label up by type, so the cell should hold just one QLabel. The view
    // takes ownership of the cell in setItemWidget.
    if (kind == Kind::Window) {
        auto* cell = new QWidget;
        auto* layout = new QHBoxLayout(cell);
        layout->setContentsMargins(2, 0, 0, 0);
        layout->setSpacing(2);
        auto* label = new QLabel(cell);
        label->setObjectName(key + QStringLiteral("Value"));
        auto* button = new QToolButton(cell);
        button->setObjectName(key);
        button->setArrowType(Qt::DownArrow);
        button->setAutoRaise(true);
        layout->addWidget(label, 1);
        layout->addWidget(button);
        // The button toggles: it closes the drop-down if it is open for this key, and otherwise
        // opens it. The key is captured by value because the lambda outlives this call.
        connect(button, &QToolButton::clicked, this, [this, key] {
            if (dropDown_ && dropDownKey_.compare(key, Qt::CaseInsensitive) == 0)
                CloseDropDown();
            else
                OpenDropDown(key);
        });
        setItemWidget(item, 1, cell);
    }
}

// Removing a group deletes its children too, so both checks below also look for the drop-down's
// item and the edited item among the children. They must run before the delete, while those
// pointers are still valid.
void PropertyGrid::RemoveItem(const QString& key) {
    QTreeWidgetItem* item = Find(key);
    if (!item) return;
    if (dropDown_ && (item == Find(dropDownKey_) || item->indexOfChild(Find(dropDownKey_)) >= 0)) CloseDropDown();
    // The edit is discarded: there is no commitData, so no ItemValueChanged. The members are
    // cleared first, and the base class is called directly to go past the grid's own closeEditor.
    if (editor_ && (editedItem_ == item || item->indexOfChild(editedItem_) >= 0)) {
        QWidget* e = editor_;
        editor_ = nullptr;
        editedItem_ = nullptr;
        QTreeWidget::closeEditor(e, QAbstractItemDelegate::NoHint);
    }
    delete item;
    // The removed row may have been the current group, so the last remaining one is searched from
    // the end. With groups A and B, removing B sends new items to A; with no group left they go to
    // the top level.
    lastGroup_ = nullptr;
    for (int i = topLevelItemCount() - 1; i >= 0 && !lastGroup_; --i)
        if (KindOf(topLevelItem(i)) == Kind::Group) lastGroup_ = topLevelItem(i);
}

// Closes the drop-down, which tells its owner, and discards an open edit before clear() deletes
// the items they refer to.
void PropertyGrid::RemoveAll() {
    CloseDropDown();
    if (editor_) {
        QWidget* e = editor_;
        editor_ = nullptr;
        editedItem_ = nullptr;
        QTreeWidget::closeEditor(e, QAbstractItemDelegate::NoHint);
    }
    clear();
    lastGroup_ = nullptr;
}

bool PropertyGrid::HasItem(const QString& key) const { return Find(key) != nullptr; }

QStringList PropertyGrid::Keys() const {
    QStringList keys;
    for (QTreeWidgetItem* item : AllItems())
        if (!KeyOf(item).isEmpty()) keys << KeyOf(item);
    return keys;
}

// An unknown key also gives Blank; use HasItem to tell it from a real item.
PropertyGrid::Kind PropertyGrid::ItemKind(const QString& key) const {
    QTreeWidgetItem* item = Find(key);
    return item ? KindOf(item) : Kind::Blank;
}

QString PropertyGrid::Caption(const QString& key) const {
    QTreeWidgetItem* item = Find(key);
    return item ? item->data(0, kRoleCaption).toString() : QString();
}

void PropertyGrid::SetCaption(const QString& key, const QString& caption) {
    QTreeWidgetItem* item = Find(key);
    if (!item) return;
    item->setData(0, kRoleCaption, caption);
    item->setText(0, KindOf(item) == Kind::Group ? QLocale().toUpper(caption) : Drawn(caption));
}

void PropertyGrid::SetMaxLength(const QString& key, int characters) {
    if (QTreeWidgetItem* item = Find(key)) item->setData(1, kRoleMaxLength, characters);
}

void PropertyGrid::SetRange(const QString& key, double minimum, double maximum, int decimals) {
    QTreeWidgetItem* item = Find(key);
    if (!item) return;
    item->setData(1, kRoleMinimum, minimum);
    item->setData(1, kRoleMaximum, maximum);
    item->setData(1, kRoleDecimals, decimals);
}

// The format affects the drawn text, so the unchanged value is stored again to redraw it. This
// raises no ItemValueChanged.
void PropertyGrid::SetDateFormat(const QString& key, const QString& format) {
    QTreeWidgetItem* item = Find(key);
    if (!item) return;
    item->setData(1, kRoleFormat, format);
    StoreValue(item, item->data(1, kRoleValue));
}

void PropertyGrid::AddListEntry(const QString& key, const QString& entry) {
    QTreeWidgetItem* item = Find(key);
    if (!item) return;
    item->setData(1, kRoleEntries, item->data(1, kRoleEntries).toStringList() << entry);
}

QStringList PropertyGrid::ListEntries(const QString& key) const {
    QTreeWidgetItem* item = Find(key);
    return item ? item->data(1, kRoleEntries).toStringList() : QStringList();
}

void PropertyGrid::ClearListEntries(const QString& key) {
    if (QTreeWidgetItem* item = Find(key)) item->setData(1, kRoleEntries, QStringList());
}

QVariant PropertyGrid::Value(const QString& key) const {
    QTreeWidgetItem* item = Find(key);
    return item ? item->data(1, kRoleValue) : QVariant();
}

// While the item is being edited this returns the text typed so far, which Value() does not hold
// until the edit is committed. The QAbstractSpinBox case covers both the number and the date
// editor.
QString PropertyGrid::Text(const QString& key) const {
    QTreeWidgetItem* item = Find(key);
    if (!item) return {};
    if (editor_ && editedItem_ == item) {
        if (auto* e = qobject_cast<QLineEdit*>(editor_.data())) return e->text();
        if (auto* c = qobject_cast<QComboBox*>(editor_.data())) return c->currentText();
        if (auto* s = qobject_cast<QAbstractSpinBox*>(editor_.data())) return s->text();
    }
    return DisplayText(item, item->data(1, kRoleValue));
}

// A null value is drawn as an empty text, not as 0. A number is written with the item's fixed
// decimals and a decimal point whatever the locale: 3.14159 with 2 decimals gives "3.14", and 12
// with 0 decimals gives "12".
QString PropertyGrid::DisplayText(const QTreeWidgetItem* item, const QVariant& value) const {
    if (value.isNull()) return {};
    switch (KindOf(item)) {
    case Kind::Date:
        return value.toDate().toString(item->data(1, kRoleFormat).toString());
    case Kind::Number:
        return QString::number(value.toDouble(), 'f', item->data(1, kRoleDecimals).toInt());
    default:
        return value.toString();
    }
}

// The one place where a value is written, so role, drawn text and open editor stay in step. It
// raises no ItemValueChanged; EnterValue adds that.
void PropertyGrid::StoreValue(QTreeWidgetItem* item, const QVariant& value) {
    item->setData(1, kRoleValue, value);
    const QString text = DisplayText(item, value);
    // The cell widget covers column 1 of a Window item, so the text goes to its label instead of
    // the item.
    if (KindOf(item) == Kind::Window) {
        if (QWidget* cell = itemWidget(item, 1))
            if (auto* label = cell->findChild<QLabel*>()) label->setText(text);
    } else {
        item->setText(1, text);
    }
    if (editor_ && editedItem_ == item) ShowInEditor(editor_, item);
}

void PropertyGrid::SetValue(const QString& key, const QVariant& value) {
    if (QTreeWidgetItem* item = Find(key)) StoreValue(item, value);
}

// Group and spacer rows take no value, but ReadOnly and Window items do, as the owner may enter
// one for them. The comparison depends on the kind because the same value can arrive as different
// types.
void PropertyGrid::EnterValue(const QString& key, const QVariant& value) {
    QTreeWidgetItem* item = Find(key);
    if (!item || KindOf(item) == Kind::Group || KindOf(item) == Kind::Blank) return;
    const QVariant old = item->data(1, kRoleValue);
    bool same;
    switch (KindOf(item)) {
    case Kind::Date:
        same = old.toDate() == value.toDate();
        break;
    case Kind::Number:
        // A null and a 0 both read as 0.0, so nullness is compared too: entering 0 in an empty
        // item counts as a change, while 5 stored as an integer equals 5.0.
        same = old.isNull() == value.isNull() && old.toDouble() == value.toDouble();
        break;
    default:
        // A null and an empty text compare equal here, so leaving an empty text item untouched
        // raises nothing.
        same = old.toString() == value.toString();
        break;
    }
    if (same) return;
    StoreValue(item, value);
    // Raised after the value is stored, so a handler reads the new one. The key is passed as
    // spelled in AddItem, not as the caller wrote it.
    Q_EMIT ItemValueChanged(KeyOf(item));
}

void PropertyGrid::ShowInEditor(QWidget* editor, const QTreeWidgetItem* item) const {
    const QVariant value = item->data(1, kRoleValue);
    if (auto* e = qobject_cast<QLineEdit*>(editor)) {
        // Setting the text moves the cursor to the end, so an unchanged text is left alone.
        if (e->text() != value.toString()) e->setText(value.toString());
    } else if (auto* c = qobject_cast<QComboBox*>(editor)) {
        c->setCurrentText(value.toString());
    } else if (auto* s = qobject_cast<QDoubleSpinBox*>(editor)) {
        s->setValue(value.toDouble());
    } else if (auto* d = qobject_cast<QDateEdit*>(editor)) {
        // A date editor cannot be empty, so an item without a valid date opens on today's date,
        // and committing it takes that date.
        d->setDate(value.toDate().isValid() ? value.toDate() : QDate::currentDate());
    }
}

// With no decimals the number comes back as a 64-bit integer, otherwise as a double: 7.0 gives 7,
// and 7.25 with 2 decimals stays 7.25. An unknown editor yields the stored value, which EnterValue
// then sees as unchanged.
QVariant PropertyGrid::EditorValue(QWidget* editor, const QTreeWidgetItem* item) const {
    if (auto* e = qobject_cast<QLineEdit*>(editor)) return e->text();
    if (auto* c = qobject_cast<QComboBox*>(editor)) return c->currentText();
    if (auto* s = qobject_cast<QDoubleSpinBox*>(editor))
        return item->data(1, kRoleDecimals).toInt() > 0 ? QVariant(s->value()) : QVariant(qRound64(s->value()));
    if (auto* d = qobject_cast<QDateEdit*>(editor)) return d->date();
    return item->data(1, kRoleValue);
}

// editor_ is a QPointer and turns null if the widget is destroyed, but editedItem_ is a plain
// pointer. It therefore means something only while editor_ is set, and the other methods test
// editor_ first.
void PropertyGrid::EditorOpened(QWidget* editor, QTreeWidgetItem* item) {
    editor_ = editor;
    editedItem_ = item;
    // Key events reach the editor itself, or come up to it from its inner box.
    editor->installEventFilter(this);
}

void PropertyGrid::SetItemColors(const QString& key, const QColor& caption, const QColor& value,
                                 const QColor& background) {
    QTreeWidgetItem* item = Find(key);
    if (!item) return;
    item->setForeground(0, caption);
    item->setForeground(1, value);
    if (KindOf(item) != Kind::Group) {
        item->setBackground(0, background);
        item->setBackground(1, background);
    }
    // The cell widget of a Window item does not use the item's brushes, so the colours also go
    // into its palette, which its label inherits. Auto-fill is needed for the background to be
    // painted.
    if (QWidget* cell = itemWidget(item, 1)) {
        QPalette p = cell->palette();
        p.setColor(QPalette::WindowText, value);
        p.setColor(QPalette::Window, background);
        cell->setPalette(p);
        cell->setAutoFillBackground(true);
    }
}

// Walks the items rather than the keys so that spacers are coloured as well.
void PropertyGrid::SetAllItemColors(const QColor& caption, const QColor& value, const QColor& background) {
    for (QTreeWidgetItem* item : AllItems()) {
        item->setForeground(0, caption);
        item->setForeground(1, value);
        if (KindOf(item) != Kind::Group) {
            item->setBackground(0, background);
            item->setBackground(1, background);
        }
    }
    // Window items need a second pass through SetItemColors, which also colours their cell widget.
    for (const QString& key : Keys())
        if (ItemKind(key) == Kind::Window) SetItemColors(key, caption, value, background);
}

QString PropertyGrid::SelectedKey() const {
    QTreeWidgetItem* item = currentItem();
    return item ? KeyOf(item) : QString();
}

void PropertyGrid::SelectItem(const QString& key) {
    if (QTreeWidgetItem* item = Find(key)) setCurrentItem(item, 1);
}

void PropertyGrid::EditItem(const QString& key) {
    QTreeWidgetItem* item = Find(key);
    if (!item || !Editable(KindOf(item))) return;
    setCurrentItem(item, 1);
    editItem(item, 1);
}

// commitData leads through the delegate to EnterValue, so it must come before closing. NoHint
// means that neither Apply is raised nor a neighbour opened.
void PropertyGrid::CommitEdit() {
    if (!editor_) return;
    QWidget* e = editor_;
    commitData(e);
    closeEditor(e, QAbstractItemDelegate::NoHint);
}

// The view calls this when an editor is done, and the hint tells how: Tab and Backtab ask for a
// neighbour, Enter gives SubmitModelCache. The edited item is noted before the members are
// cleared, since EditNeighbour needs it as a starting point.
void PropertyGrid::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    QTreeWidgetItem* item = editor == editor_ ? editedItem_ : nullptr;
    if (editor == editor_) {
        editor_ = nullptr;
        editedItem_ = nullptr;
    }
    if (hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem) {
        // The base class gets NoHint so that it does not move on by its own rules; EditNeighbour
        // picks the next row instead.
        QTreeWidget::closeEditor(editor, QAbstractItemDelegate::NoHint);
        if (item) EditNeighbour(item, hint == QAbstractItemDelegate::EditNextItem);
        return;
    }
    QTreeWidget::closeEditor(editor, hint);
    // The delegate commits before it asks to close, so the value is already stored when Apply is
    // raised.
    if (hint == QAbstractItemDelegate::SubmitModelCache) Q_EMIT Apply();
}

// Steps to the nearest editable row, passing over groups, spacers, ReadOnly and Window items, and
// stops at either end without wrapping. With Text, ReadOnly and Date in a row, going forward from
// Text opens Date. The starting item is looked up by address, and nothing happens if it is no
// longer in the grid.
void PropertyGrid::EditNeighbour(QTreeWidgetItem* from, bool forward) {
    const QList<QTreeWidgetItem*> items = AllItems();
    const qsizetype at = items.indexOf(from);
    if (at < 0) return;
    for (qsizetype i = at + (forward ? 1 : -1); i >= 0 && i < items.size(); i += forward ? 1 : -1) {
        if (Editable(KindOf(items[i]))) {
            setCurrentItem(items[i], 1);
            editItem(items[i], 1);
            return;
        }
    }
}

// A press in either column edits the value. The last test leaves an editor that is already open on
// this row alone, so what was typed in it is kept.
void PropertyGrid::OnItemPressed(QTreeWidgetItem* item, int) {
    if (dropDown_ && Find(dropDownKey_) != item) CloseDropDown();
    Q_EMIT ItemClicked(KeyOf(item));
    if (Editable(KindOf(item)) && !(editor_ && editedItem_ == item)) {
        setCurrentItem(item, 1);
        editItem(item, 1);
    }
}

// Does nothing if the item is not a Window item or its drop-down is already open; a drop-down of
// another item is closed first.
void PropertyGrid::OpenDropDown(const QString& key) {
    QTreeWidgetItem* item = Find(key);
    if (!item || KindOf(item) != Kind::Window) return;
    if (dropDown_) {
        if (dropDownKey_.compare(key, Qt::CaseInsensitive) == 0) return;
        CloseDropDown();
    }
    // Takes a pending edit first, so the owner sees current values when asked for the window.
    CommitEdit();
    QWidget* window = nullptr;
    // The owner fills in a local pointer, so the slot must run during the emit; a queued
    // connection would answer too late.
    Q_EMIT ItemDropDown(KeyOf(item), &window);
    if (!window) return;
    // Placing the window in the grid's parent lets it reach beyond the grid's edges, which would
    // clip a child of the grid.
    QWidget* host = parentWidget() ? parentWidget() : this;
    if (window->parentWidget() != host) window->setParent(host);
    // A window whose size was set explicitly keeps it; any other gets its size hint.
    if (!window->testAttribute(Qt::WA_Resized)) window->resize(window->sizeHint());
    QPoint at = viewport()->mapTo(host, visualItemRect(item).bottomLeft());
    // Shifts the window left if it would pass the host's right edge, but not beyond 0. In a host
    // 400 wide, a window 250 wide at x 200 would end at 450, so it moves to 150.
    if (at.x() + window->width() > host->width()) at.setX(qMax(0, host->width() - window->width()));
    window->move(at);
    dropDown_ = window;
    dropDownKey_ = KeyOf(item);
    window->installEventFilter(this);
    window->show();
    window->raise();
    window->setFocus();
}

// The state is cleared before the signal, so a handler finds the drop-down closed and may open
// another. If the owner has deleted the window meanwhile, dropDown_ is null and no signal is
// raised.
void PropertyGrid::CloseDropDown() {
    if (!dropDown_) return;
    QWidget* window = dropDown_;
    const QString key = dropDownKey_;
    dropDown_ = nullptr;
    dropDownKey_.clear();
    window->removeEventFilter(this);
    window->hide();
    Q_EMIT DropDownClosed(key, window);
}

// GridKeyDown goes out before the grid acts on the key. F2 is handled here because the view's own
// edit triggers are off; F4 and Alt+Down open the drop-down of a Window item.
void PropertyGrid::keyPressEvent(QKeyEvent* event) {
    Q_EMIT GridKeyDown(event->key(), event->modifiers());
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (event->key() == Qt::Key_F2 && currentItem()) {
        EditItem(KeyOf(currentItem()));
        return;
    }
    if ((event->key() == Qt::Key_F4 || (event->key() == Qt::Key_Down && event->modifiers() & Qt::AltModifier)) &&
        currentItem() && KindOf(currentItem()) == Kind::Window) {
        OpenDropDown(KeyOf(currentItem()));
        return;
    }
    QTreeWidget::keyPressEvent(event);
    // With an editor open, Enter is left to that editor, and closeEditor raises Apply when it
    // finishes.
    if (enter && !editor_) Q_EMIT Apply();
}

void PropertyGrid::keyReleaseEvent(QKeyEvent* event) {
    QTreeWidget::keyReleaseEvent(event);
    Q_EMIT GridKeyUp(event->key(), event->modifiers());
}

// Escape in the drop-down window closes it and is consumed. Keys in the open editor are merely
// reported and then passed on, so that editing goes on as usual.
bool PropertyGrid::eventFilter(QObject* watched, QEvent* event) {
    if (dropDown_ && watched == dropDown_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        CloseDropDown();
        return true;
    }
    if (editor_ && watched == editor_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::KeyPress) {
            Q_EMIT GridKeyDown(key->key(), key->modifiers());
        } else {
            Q_EMIT GridKeyUp(key->key(), key->modifiers());
        }
    }
    return QTreeWidget::eventFilter(watched, event);
}

}  // namespace platform
