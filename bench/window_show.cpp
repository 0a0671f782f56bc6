// Runs the window's show command once on a store database, offscreen, with the grid bound, and
// prints how long it took (wall clock, and processor time of all threads, the database worker's
// included) and the process's peak memory:
//   bench_window_show BANCO   ->   "linhas=N ms=T cpu_ms=C pico_kib=M trabalhador_cpu_ms=W"
// Any message box (a failed connection, an empty result) ends the run with status 1.

#include "DBClient.h"
#include "Forms.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {
double CpuMs(const rusage& usage) {
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Processor time so far of this process's children: the database worker, started by the show
// command and still running while the connection is open. The kernel counts it in ticks.
double ChildrenCpuMs() {
    const std::string self = std::to_string(getpid());
    std::ifstream children("/proc/" + self + "/task/" + self + "/children");
    const double tickMs = 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
    double total = 0;
    for (std::string pid; children >> pid;) {
        std::ifstream stat("/proc/" + pid + "/stat");
        std::string line;
        std::getline(stat, line);
        // Fields after the command's closing parenthesis; utime and stime are the 14th and 15th.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string skipped;
        for (int field = 3; field < 14; ++field)
            fields >> skipped;
        double user = 0, system = 0;
        fields >> user >> system;
        total += (user + system) * tickMs;
    }
    return total;
}
} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "uso: bench_window_show BANCO\n");
        return 64;
    }
    Application::Initialize();
    TfrmPrincipal frmPrincipal;
    frmPrincipal.show();
    QApplication::processEvents();

    QString boxText;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            boxText = box->property("text").toString();
            box->close();
        }
    });
    watch.start(50);

    frmPrincipal.EdBancoSorvala->setText(QString::fromLocal8Bit(argv[1]));
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const double workerBefore = ChildrenCpuMs();
    QElapsedTimer timer;
    timer.start();
    frmPrincipal.btMostrar->click();
    // The grid's repaint after the rows arrived belongs to the command.
    QApplication::processEvents();
    const qint64 elapsed = timer.nsecsElapsed();

    if (!boxText.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(boxText));
        return 1;
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const double workerMs = ChildrenCpuMs() - workerBefore;
    std::printf("linhas=%d ms=%.1f cpu_ms=%.1f pico_kib=%ld trabalhador_cpu_ms=%.1f\n",
                frmPrincipal.cdsDados->RecordCount(), static_cast<double>(elapsed) / 1e6,
                (CpuMs(after) - CpuMs(before)) + workerMs, after.ru_maxrss, workerMs);
    return 0;
}
