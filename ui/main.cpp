#include "Forms.h"
#include "UPrincipal.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    Application::Initialize();
    TfrmPrincipal frmPrincipal;
    frmPrincipal.show();
    return application.exec();
}
