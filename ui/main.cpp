#include "Forms.h"
#include "UPrincipal.h"

#include <QApplication>
#include <memory>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    Application::Initialize();
    // A window that cannot be created is reported, and the program ends.
    std::unique_ptr<TfrmPrincipal> frmPrincipal;
    Application::Dispatch([&] { frmPrincipal = std::make_unique<TfrmPrincipal>(); });
    if (!frmPrincipal)
        return 1;
    frmPrincipal->show();
    return application.exec();
}
