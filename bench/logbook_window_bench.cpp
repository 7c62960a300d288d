// What the Logbook window costs over a large logbook: opening it (made,
// shown and painted once), a filter typed, a sort by a figure and a jump to
// the middle of the table, over 1,000 and 100,000 charges.
//
// --screenshot=FILE instead saves a picture of the window over a few hundred
// charges, a cell chosen: run it under Xvfb with QT_QPA_PLATFORM=xcb to see
// the window as a user does.

#include "gui/logbook_actions.h"
#include "gui/logbook_model.h"
#include "gui/logbook_window.h"
#include "logbook/logbook_file.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QWindow>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

namespace brevant {
namespace {

constexpr std::int64_t kFirstStart = 1'780'000'000;
constexpr int kDistinctCharges = 1000;

class IgnoredActions : public LogbookActions {
  public:
    void open(const std::filesystem::path&, LinkRule) override {}
    void setCell(const std::filesystem::path&, const std::optional<CellInfo>&) override {}
    void setNote(const std::filesystem::path&, const std::string&) override {}
    void moveToTrash(const std::filesystem::path&) override {}
    std::vector<std::filesystem::path> logFolders() override { return {}; }
};

// Twenty cells on four ports, a charge every three hours. Of each cell's
// charges one in five is cut short and one in seven short of capacity; one
// charge in fifty is unreadable.
IndexedCharge syntheticCharge(int n) {
    IndexedCharge charge;
    charge.uuid = "charge-" + std::to_string(n);
    char name[64];
    std::snprintf(name, sizeof name, "/home/lab/charges/2026/charge-%06d_COM%d.bdf.csv", n,
                  1 + n % 4);
    charge.log = name;
    charge.startUnixS = kFirstStart + n * 3 * 3600;
    charge.startTime = localStartAt(charge.startUnixS).text;
    charge.port = "COM" + std::to_string(1 + n % 4);
    charge.host = "bench-pc";
    if (n % 21 != 20) {
        charge.cell = CellInfo{"A" + std::to_string(10 + n % 21), {}, "NiMH", 2000.0, 1.2};
    }
    if (n % 10 == 3) {
        charge.note = "contacts cleaned";
    }
    if (n % 50 == 17) {
        charge.endText = "unreadable";
        charge.problem = "Not a charge log sidecar: syntax error at line 1";
        return charge;
    }
    const int ofCell = n / 21; // the charge's place among its cell's
    charge.completed = ofCell % 5 != 2;
    charge.endText = charge.completed ? "completed" : "interrupted";
    charge.startVoltageV = 1.30;
    charge.capacityMah = (ofCell % 7 == 6 ? 1500.0 : 1950.0) + (n * 7) % 60;
    if (!charge.completed) {
        *charge.capacityMah *= 0.6;
    }
    charge.energyWh = *charge.capacityMah * 1.25 / 1000;
    charge.irOhm = 0.030 + 0.0004 * ofCell + 0.001 * (ofCell % 3);
    charge.durationS = 3600.0 + (n * 53) % 300;
    charge.rapidS = 3000.0 + (n * 31) % 120;
    if (charge.completed) {
        charge.completionDurationS = *charge.durationS - 60;
    }
    return charge;
}

// A logbook file of `charges` rows: a thousand distinct ones put as the
// program puts them, and later copies of them.
struct BenchLogbook {
    explicit BenchLogbook(int charges)
        : logbook(openLogbook(QDir(dir.path()).filePath("logbook.sqlite").toStdString(),
                              eventLoopTime())
                      .database) {
        std::vector<IndexedCharge> distinct;
        for (int n = 0; n < std::min(charges, kDistinctCharges); ++n) {
            distinct.push_back(syntheticCharge(n));
        }
        logbook.put(distinct);
        const int copies = charges / kDistinctCharges - 1;
        if (copies <= 0) {
            return;
        }
        logbook.database().writeTransaction([&] {
            logbook.database()
                .prepare("WITH RECURSIVE copy(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM copy"
                         " WHERE i < ?1)"
                         " INSERT INTO charges SELECT c.uuid || '-' || copy.i,"
                         " replace(c.log_path, '/2026/', '/2026/' || copy.i || '/'), c.cell_id,"
                         " c.start_time, c.start_unix_s + copy.i * ?2, c.port, c.host,"
                         " c.duration_s, c.completion_duration_s, c.rows, c.capacity_mah,"
                         " c.energy_wh, c.final_capacity_mah, c.final_energy_wh, c.ir_ohm,"
                         " c.start_voltage_v, c.cv_start_s, c.rapid_s, c.frame_errors,"
                         " c.end_text, c.completed, c.note, c.sidecar_mtime_ns, c.problem,"
                         " c.missing FROM charges c, copy")
                .bindAll(copies, std::int64_t{kDistinctCharges} * 3 * 3600)
                .run();
        });
    }

    QTemporaryDir dir;
    Logbook logbook;
    IgnoredActions actions;
};

BenchLogbook& benchLogbook(int charges) {
    static std::map<int, std::unique_ptr<BenchLogbook>> made;
    auto& logbook = made[charges];
    if (!logbook) {
        logbook = std::make_unique<BenchLogbook>(charges);
    }
    return *logbook;
}

void showAndPaint(LogbookWindow& window) {
    window.show();
    while (!window.windowHandle()->isExposed()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    window.repaint();
}

void BM_OpenLogbookWindow(benchmark::State& state) {
    BenchLogbook& bench = benchLogbook(static_cast<int>(state.range(0)));
    std::int64_t rowsRead = 0;
    for (auto _ : state) {
        LogbookWindow window(bench.logbook, bench.actions);
        window.resize(1100, 720);
        showAndPaint(window);
        rowsRead = window.model->rowsRead();
    }
    state.counters["rows_read"] = static_cast<double>(rowsRead);
}
BENCHMARK(BM_OpenLogbookWindow)->Arg(1000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A text typed into the filter, once it settled: the count and the first
// page of the charges whose path, cell, port, host, note or end holds it.
void BM_FilterByText(benchmark::State& state) {
    BenchLogbook& bench = benchLogbook(static_cast<int>(state.range(0)));
    LogbookWindow window(bench.logbook, bench.actions);
    showAndPaint(window);
    bool contacts = false;
    for (auto _ : state) {
        contacts = !contacts;
        window.filterEdit->setText(contacts ? "contacts" : "");
        ChargeQuery query = window.filterQuery();
        window.model->setFilter(query);
        window.table->viewport()->repaint();
    }
}
BENCHMARK(BM_FilterByText)->Arg(1000)->Arg(100'000)->Unit(benchmark::kMillisecond);

void BM_SortByCapacity(benchmark::State& state) {
    BenchLogbook& bench = benchLogbook(static_cast<int>(state.range(0)));
    LogbookWindow window(bench.logbook, bench.actions);
    showAndPaint(window);
    bool ascending = false;
    for (auto _ : state) {
        ascending = !ascending;
        window.model->sort(LogbookModel::Capacity,
                           ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        window.table->viewport()->repaint();
    }
}
BENCHMARK(BM_SortByCapacity)->Arg(1000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// A drag of the scroll bar to somewhere new: a page read and painted.
void BM_JumpInTheTable(benchmark::State& state) {
    BenchLogbook& bench = benchLogbook(static_cast<int>(state.range(0)));
    LogbookWindow window(bench.logbook, bench.actions);
    showAndPaint(window);
    QScrollBar& bar = *window.table->verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        step = (step + 7) % 100;
        bar.setValue(bar.maximum() * step / 100);
        window.table->viewport()->repaint();
    }
}
BENCHMARK(BM_JumpInTheTable)->Arg(1000)->Arg(100'000)->Unit(benchmark::kMillisecond);

int saveScreenshot(const QString& file) {
    BenchLogbook bench(400);
    LogbookWindow window(bench.logbook, bench.actions);
    window.resize(1200, 780);
    const QList<QListWidgetItem*> cell = window.cells->findItems("A13 ", Qt::MatchStartsWith);
    if (!cell.isEmpty()) {
        window.cells->setCurrentItem(cell.front());
    }
    showAndPaint(window);
    window.table->selectRow(2);
    QApplication::processEvents();
    if (!window.grab().save(file)) {
        std::fprintf(stderr, "cannot save %s\n", qPrintable(file));
        return 1;
    }
    std::printf("screenshot: %s\n", qPrintable(file));
    return 0;
}

} // namespace
} // namespace brevant

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    constexpr const char* kScreenshot = "--screenshot=";
    if (argc == 2 && std::strncmp(argv[1], kScreenshot, std::strlen(kScreenshot)) == 0) {
        return brevant::saveScreenshot(QString::fromLocal8Bit(argv[1] + std::strlen(kScreenshot)));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
