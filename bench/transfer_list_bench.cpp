// The transfer window's dives list opened on 5,000 dive rows: the rows handed to the
// real window's list (CommFrm::ListDives, as the download flow does) and the rows it
// shows drawn, measured in the same iterations as two references:
//  - "plain": the same 5,000 row texts made in a plain loop from their parts, the least
//    any list of them costs ("plain_ratio");
//  - "widget": the same rows put into a QTreeWidget of the same size and look, one item
//    per row as the list was filled before, and drawn ("widget_ratio").
// "made" is the number of row texts the list asked for (the rows on screen).
#include "common/texts.h"
#include "devicelink/comm_frm.h"
#include "navigation/nav_state.h"
#include "platform/desktop.h"
#include "platform/dialogs.h"
#include "platform/tick_tree_model.h"
#include "bench_folders.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QWindow>
#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 5000;

class SilentDialogs : public platform::Dialogs {
public:
    int RunForm(QDialog&, const platform::DialogRequest&) override { return 0; }
    platform::DialogAnswer Ask(const platform::DialogRequest&) override { return {true, 1, {}}; }
};

class SilentDesktop : public platform::Desktop {
public:
    bool OpenUrl(const QUrl&) override { return true; }
    bool StartProgram(const QString&, const QStringList&, const QString&) override { return true; }
};

// A row's text as the dive list decoders write it.
QString RowText(int i) {
    static const QString modes[] = {QStringLiteral("Normal"), QStringLiteral("Gauge"), QStringLiteral("Free Dive")};
    const int day = i % 28 + 1, month = i / 28 % 12 + 1, year = 10 + i / 336 % 15;
    return QStringLiteral("%1/%2/%3 - %4:%5 %6 - PDC Dive #: %7 - Dive Mode: %8")
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'))
        .arg(year, 2, 10, QLatin1Char('0'))
        .arg(i % 12 + 1, 2, 10, QLatin1Char('0'))
        .arg(i * 7 % 60, 2, 10, QLatin1Char('0'))
        .arg(i % 2 ? QStringLiteral("PM") : QStringLiteral("AM"))
        .arg(i % 99 + 1, 2, 10, QLatin1Char('0'))
        .arg(modes[i % 3]);
}

QList<devicelink::DivesListRow> Rows() {
    QList<devicelink::DivesListRow> rows;
    for (int i = 0; i < kRows; ++i) rows.push_back({i + 1, RowText(i), i % 7 == 3});
    return rows;
}

// Shows the window and waits until it is on screen, so that drawing it draws.
void ShowExposed(QWidget& w) {
    w.show();
    QElapsedTimer wait;
    wait.start();
    while (!(w.windowHandle() && w.windowHandle()->isExposed()) && wait.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

double PlainTextsSeconds() {
    const auto t = Clock::now();
    QStringList texts;
    texts.reserve(kRows);
    for (int i = 0; i < kRows; ++i) texts << RowText(i);
    benchmark::DoNotOptimize(texts);
    return Seconds(t);
}

// The list as it was filled before: one item per row, as the download flow made them.
struct WidgetList {
    WidgetList(const QSize& frame, const QRect& geometry) {
        window.resize(frame);
        list = new QTreeWidget(&window);
        list->setGeometry(geometry);
        list->setColumnCount(1);
        list->header()->hide();
        list->setRootIsDecorated(false);
        list->setIndentation(20);
        list->setSelectionMode(QAbstractItemView::NoSelection);
        ShowExposed(window);
    }
    double FillSeconds(const QList<devicelink::DivesListRow>& rows) {
        const auto t = Clock::now();
        list->clear();
        for (const devicelink::DivesListRow& r : rows) {
            auto* row = new QTreeWidgetItem;
            row->setData(0, Qt::UserRole, r.Key());
            row->setText(0, r.Text);
            row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
            row->setCheckState(0, Qt::Unchecked);
            list->addTopLevelItem(row);
            row->setDisabled(r.Disabled);
        }
        list->viewport()->repaint();
        return Seconds(t);
    }
    QWidget window;
    QTreeWidget* list = nullptr;
};

void BM_DivesListOpenAgainstPlainAndWidget(benchmark::State& state) {
    MDI_Module::Nav().SelectedModelName = QStringLiteral("TQ03");
    devicelink::CommFrm frm(devicelink::CommFrm::kDownload);
    QElapsedTimer wait;
    wait.start();
    while (frm.TransferRunning() && wait.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    frm.DivesList->show();
    ShowExposed(frm);
    WidgetList widget(frm.size(), frm.DivesList->geometry());
    const QList<devicelink::DivesListRow> rows = Rows();

    double work = 0, plain = 0, old = 0;
    for (auto _ : state) {
        plain += PlainTextsSeconds();
        const auto t = Clock::now();
        frm.ListDives(rows);
        frm.DivesList->viewport()->repaint();
        const double seconds = Seconds(t);
        work += seconds;
        old += widget.FillSeconds(rows);
        state.SetIterationTime(seconds);
    }
    if (frm.DiveRowCount() != kRows || frm.DiveRowText(kRows - 1) != rows.back().Text) {
        state.SkipWithError("the list does not hold the rows");
        return;
    }
    int made = 0;
    frm.DivesModel->Fill(std::vector<int>(kRows, 1), [&made](int) {
        ++made;
        return QString();
    });
    frm.DivesList->viewport()->repaint();
    const double n = double(state.iterations());
    state.counters["plain_ms"] = benchmark::Counter(plain * 1000 / n);
    state.counters["widget_ms"] = benchmark::Counter(old * 1000 / n);
    state.counters["plain_ratio"] = work / plain;
    state.counters["widget_ratio"] = work / old;
    state.counters["made"] = made;
    frm.DivesModel->Clear();
}

}  // namespace

BENCHMARK(BM_DivesListOpenAgainstPlainAndWidget)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

int main(int argc, char** argv) {
    QTemporaryDir root;
    bench::UseFoldersIn(root);
    QApplication app(argc, argv);
    SilentDialogs dialogs;
    SilentDesktop desktop;
    platform::Dialogs::Install(&dialogs);
    platform::Desktop::Install(&desktop);
    Global_Functions::OpenLanguageDatabase();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    platform::Desktop::Install(nullptr);
    platform::Dialogs::Install(nullptr);
    return 0;
}
