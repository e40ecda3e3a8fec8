#pragma once
// A bar of keyed tools: buttons, drop-down tools with their own keyed sub-tools,
// check items, a text tool with a drop-down, separators and spacers, group headings.
// Horizontal for the main window's top bar, vertical for its view bar.
//
// Every tool is found by its key among all tools of the bar, sub-tools included. A
// click on any tool or sub-tool raises ItemClick(key); Select(key) from the program
// raises the same signal, so code and the user run one handler. Each tool's widget
// (and each sub-tool's action) has its key as objectName.
//
// Every drop-down tool, every tool that shows its caption and every sub-tool gets a
// mnemonic letter (a tool that shows a picture alone gets none),
// Alt+letter on the bar and the letter alone in an open drop-down: the first letter of
// its text that no tool before it took, the bars of one window sharing their letters,
// the sub-tools of each drop-down theirs. A text without a free Latin letter (Japanese,
// Chinese, or every letter taken) gets one in brackets after it, "(&F)", from the
// tool's key, an English name, so that such a tool answers the letter it has in
// English where that is free. Caption() and ToolTip() give the texts as set.
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QKeySequence>
#include <QToolBar>
#include <map>
#include <vector>

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QShortcut;
class QToolButton;

namespace platform {

class CommandBar : public QToolBar {
    Q_OBJECT
public:
    enum class Kind {
        Button,      // a push tool; on the view bar a selectable item
        DropDown,    // a tool that opens its sub-tools
        Text,        // a field showing a text, with a drop-down arrow (DropDownRequested)
        Separator,   // a line between groups; Blank spacers are separators with a key
        Heading,     // a group heading of the view bar (no click)
        Logo,        // a picture at the top of the view bar (no click)
        SubButton,   // a sub-tool of a drop-down
        SubCheck,    // a check sub-tool of a drop-down
        SubSeparator
    };

    explicit CommandBar(Qt::Orientation orientation, QWidget* parent = nullptr);

    // Adds a tool at the end of the bar. An empty key gives an unkeyed separator.
    void AddTool(const QString& key, Kind kind, const QIcon& icon = {});
    // Adds a sub-tool to the drop-down tool `parentKey`.
    void AddSubTool(const QString& parentKey, const QString& key, Kind kind);

    bool Has(const QString& key) const;
    Kind KindOf(const QString& key) const;

    void SetCaption(const QString& key, const QString& caption);
    QString Caption(const QString& key) const;
    void SetToolTip(const QString& key, const QString& tip);
    QString ToolTip(const QString& key) const;
    // Whether the tool is shown on the bar (sub-tools: in their drop-down).
    void SetVisible(const QString& key, bool visible);
    bool IsVisible(const QString& key) const;
    void SetEnabled(const QString& key, bool enabled);
    bool IsEnabled(const QString& key) const;
    void SetChecked(const QString& key, bool checked);
    bool IsChecked(const QString& key) const;
    // A key sequence that runs the tool from anywhere in the bar's window, as a click
    // does, while the tool is shown and enabled (a sub-tool: while its drop-down tool
    // is).
    void SetShortcut(const QString& key, const QKeySequence& sequence);
    QKeySequence Shortcut(const QString& key) const;
    // The text of a Text tool.
    void SetText(const QString& key, const QString& text);
    QString Text(const QString& key) const;

    // Runs the tool as a click does: raises ItemClick(key). A selectable item of the
    // view bar is marked selected first; a check sub-tool gets its check mark.
    void Select(const QString& key);
    // Marks a tool selected or not, raising nothing. On a bar of selectable items
    // (the view bar) at most one item is selected: marking one clears the others.
    void SetSelected(const QString& key, bool selected);
    bool IsSelected(const QString& key) const;
    // Whether the view bar's selection rule applies (off by default).
    void SetSelectableItems(bool on) { selectable_ = on; }

    // Shows content as the drop-down of the tool `key`, below (or beside) it; the bar
    // takes ownership. The drop-down closes when the user clicks elsewhere or when
    // content closes or hides itself, and content is destroyed with it.
    void ShowDropDown(const QString& key, QWidget* content);
    // The drop-down shown now, or nullptr.
    QWidget* OpenDropDown() const;
    void CloseDropDown();

    // The widget of a tool on the bar (nullptr for sub-tools and unknown keys).
    QWidget* ToolWidget(const QString& key) const;
    // The action of a sub-tool (nullptr for tools on the bar and unknown keys).
    QAction* SubToolAction(const QString& key) const;
    // The tool's text as shown, with its mnemonic marked by '&' ("&&" for an ampersand
    // of the text itself); empty for tools that show no text.
    QString ShownText(const QString& key) const;

    // The text marked with a mnemonic: the first letter of text not in taken, else
    // one of hint's in brackets after it. The letter chosen, upper case, goes into taken.
    static QString WithMnemonic(const QString& text, const QString& hint, QString& taken);

Q_SIGNALS:
    void ItemClick(const QString& key);
    // The drop-down arrow of a Text tool was pressed: the owner builds the drop-down's
    // content and hands it to ShowDropDown.
    void DropDownRequested(const QString& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A bar shown in a window (a view's, put into the main window) takes its letters
    // among the window's.
    void showEvent(QShowEvent* event) override;

private:
    struct Tool {
        Kind kind = Kind::Button;
        QAction* barAction = nullptr;   // the QToolBar action carrying the widget
        QWidget* widget = nullptr;      // tools on the bar
        QToolButton* button = nullptr;  // Button, DropDown, Text's arrow
        QLabel* label = nullptr;        // Heading, Text's field
        QMenu* menu = nullptr;          // DropDown
        QAction* subAction = nullptr;   // sub-tools
        QString caption;
        QString parentKey;
        bool selected = false;
        QShortcut* shortcut = nullptr;
    };
    Tool* Find(const QString& key);
    const Tool* Find(const QString& key) const;
    void UpdateButtonLook(Tool& t);
    QWidget* MakeSeparator(const QString& key);
    // Gives every tool of the bars of this window its mnemonic again.
    void UpdateMnemonics();
    void UpdateOwnMnemonics(QString& barLetters);

    std::map<QString, Tool> tools_;
    std::vector<QString> order_;  // keys in the order the tools were added
    bool selectable_ = false;
    QPointer<QFrame> dropDown_;
    QPointer<QWidget> dropDownContent_;
};

}  // namespace platform
