#pragma once
// A tooltip window shared by several controls of one form: each control (a "tool") gets
// one text, shown in the window while the pointer rests on the control, wrapped at the
// window's maximum width and hidden again after the auto-pop delay. The profile view
// keeps one for the notes of its bookmark marks.
//
// A control may instead carry parts, each with a tip of its own (marks drawn on a graph
// rather than made as controls): the tool asks which part lies under the pointer, and
// moving from one part to another is as leaving one control and entering the next. A
// help event (the pointer resting) on a part shows its tip at once.
//
// Until Create the instance has no window: getters answer 0 or the empty text, setters
// do nothing, and tools can be neither added nor removed.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QPoint>
#include <QRect>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QWidget;

namespace profileview {

class clsToolTip : public QObject {
    Q_OBJECT
public:
    // Kinds of DelayTime (taken modulo 4).
    enum DelayKind : int { kAutomatic = 0, kReshow = 1, kAutoPop = 2, kInitial = 3 };

    clsToolTip();
    ~clsToolTip() override;

    // Makes the tooltip window, owned by owner's window; true once it exists (a second
    // call does nothing more).
    bool Create(QWidget* owner);
    // An id of the tooltip window; 0 until Create.
    quintptr hWnd() const;
    quintptr ToolTipHandle() const { return hWnd(); }

    // Adds control as a tool with text (empty: a tool without text for now). False with
    // no window, for a null control, and for a control that has a tool already (whose
    // text stays as it is).
    bool AddTool(QWidget* control, const QString& text);
    // False with no window or when the control has no tool.
    bool RemoveTool(QWidget* control);
    bool HasToolTip(QWidget* control) const;
    int ToolCount() const;
    // The text handed to the window for the control: header line, CR LF and the text
    // when a header was set. An empty text removes the control's tool; setting the
    // text of a control without a tool adds nothing.
    QString ToolText(QWidget* control) const;
    void SetToolText(QWidget* control, const QString& text);

    // Colours as 0x00BBGGRR values.
    std::uint32_t BackColor() const;
    void SetBackColor(std::uint32_t colour);
    std::uint32_t ForeColor() const;
    void SetForeColor(std::uint32_t colour);
    // Milliseconds of a delay kind (kind & 3). Setting kAutomatic sets the others from
    // it: initial = ms, auto-pop = 10 x ms, reshow = ms / 5.
    int DelayTime(int kind) const;
    void SetDelayTime(int kind, int milliseconds);
    // Margin of a side in pixels: 0 left, 1 top, 2 right, 3 bottom; any other side
    // reads 0 and sets nothing.
    int Margin(int side) const;
    void SetMargin(int side, int pixels);
    // Largest width of a tip in pixels; below 1 means no limit, which reads 65535.
    int MaxTipWidth() const;
    void SetMaxTipWidth(int pixels);
    QString ToolTipHeader() const { return header_; }
    // Also turns ToolTipHeaderShow on.
    void SetToolTipHeader(const QString& header);
    bool ToolTipHeaderShow() const { return headerShow_; }
    void SetToolTipHeaderShow(bool show) { headerShow_ = show; }

    // A part of a control: where it lies in the control and the text of its tip (as
    // given: a header is composed in when the tip is shown). No part: an empty rect.
    struct Part {
        QRect rect;
        QString text;
    };
    using PartFinder = std::function<Part(QPoint at)>;
    // Makes control a tool whose parts partAt finds. False with no window, for a null
    // control, and for a control that has a tool of either kind already.
    bool AddPartsTool(QWidget* control, PartFinder partAt);
    // The text the tip of the part at that point of control shows (header composed in);
    // empty when there is no part there.
    QString PartText(QWidget* control, QPoint at) const;
    // The parts of control changed (moved, hidden, text edited): a tip shown or waiting
    // for a part goes when the part is gone, and shows its new text otherwise.
    void PartsChanged(QWidget* control);

    // A text as a tip shows it: the header line, CR LF and the text when a header was set.
    QString Composed(const QString& text) const;

    // True for a control that can carry a tool.
    static bool fIsWindow(const QWidget* control);

    // The window that shows the tips (nullptr before Create), and the control whose tip
    // it shows now (nullptr when hidden).
    QLabel* TipWindow() const;
    QWidget* ShownFor() const;
    // The part whose tip is shown or waiting (an empty rect for none or a whole control).
    QRect ShownPart() const { return shown_ || pending_ ? partRect_ : QRect(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Tool {
        QPointer<QWidget> control;
        QString text;   // as composed
    };
    Tool* FindTool(const QWidget* control);
    const Tool* FindTool(const QWidget* control) const;
    void ShowTip();
    void HideTip();
    // The pointer at that point of a parts tool: the tip of another part waits anew.
    void PointerOnParts(QWidget* control, QPoint at);
    void ApplyLook();

    QPointer<QLabel> window_;   // owned by the owner form, deleted with this instance
    // By control: a view with a note on each of thousands of samples looks its tools up
    // on every pointer event and removes them one by one when it closes.
    QHash<const QWidget*, Tool> tools_;
    QHash<const QWidget*, PartFinder> partTools_;
    QPointer<QWidget> pending_;   // pointer rests here, waiting for the initial delay
    QPointer<QWidget> shown_;
    // On a parts tool: the part pending or shown, and the point of the control it was
    // found at; where a help event put the tip (null: at the pointer).
    QRect partRect_;
    QPoint partAt_;
    std::optional<QPoint> tipAt_;
    // A part whose tip a click or the auto-pop ended while the pointer stays on it: as
    // on a control, it shows again only once the pointer has left it.
    QPointer<QWidget> quietOn_;
    QRect quietPart_;
    QTimer initialTimer_, popTimer_;
    std::array<int, 4> delays_ = {500, 100, 5000, 500};
    std::array<int, 4> margins_ = {2, 2, 2, 2};
    int maxWidth_ = -1;
    std::uint32_t back_ = 0xE1FFFF, fore_ = 0x000000;
    QString header_;
    bool headerShow_ = false;
};

}  // namespace profileview
