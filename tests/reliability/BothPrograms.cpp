/*
 * Drives the same listing two ways and hands back what each produced: a button click in this
 * process, and a child process whose exit status and streams are collected.
 */
#include "BothPrograms.h"

#include "OutputCapture.h"
#include "UPrincipal.h"

#include <QProcess>

Shown Show(TfrmPrincipal& frm, const QString& path) {
    frm.EdBancoSorvala->setText(path);
    // click() does not move the focus, which a real press of the button would.
    frm.btMostrar->setFocus();
    OutputCapture capture;
    ModalBoxes boxes;
    frm.btMostrar->click();
    return {boxes.Seen(), capture.Finish()};
}

ListarRun Listar(const QString& configHome, const QString& database) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(TARVELO_LISTAR),
                  {QStringLiteral("--formato"), QStringLiteral("csv"), database});
    // A failed start, a minute's timeout or a crash all give status -1 and empty output.
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {};
    return {process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
}
