// Runs the window's show command once on a store database, offscreen, with the grid bound, and
// prints how long it took (wall clock and processor time of all threads) and the process's peak
// memory:
//   bench_window_show BANCO   ->   "linhas=N ms=T cpu_ms=C pico_kib=M"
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
#include <sys/resource.h>

namespace {
double CpuMs(const rusage& usage) {
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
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
    std::printf("linhas=%d ms=%.1f cpu_ms=%.1f pico_kib=%ld\n",
                frmPrincipal.cdsDados->RecordCount(), static_cast<double>(elapsed) / 1e6,
                (CpuMs(after) - CpuMs(before)), after.ru_maxrss);
    return 0;
}
