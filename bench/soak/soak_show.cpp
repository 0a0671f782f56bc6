// Runs the window's show command many times on one store database, offscreen, answering any
// message box, and prints the process's resident memory after the first run and after the last:
//   bench_soak_show BANCO [VEZES]
//   -> "vezes=1000 linhas=N caixas=B rss_inicio_kib=A rss_fim_kib=Z crescimento_kib=Z-A"
// The resident memory must not grow beyond noise; it is a measure, not a test.

#include "DBClient.h"
#include "Forms.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {

long ResidentKib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "uso: bench_soak_show BANCO [VEZES]\n");
        return 64;
    }
    const int times = argc == 3 ? QByteArray(argv[2]).toInt() : 1000;
    if (times < 2) {
        std::fprintf(stderr, "VEZES deve ser ao menos 2\n");
        return 64;
    }
    Application::Initialize();
    TfrmPrincipal frmPrincipal;
    frmPrincipal.show();
    QApplication::processEvents();

    // Every box (a failed connection, the warning, an error report) is answered at once.
    int boxes = 0;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box && box->isVisible() && !box->property("answered").toBool()) {
            box->setProperty("answered", true);
            ++boxes;
            QTimer::singleShot(0, box->buttons().value(0), &QAbstractButton::click);
        }
    });
    answer.start(1);

    frmPrincipal.EdBancoSorvala->setText(QString::fromLocal8Bit(argv[1]));
    long first = 0;
    for (int i = 0; i < times; ++i) {
        frmPrincipal.btMostrar->click();
        QApplication::processEvents();
        if (i == 0)
            first = ResidentKib();
    }
    const long last = ResidentKib();
    std::printf("vezes=%d linhas=%d caixas=%d rss_inicio_kib=%ld rss_fim_kib=%ld "
                "crescimento_kib=%ld\n",
                times, frmPrincipal.cdsDados->RecordCount(), boxes, first, last, last - first);
    return 0;
}
