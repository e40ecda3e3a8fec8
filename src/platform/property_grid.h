#pragma once
// A small property grid: one row per item, its caption on the left and its value on
// the right, edited in place by an editor that suits the item's kind. Header rows
// group the items that follow them. Items are addressed by key, without regard to
// case; an item added with an empty key (a spacer) cannot be addressed.
//
// Values change in two ways: from code (SetValue), which raises nothing, and by the
// user (an editor closing with a new value, or EnterValue, which does the same),
// which raises ItemValueChanged. The open editor of an item and the drop-down button
// of a Window item carry the item's key as objectName.
#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QTreeWidget>
#include <QVariant>

namespace platform {

class PropertyGrid : public QTreeWidget {
    Q_OBJECT
public:
    enum class Kind {
        Group,     // a header row: its caption upper-cased on silver
        Text,      // free text, at most MaxLength characters (default 255)
        List,      // a text picked from the item's list entries; typed text is taken too
        Window,    // a text with a drop-down part that the owner supplies (ItemDropDown)
        Number,    // a number within a range, with a number of decimals
        Date,      // a date, shown and typed in the item's date format
        ReadOnly,  // a text that is shown and never edited
        Blank      // an empty spacer row
    };

    explicit PropertyGrid(QWidget* parent = nullptr);
    ~PropertyGrid() override;

    // Adds an item at the end. Items after a Group item belong to that group.
    void AddItem(const QString& key, const QString& caption, Kind kind);
    void RemoveItem(const QString& key);
    void RemoveAll();
    bool HasItem(const QString& key) const;
    // The keys of the addressable items, in display order.
    QStringList Keys() const;
    Kind ItemKind(const QString& key) const;

    // The caption as given (a trailing tab is not drawn); a Group shows it upper-cased.
    QString Caption(const QString& key) const;
    void SetCaption(const QString& key, const QString& caption);

    // Settings of an item's editor.
    void SetMaxLength(const QString& key, int characters);
    void SetRange(const QString& key, double minimum, double maximum, int decimals = 0);
    void SetDateFormat(const QString& key, const QString& format);   // QDate format, "dd/MM/yyyy"
    void AddListEntry(const QString& key, const QString& entry);
    QStringList ListEntries(const QString& key) const;
    void ClearListEntries(const QString& key);

    // The stored value: a text, a number (Number), a QDate (Date); null when empty.
    QVariant Value(const QString& key) const;
    // What the item shows now: the open editor's text while the item is edited.
    QString Text(const QString& key) const;
    // Sets the value from code; an open editor of the item shows it too. Raises nothing.
    void SetValue(const QString& key, const QVariant& value);
    // Takes a value as the user's edit: sets it and raises ItemValueChanged when it
    // differs from the value held.
    void EnterValue(const QString& key, const QVariant& value);

    // Colours of one item, or of every item: the caption's text, the value's text and
    // the value's background. Group rows keep their silver background.
    void SetItemColors(const QString& key, const QColor& caption, const QColor& value, const QColor& background);
    void SetAllItemColors(const QColor& caption, const QColor& value, const QColor& background);

    QString SelectedKey() const;
    void SelectItem(const QString& key);

    // Opens the item's editor (nothing for an item that has none).
    void EditItem(const QString& key);
    // The open editor, or nullptr.
    QWidget* Editor() const { return editor_; }
    // Closes the open editor, taking its value as the user's edit.
    void CommitEdit();

    // The drop-down part of a Window item: opening asks the owner for the window
    // (ItemDropDown) and shows it below the item; closing hides it and hands it back
    // (DropDownClosed). A press on another item or Escape in the window closes it too.
    void OpenDropDown(const QString& key);
    void CloseDropDown();
    QWidget* DropDownWindow() const { return dropDown_; }
    QString DropDownKey() const { return dropDownKey_; }

Q_SIGNALS:
    void ItemValueChanged(const QString& key);
    // The owner sets *window to the widget to drop down; left null, nothing opens.
    void ItemDropDown(const QString& key, QWidget** window);
    // The window is hidden and belongs to the owner again.
    void DropDownClosed(const QString& key, QWidget* window);
    // A mouse button was pressed on a row (the key is empty for a spacer).
    void ItemClicked(const QString& key);
    // A key was pressed or released in the grid or in an item's editor.
    void GridKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void GridKeyUp(int key, Qt::KeyboardModifiers modifiers);
    // The user applied the values: Enter in an editor, or on the grid.
    void Apply();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;

private:
    class Delegate;
    friend class Delegate;

    QTreeWidgetItem* Find(const QString& key) const;
    static QString KeyOf(const QTreeWidgetItem* item);
    static Kind KindOf(const QTreeWidgetItem* item);
    static bool Editable(Kind kind);
    QString DisplayText(const QTreeWidgetItem* item, const QVariant& value) const;
    void StoreValue(QTreeWidgetItem* item, const QVariant& value);
    void EditorOpened(QWidget* editor, QTreeWidgetItem* item);
    QVariant EditorValue(QWidget* editor, const QTreeWidgetItem* item) const;
    void ShowInEditor(QWidget* editor, const QTreeWidgetItem* item) const;
    void EditNeighbour(QTreeWidgetItem* from, bool forward);
    QList<QTreeWidgetItem*> AllItems() const;
    void OnItemPressed(QTreeWidgetItem* item, int column);

    QTreeWidgetItem* lastGroup_ = nullptr;
    QPointer<QWidget> editor_;
    QTreeWidgetItem* editedItem_ = nullptr;
    QPointer<QWidget> dropDown_;
    QString dropDownKey_;
};

}  // namespace platform
