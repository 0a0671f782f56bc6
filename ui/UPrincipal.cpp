#include "UPrincipal.h"
#include "ui_UPrincipal.h"

#include "Dialogs.h"
#include "Listing.h"
#include "Login.h"
#include "RestoreBox.h"
#include "StoredDefinitions.h"
#include "SysUtils.h"

#include <memory>

// Creates the window from its stored definition: the controls from the form, the connection,
// the result table and the grid's columns from their stored settings.
TfrmPrincipal::TfrmPrincipal(QWidget* parent) : TForm(parent) {
    Ui::frmPrincipal form;
    form.setupUi(this);
    lblBancoSorvala = form.lblBancoSorvala;
    EdBancoSorvala = form.EdBancoSorvala;
    btAbrirSorvala = form.btAbrirSorvala;
    dbgDados = form.dbgDados;
    btMostrar = form.btMostrar;
    btSair = form.btSair;

    CnSorvala = new TSQLConnection;
    LoadStoredSettings(*CnSorvala);

    cdsDados = new TClientDataSet(this);
    cdsDados->setObjectName(QStringLiteral("cdsDados"));
    listing::CreateResultTable(*cdsDados);
    cdsDadosCodEmpresa = static_cast<TStringField*>(
        cdsDados->FieldByName(listing::FieldName(stored::Column::CodEmpresa)));
    cdsDadosMaquina = static_cast<TStringField*>(
        cdsDados->FieldByName(listing::FieldName(stored::Column::Maquina)));
    cdsDadosPDV =
        static_cast<TStringField*>(cdsDados->FieldByName(listing::FieldName(stored::Column::PDV)));
    cdsDadosData =
        static_cast<TDateField*>(cdsDados->FieldByName(listing::FieldName(stored::Column::Data)));

    dsDados = new TDataSource(this);
    dsDados->setObjectName(QStringLiteral("dsDados"));
    dsDados->SetDataSet(cdsDados);

    QList<TDBGrid::TColumn> columns;
    for (const auto& column : stored::ListingColumns)
        columns.append(
            {Utf8ToQString(column.FieldName), Utf8ToQString(column.Title), column.Width});
    dbgDados->SetColumns(columns);
    dbgDados->SetDataSource(dsDados);

    connect(btAbrirSorvala, &QPushButton::clicked, this,
            [this] { Application::Dispatch([this] { btAbrirSorvalaClick(btAbrirSorvala); }); });
    connect(btMostrar, &QPushButton::clicked, this,
            [this] { Application::Dispatch([this] { btMostrarClick(btMostrar); }); });
    connect(btSair, &QPushButton::clicked, this,
            [this] { Application::Dispatch([this] { btSairClick(btSair); }); });
    OnKeyDown = [this](QObject* sender, Word& Key, TShiftState Shift) {
        FormKeyDown(sender, Key, Shift);
    };
}

TfrmPrincipal::~TfrmPrincipal() {
    // The connection ends before a restored copy goes.
    delete CnSorvala;
}

void TfrmPrincipal::btSairClick(QObject*) {
    close();
}

// Lets the user pick the store database, shows its path and connects to it at once.
void TfrmPrincipal::btAbrirSorvalaClick(QObject*) {
    const std::unique_ptr<TOpenDialog> OpenDialog = std::make_unique<TOpenDialog>(this);
    OpenDialog->Filter = QStringLiteral("Bancos de Dados Sorvala (*.fb)|*.fb");
    if (!OpenDialog->Execute())
        return;
    AbrirBanco(OpenDialog->FileName);
}

void TfrmPrincipal::AbrirBanco(const QString& FileName) {
    DropStore();
    EdBancoSorvala->setText(FileName);
    if (!TrimControl(EdBancoSorvala->text()).isEmpty())
        ConectarBanco();
}

// Enter moves to the next control, Up arrow to the previous one (outside the grid, whose rows
// it moves), Esc closes the window. The key goes on to the focused control.
void TfrmPrincipal::FormKeyDown(QObject*, Word& Key, TShiftState) {
    switch (Key) {
    case VK_RETURN:
        Perform(WM_NEXTDLGCTL, 0, 0);
        break;
    case VK_ESCAPE:
        close();
        break;
    case VK_UP:
        if (!qobject_cast<TDBGrid*>(ActiveControl()))
            Perform(WM_NEXTDLGCTL, 1, 0);
        break;
    default:
        break;
    }
}

void TfrmPrincipal::btMostrarClick(QObject*) {
    if (ConectarBanco())
        CarregarDados();
}

// The connection closed first: the engine lets go of the copy before it is removed.
void TfrmPrincipal::DropStore() {
    if (!store_)
        return;
    CnSorvala->SetConnected(false);
    store_.reset();
}

bool TfrmPrincipal::ConectarBanco() {
    QString failure;
    try {
        // A backup is restored once; "Mostrar Números" lists the same copy.
        const QString named = EdBancoSorvala->text();
        if (!store_ || store_->Named() != named) {
            DropStore();
            store_ =
                std::make_unique<listing::OpenedStore>(OpenWithRestoreBox(this, named, CopyPrefix));
        }
        ConnectTo(*CnSorvala, store_->ConnectTo(), LoginPassword());
        return true;
    } catch (const backup::Cancelled&) {
        // What the user asked for: no message.
    } catch (const backup::Failure& e) {
        failure = e.Reason();
        failure.replace(u'\n', u'\r');
    } catch (const Exception& e) {
        failure = e.Message();
    }
    if (!failure.isEmpty())
        Application::MessageBox(listing::ConnectFailureText + u'\r' + failure,
                                QStringLiteral("Informação"), MB_OK | MB_ICONEXCLAMATION);
    EdBancoSorvala->setFocus();
    return false;
}

void TfrmPrincipal::CarregarDados() {
    listing::Load(*CnSorvala, *cdsDados, [] { ShowWarning(listing::NothingFoundText); });
}
