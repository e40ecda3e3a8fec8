/*
 * Builds the History view in code and fills its read-only boxes with the statistics and extremes
 * of the log. The constructor creates and places the widgets; InitInfo then sets the captions,
 * moves the value columns clear of them and reads the log, in that order, because the layout
 * measures the caption texts. The extremes read stay in extremes_, and a click on one of the nine
 * links looks up the dive holding that value and opens it. Reading the log and following a link
 * run inside Guarded, which turns an exception into a message.
 */
#include "queries/history_frm.h"

#include "common/globals.h"
#include "common/message_box.h"
#include "common/model_tables.h"
#include "common/program_locale.h"
#include "common/texts.h"
#include "navigation/dive_tools.h"
#include "navigation/nav_state.h"
#include "navigation/sac_extremes.h"
#include "platform/clock.h"
#include "queries/open_dive.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QResizeEvent>
#include <algorithm>
#include <exception>

using Global_Functions::GetText;

namespace {

// Design positions are in twips; a small margin keeps the captions off the window's edge.
constexpr int kMargin = 8;
// Fifteen twips make one pixel, and whole-number division drops the remainder: 255 gives 17, 2800
// gives 186.
constexpr int Px(int twips) { return twips / 15; }

// Position and size are in twips. The margin shifts the label without narrowing it; the parent
// owns and deletes it.
QLabel* MakeLabel(QWidget* parent, const QString& name, int left, int top, int width, int height) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setGeometry(Px(left) + kMargin, Px(top), Px(width), Px(height));
    return l;
}

// A box for showing a value: read-only and skipped by the Tab key, though a click still gives it
// focus so that its text can be selected and copied.
QLineEdit* MakeBox(QWidget* parent, const QString& name, int left, int top, int width) {
    auto* b = new QLineEdit(parent);
    b->setObjectName(name);
    b->setReadOnly(true);
    b->setFocusPolicy(Qt::ClickFocus);
    b->setGeometry(Px(left) + kMargin, Px(top), Px(width), Px(255) + 2);
    QPalette p = b->palette();
    p.setColor(QPalette::Text, QColor(0, 0, 64));
    p.setColor(QPalette::Base, Qt::white);
    b->setPalette(p);
    return b;
}

void LinkColour(QLabel* link, const QColor& colour) {
    QPalette p = link->palette();
    p.setColor(QPalette::WindowText, colour);
    link->setPalette(p);
}

}  // namespace

HistoryFrm::HistoryFrm(QWidget* parent) : navigation::ViewForm(parent) {
    setObjectName(QStringLiteral("HistoryFrm"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    Header = MakeLabel(this, QStringLiteral("Header"), 0, 0, 5775, 255);
    QFont bold = Header->font();
    bold.setBold(true);
    Header->setFont(bold);
    Header->setAutoFillBackground(true);
    QPalette hp = Header->palette();
    hp.setColor(QPalette::Window, QColor(192, 192, 192));
    hp.setColor(QPalette::WindowText, Qt::white);
    Header->setPalette(hp);

    OsenXPLabel1[0] = MakeLabel(this, QStringLiteral("OsenXPLabel1_0"), 0, 360, 3015, 255);
    OsenXPLabel1[1] = MakeLabel(this, QStringLiteral("OsenXPLabel1_1"), 120, 2280, 3855, 255);
    for (QLabel* l : OsenXPLabel1) {
        l->setFont(bold);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, QColor(0, 0, 64));
        l->setPalette(p);
    }
    // Left, top, width and height in twips. The index does not follow the screen: 0, 2 and 3 are
    // the row captions from top to bottom, while 1, 5 and 4 are the column heads from left to
    // right.
    const int place[6][4] = {{0, 840, 3015, 255},    {3120, 480, 1095, 255}, {0, 1200, 3015, 255},
                             {0, 1560, 3015, 255},   {5520, 360, 1095, 495}, {4320, 360, 1095, 495}};
    for (int i = 0; i < 6; ++i) {
        Label2[i] = MakeLabel(this, QStringLiteral("Label2_%1").arg(i), place[i][0], place[i][1], place[i][2],
                              place[i][3]);
        Label2[i]->setWordWrap(true);
    }
    const int rows[3] = {840, 1200, 1560};
    for (int i = 0; i < 3; ++i) {
        NewTotalTxt[i] = MakeBox(this, QStringLiteral("NewTotalTxt_%1").arg(i), 3120, rows[i], 1095);
        NewSixTxt[i] = MakeBox(this, QStringLiteral("NewSixTxt_%1").arg(i), 4320, rows[i], 1095);
        NewTwelveTxt[i] = MakeBox(this, QStringLiteral("NewTwelveTxt_%1").arg(i), 5520, rows[i], 1095);
    }
    for (int i = 0; i < 9; ++i) {
        XtremeLink[i] = MakeLabel(this, QStringLiteral("XtremeLink_%1").arg(i), 120, 2640 + 360 * i, 2800, 285);
        QFont f = XtremeLink[i]->font();
        f.setUnderline(true);
        XtremeLink[i]->setFont(f);
        LinkColour(XtremeLink[i], QColor(0, 0, 192));
        XtremeLink[i]->setCursor(Qt::PointingHandCursor);
        XtremeLink[i]->setAttribute(Qt::WA_Hover);
        // A QLabel has no clicked signal, so the form watches the links' events itself;
        // eventFilter does the hover colours and the click.
        XtremeLink[i]->installEventFilter(this);
        NewREcordTxt[i] = MakeBox(this, QStringLiteral("NewREcordTxt_%1").arg(i), 3120, 2640 + 360 * i, 1335);
    }
}

QString HistoryFrm::Caption() const { return GetText(342); }

// Stops a std::exception here, since Qt does not support exceptions thrown through its event
// handling. What the step had already shown stays on screen.
void HistoryFrm::Guarded(const std::function<void()>& step) {
    try {
        step();
    } catch (const std::exception&) {
        CustomMsg_Function::ShowMessage(GetText(5450), 16, GetText(280));
    }
}

// Finds which link the event belongs to and recolours or opens it. A left click counts on release
// and is consumed by returning true; the other events go on to the filter of the base class.
bool HistoryFrm::eventFilter(QObject* watched, QEvent* event) {
    for (int i = 0; i < 9; ++i) {
        if (watched != XtremeLink[i]) continue;
        switch (event->type()) {
        case QEvent::Enter:
            LinkColour(XtremeLink[i], QColor(255, 0, 0));
            break;
        case QEvent::Leave:
            LinkColour(XtremeLink[i], QColor(0, 0, 192));
            break;
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                Guarded([this, i] { XtremeLink_Click(i); });
                return true;
            }
            break;
        default:
            break;
        }
    }
    return navigation::ViewForm::eventFilter(watched, event);
}

void HistoryFrm::resizeEvent(QResizeEvent* event) {
    navigation::ViewForm::resizeEvent(event);
    Header->setGeometry(0, 0, width(), Header->height());
}


void HistoryFrm::SetCaptions() {
    const bool imperial = Globals::UnitFlag == 1;
    const QString length = imperial ? QStringLiteral(" (FT)") : QStringLiteral(" (M)");
    const QString temp = imperial ? QStringLiteral(" (F)") : QStringLiteral(" (C)");
    const QString sac = imperial ? QStringLiteral(" (CU FT/Min)") : QStringLiteral(" (L/Min)");
    const QString hms = QStringLiteral(" (") + GetText(825) + u')';
    Header->setText(QStringLiteral(" ") + Global_Functions::UpperText(GetText(342)));
    OsenXPLabel1[0]->setText(Global_Functions::UpperText(GetText(541)));
    OsenXPLabel1[1]->setText(Global_Functions::UpperText(GetText(309)));
    Label2[0]->setText(GetText(225));
    Label2[1]->setText(GetText(585));
    Label2[2]->setText(GetText(829));
    Label2[5]->setText(GetText(369));
    Label2[4]->setText(GetText(368));
    Label2[3]->setText(GetText(329) + (imperial ? QStringLiteral(" (CU FT)") : QStringLiteral(" (L)")));
    // The order is the link index from 0 to 8 that ExtremeTexts and FindExtremeDive use too, so a
    // caption moved here would stand beside another extreme's value.
    const QString links[9] = {GetText(181) + length, GetText(387) + hms, GetText(531) + hms,
                              GetText(604) + temp,   GetText(142) + temp, GetText(130) + length,
                              GetText(611) + length, GetText(389) + sac,  GetText(340) + sac};
    for (int i = 0; i < 9; ++i) XtremeLink[i]->setText(links[i]);
}

void HistoryFrm::PlaceColumns() {
    // The value columns stand right of the widest row caption and link.
    int e = 0;
    auto right = [](QLabel* l) { return l->x() + std::max(l->width(), l->sizeHint().width()); };
    e = std::max(e, right(OsenXPLabel1[0]));
    for (QLabel* l : {Label2[0], Label2[2], Label2[3]}) e = std::max(e, right(l));
    for (QLabel* l : XtremeLink) {
        l->resize(std::max(l->width(), l->sizeHint().width()), l->height());
        e = std::max(e, right(l));
    }
    e += 8;

    // The three column heads ("All dives", "Last 6 months", "Last 12 months") stand over
    // their columns between the view's head and the first row of boxes, wrapped into
    // that room; a column is widened until its head fits there (no word cut, no line
    // under the boxes).
    QLabel* const heads[3] = {Label2[1], Label2[5], Label2[4]};
    const int boxTop = NewTotalTxt[0]->y();
    const int roomTop = Header->y() + Header->height() + 2;
    // With the design positions the room is 35 pixels: the boxes start at 56, the head ends at 17,
    // and two pixels stay free on either side.
    const int room = boxTop - 2 - roomTop;
    const int boxWidth = Px(1095);
    // One width serves the three columns, so the most demanding head decides. It starts at 73
    // pixels, grows to the longest word plus 2, then in steps of 4 until the head fits; the limit
    // of four box widths, 292, ends the loop for a text that cannot fit.
    int width = boxWidth;
    for (QLabel* head : heads) {
        const QFontMetrics fm(head->font());
        for (const QString& word : head->text().split(u' ', Qt::SkipEmptyParts))
            width = std::max(width, fm.horizontalAdvance(word) + 2);
        while (head->heightForWidth(width) > room && width < 4 * boxWidth) width += 4;
    }
    const int column = width + 8;
    for (int i = 0; i < 9; ++i) NewREcordTxt[i]->move(e, NewREcordTxt[i]->y());
    for (int i = 0; i < 3; ++i) {
        for (QLineEdit* box : {NewTotalTxt[i], NewSixTxt[i], NewTwelveTxt[i]}) box->resize(width, box->height());
        NewTotalTxt[i]->move(e, NewTotalTxt[i]->y());
        NewSixTxt[i]->move(e + column, NewSixTxt[i]->y());
        NewTwelveTxt[i]->move(e + 2 * column, NewTwelveTxt[i]->y());
    }
    for (int i = 0; i < 3; ++i) {
        QLabel* head = heads[i];
        head->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        const int height = std::max(head->heightForWidth(width), head->fontMetrics().height());
        head->setGeometry(e + i * column, boxTop - 2 - height, width, height);
    }
}

// PlaceColumns measures the texts that SetCaptions has just set, so the two cannot change places.
// Both come before the guarded reading: if the log cannot be read, the view still has its
// captions, beside empty boxes.
void HistoryFrm::InitInfo() {
    SetCaptions();
    PlaceColumns();
    if (navigation::FrameHost* host = navigation::FrameHost::Current()) host->SetToolVisible(QStringLiteral("Units"), true);
    MDI_Module::HideStatusBar();
    Guarded([this] {
        // The consumption extremes of the whole log serve both the shared values and the
        // view's own; the rest of its figures come from one pass over the dives.
        db::Database& log = Global_Functions::OpenLog();
        const MDI_Module::TankSacExtremes tanks = MDI_Module::ReadTankSacExtremes(log);
        MDI_Module::SetSacExtremes(tanks);
        const queries::HistoryValues h =
            queries::ReadHistory(log, platform::Clock::Current().Now().date(), tanks);
        LoadStatisticHistory(h.statistics);
        LoadExtremesHistory(h.extremes);
    });
}

// An empty log shows a count of 0 and its total time but no air. For a period without dives the
// three boxes are not written and stay as they were, empty in a newly opened view.
void HistoryFrm::LoadStatisticHistory(const queries::Statistics& s) {
    const int unit = Globals::UnitFlag;
    NewTotalTxt[0]->setText(QString::number(s.all.count));
    NewTotalTxt[1]->setText(queries::TotalTimeText(s.all.minutes, s.all.seconds));
    if (s.all.count > 0) NewTotalTxt[2]->setText(queries::AirText(s.all.air, unit));
    auto column = [unit](QLineEdit* const* boxes, const queries::PeriodFigures& p) {
        if (p.count <= 0) return;
        boxes[0]->setText(QString::number(p.count));
        boxes[1]->setText(queries::TotalTimeText(p.minutes, p.seconds));
        boxes[2]->setText(queries::AirText(p.air, unit));
    };
    column(NewSixTxt, s.sixMonths);
    column(NewTwelveTxt, s.twelveMonths);
}

// Keeps a copy because a later link click needs the values themselves; the formatted texts in the
// boxes would not do for finding the dive.
void HistoryFrm::LoadExtremesHistory(const queries::ExtremeValues& extremes) {
    extremes_ = extremes;
    const auto texts = queries::ExtremeTexts(extremes_, Globals::UnitFlag);
    for (int i = 0; i < 9; ++i) NewREcordTxt[i]->setText(texts[i]);
}

// The dive is looked up at the click, not when the view opens. With no dive for that extreme, or
// one that cannot be made current, the view stays as it is.
void HistoryFrm::XtremeLink_Click(int index) {
    const std::int32_t diveId = queries::FindExtremeDive(Global_Functions::OpenLog(), index, extremes_);
    if (diveId < 1 || !queries::MakeDiveCurrent(diveId)) return;
    queries::ShowDiveViewLater();
}
